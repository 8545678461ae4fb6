// Where the layer has no reader of its own (Windows, the web), the toolkit reads
// the clipboard.
#include "vcl/Clipboard.h"

namespace vcl {

ClipboardText clipboardText(Int64)
{
    return {};
}

} // namespace vcl

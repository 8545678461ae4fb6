// Where the layer has no reader of its own (the web), the toolkit reads
// the clipboard.
#include "vcl/ClipboardReader.h"

namespace vcl::clipboard {

Reading readText(QClipboard::Mode, Int64, bool)
{
    return {};
}

Offer offersText(QClipboard::Mode)
{
    return Offer::Unknown;
}

} // namespace vcl::clipboard

#pragma once
// The readers of another program's clipboard on Linux, one a window system; one
// build runs on either, so ClipboardLinux.cpp chooses at run time. Each promises
// what vcl/ClipboardReader.h does, for another program's text only.

#include "vcl/ClipboardReader.h"

namespace vcl::clipboard {

namespace x11 {
Reading readText(QClipboard::Mode mode, Int64 keep, bool cut);
Offer offersText(QClipboard::Mode mode);
} // namespace x11

namespace wayland {
Reading readText(QClipboard::Mode mode, Int64 keep, bool cut);
Offer offersText(QClipboard::Mode mode);
} // namespace wayland

} // namespace vcl::clipboard

#pragma once
// What the clipboard offers, found out before any of it is read.

#include "vcl/System.h"

namespace vcl {

// The size in bytes of the text another program offers on the clipboard, asked of
// it without taking the text; -1 when that cannot be told (the clipboard is ours,
// or the platform has no way to ask), and the text is read and measured instead.
// Under X11 a large selection comes in pieces, and its owner announces the size
// before the first piece.
Int64 clipboardTextSize();

} // namespace vcl

#pragma once
// The clipboard's text when another program offers it: the layer reads it itself
// where it can, since the toolkit's own reading of a selection past 2^31 bytes
// does not survive it, and learns the size before it takes the text.

#include <string>

#include "vcl/System.h"

namespace vcl {

struct ClipboardText {
    enum Status {
        Unknown,  // the platform has no way to ask, or the text is ours: read it through Qt
        Read,     // utf8 holds the text
        TooLarge, // more than the limit (size is what was offered); the owner was answered in full
        OutOfMemory,
    };
    Status status = Unknown;
    Int64 size = 0;
    std::string utf8;
};

// Reads the clipboard's text if it is at most `limit` bytes. Under X11 a large
// selection comes in pieces, announced with its size; one refused is still taken
// to its end and dropped, as an owner that waits on its reader expects.
ClipboardText clipboardText(Int64 limit);

} // namespace vcl

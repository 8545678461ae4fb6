#pragma once
// Another program's text as its owner sent it, made UTF-8 by what the owner says
// it is, and the room for it: for the readers that take the bytes themselves.

#include "vcl/PasteBuffer.h"
#include "vcl/System.h"

namespace vcl::clipboard {

// How the bytes become UTF-8, by the type the owner gave them.
enum class Encoding { Utf8, Latin1, Either };

// Room for `n` more bytes, and for the copy the paste makes of them. The system
// is asked only about growth that matters; the allocator answers for the rest.
bool roomFor(PasteBuffer &to, Int64 n);

// Room for `n` more bytes, the text growing by doubling as far as the system has
// room, by `n` alone where it has not. False when there is none.
bool growFor(PasteBuffer &to, Int64 n);

// The bytes as UTF-8: Latin-1's upper half takes two bytes a character; Either
// is UTF-8 where it is valid (but for a character that a cut left unfinished at
// the end) and Latin-1 where not. False, and the bytes left, when there is no
// room for the longer text.
bool makeUtf8(PasteBuffer &text, Encoding encoding, bool cut);

} // namespace vcl::clipboard

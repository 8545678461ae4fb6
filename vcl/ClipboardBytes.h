#pragma once
// The room for another program's text as its owner sends it: for the readers that
// take the bytes themselves. The bytes go on as they came, with what the owner says
// they are; the paste makes them UTF-8 (vcl/PasteConversion.h).

#include "vcl/PasteBuffer.h"
#include "vcl/PasteConversion.h"
#include "vcl/System.h"

namespace vcl::clipboard {

// How the bytes become UTF-8, by the type the owner gave them.
using Encoding = PasteEncoding;

// Room for `n` more bytes, and for the copy the paste makes of them. The system
// is asked only about growth that matters; the allocator answers for the rest.
bool roomFor(PasteBuffer &to, Int64 n);

// Room for `n` more bytes, the text growing by doubling as far as the system has
// room, by `n` alone where it has not. False when there is none.
bool growFor(PasteBuffer &to, Int64 n);

} // namespace vcl::clipboard

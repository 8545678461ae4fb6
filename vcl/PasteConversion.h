#pragma once
// Another program's text made the text the memo keeps: valid UTF-8 with "\n" as the
// only line break. What comes may be anything: Latin-1, whose upper half takes two
// bytes each, or broken UTF-8, whose every bad byte takes three as U+FFFD. So the
// size it will take is measured first, in a pass that can be cancelled, and the
// memory asked for before it is taken; then it is converted within its own buffer,
// grown once, never held twice. No toolkit here.

#include <string_view>

#include "vcl/PasteBuffer.h"
#include "vcl/System.h"

namespace vcl {

// How the bytes came: as UTF-8, as Latin-1, or as either (owners put UTF-8 under
// X's TEXT most often): UTF-8 when they are valid UTF-8, else Latin-1.
enum class PasteEncoding { Utf8, Latin1, Either };

struct PasteMeasure {
    PasteEncoding encoding = PasteEncoding::Utf8; // Either decided
    Int64 bytes = 0;                              // the text's size once converted
    Int64 headroom = 0;                           // what converting in place needs beyond the larger size
    bool clean = true;                            // nothing to convert
    bool invalid = false;                         // UTF-8 with bytes that start no character
    bool cut = false;                             // an unfinished last character is dropped
    bool lineBreaks = true;                       // "\r" becomes "\n"
    Int64 breakCount = 0;                         // line breaks in the converted text
};

// Measures `bytes` as text; with `lineBreaks`, "\r\n" and a lone "\r" become "\n",
// else they stay as they came (a field's text). With `cut`, the bytes are the first
// of a longer text: a character left unfinished at their end is dropped, not
// replaced. Hands over to the work hook now and then, which may stop it by throwing.
PasteMeasure MeasurePaste(std::string_view bytes, PasteEncoding encoding, bool cut, bool lineBreaks = true);

// Converts `text` as measured. Throws EOutOfMemory, the text as it was, when the
// memory it needs is not there; the work hook may stop it by throwing, and the text
// is then spoilt.
void ConvertPaste(PasteBuffer &text, const PasteMeasure &measure);

} // namespace vcl

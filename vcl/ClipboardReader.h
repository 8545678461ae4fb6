#pragma once
// The platform's own reader of another program's clipboard, behind the paste
// (vcl/Clipboard.h): one implementation per platform, chosen by the build (on
// Linux, ClipboardLinux.cpp chooses X11's or Wayland's at run time). Where there
// is none, or the text is the program's own, the toolkit reads it.

#include <QClipboard>

#include "vcl/PasteBuffer.h"
#include "vcl/PasteConversion.h"
#include "vcl/System.h"

namespace vcl::clipboard {

struct Reading {
    enum Status {
        Unknown,  // no reader of the layer's own here: the toolkit reads it
        Read,     // utf8 holds the text; `cut` when more was offered than kept
        NoText,   // nothing is offered as text
        TooLarge, // more than may be kept; size is what was offered, as far as known
        Failed,   // error says what went wrong; nothing was kept
    };
    Status status = Unknown;
    Int64 size = 0;
    bool cut = false;
    bool stopped = false; // TooLarge: the owner went on sending past `size`, and was stopped
    // The bytes as they came, in `encoding`: the paste makes them the text it keeps
    // (vcl/PasteConversion.h), so that a reader need not.
    PasteBuffer utf8;
    PasteEncoding encoding = PasteEncoding::Utf8;
    String error;
};

// Reads the text of `mode`'s selection as UTF-8, keeping at most `keep` bytes:
// more is TooLarge, or with `cut` the first `keep` bytes. While it waits for the
// owner it hands how far it is to the work hook, which may stop it by throwing.
Reading readText(QClipboard::Mode mode, Int64 keep, bool cut);

enum class Offer { Text, NoText, Unknown };
// Whether the owner offers text, asked briefly: an owner that does not say in time
// may. Unknown where only the toolkit can say.
Offer offersText(QClipboard::Mode mode);

} // namespace vcl::clipboard

#pragma once
// Pasting text, whoever holds the clipboard. Another program's text is outside
// input: where the layer can (X11) it reads it itself, learning the size before it
// takes anything, keeping no more than the paste can use, bounded in time as a
// command that can be cancelled; the toolkit's own reading of a selection past
// 2^31 bytes, or of a million offered formats, does not survive it.

#include <QClipboard>
#include <functional>
#include <optional>

#include "vcl/PasteBuffer.h"
#include "vcl/System.h"

class QWidget;

namespace vcl {

struct PastedText {
    PasteBuffer utf8;
    bool cut = false; // more was offered than was kept
};

enum class PasteOverflow {
    Refuse, // more than the limit is refused in an error box
    Cut,    // the first `limit` bytes are kept, perhaps ending in half a character
};

// The clipboard's text, read, made the text the memo keeps (valid UTF-8, "\n" line
// breaks) and handed to `use`, all as one command of `from`'s window: past half a
// second the progress window says what is being done, and Cancel or Esc stops it
// wherever it is, `use` included, which must then leave things as they were (its
// work is named "pasted" in the progress window). Each
// step asks for the memory it needs before it takes it. Whatever stops it
// otherwise (too much, no memory, an owner that stops answering, goes away or
// sends what is not text, an exception from `use`) is said in an error box.
// False when nothing was handed on: so too when the clipboard holds no text.
bool PasteText(QWidget *from, QClipboard::Mode mode, Int64 limit, PasteOverflow overflow,
               const std::function<void(PastedText &)> &use);
// The same, for a field: the text returned, to a use that costs nothing, with its
// line breaks as they came.
std::optional<PastedText> PasteText(QWidget *from, QClipboard::Mode mode, Int64 limit,
                                    PasteOverflow overflow);

// Whether the clipboard offers text, to enable a menu's Paste. The owner is asked
// briefly; one that does not say in time counts as offering it, and the paste
// then says what goes wrong.
bool ClipboardOffersText(QClipboard::Mode mode = QClipboard::Clipboard);

} // namespace vcl

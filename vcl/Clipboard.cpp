/*
 * Fetches clipboard text as UTF-8 under a byte limit and turns each outcome into text, an error
 * box or a quiet empty result. PasteText() asks the clipboard layer's reader first and turns to
 * toolkitText() only when the answer is Unknown; the status of the reading then decides what the
 * caller and the user get. ClipboardOffersText() asks in the same order but fetches no text.
 */
#include "vcl/Clipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <exception>
#include <new>

#include "vcl/ClipboardReader.h"
#include "vcl/Commands.h"
#include "vcl/ErrorBox.h"
#include "vcl/SysUtils.h"

namespace vcl {

namespace {

using clipboard::Reading;

// The toolkit's reading, for the program's own text and where the layer has no
// reader of its own: the bytes are measured before anything else is made of them.
Reading toolkitText(QClipboard::Mode mode, Int64 limit, bool cut)
{
    Reading out;
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(mode);
    if (!mime || !mime->hasText()) {
        out.status = Reading::NoText;
        return out;
    }
    try {
        QByteArray bytes;
        const QString utf8Format = QStringLiteral("text/plain;charset=utf-8");
        const QString plainFormat = QStringLiteral("text/plain");
        // Raw bytes are preferred, the format that names UTF-8 first; converting through text() is
        // left for data that offers neither format.
        if (mime->hasFormat(utf8Format))
            bytes = mime->data(utf8Format);
        else if (mime->hasFormat(plainFormat))
            bytes = mime->data(plainFormat);
        else
            bytes = mime->text().toUtf8();
        out.size = bytes.size();
        if (out.size > limit) {
            if (!cut) {
                out.status = Reading::TooLarge;
                return out;
            }
            // Only the bytes are shortened: out.size keeps the full length measured above.
            bytes.truncate(static_cast<qsizetype>(limit));
            out.cut = true;
        }
        if (!out.utf8.reserve(static_cast<size_t>(bytes.size())))
            throw std::bad_alloc();
        out.utf8.append(bytes.constData(), static_cast<size_t>(bytes.size()));
        out.status = Reading::Read;
    } catch (const std::bad_alloc &) {
        // Resetting first drops any size or cut flag already set, so a failed reading carries
        // nothing but its status and error.
        out = {};
        out.status = Reading::Failed;
        out.error = "Out of memory while pasting";
    }
    return out;
}

String bytesText(Int64 bytes)
{
    return std::to_string(bytes) + " bytes";
}

} // namespace

std::optional<PastedText> PasteText(QWidget *from, QClipboard::Mode mode, Int64 limit, PasteOverflow overflow)
{
    const bool cut = overflow == PasteOverflow::Cut;
    Reading text;
    try {
        // Both ways of reading run inside the command, so a cancel or failure in either leaves by
        // exception and ends in the one handler below.
        RunCommand(from, QCoreApplication::translate("Clipboard", "Paste"), [&] {
            text = clipboard::readText(mode, limit, cut);
            if (text.status == Reading::Unknown)
                text = toolkitText(mode, limit, cut);
        });
    } catch (...) {
        // Cancel, which is silent, or the command's own failure.
        HandleException(std::current_exception());
        return std::nullopt;
    }
    switch (text.status) {
    // With a limit of 100, 60 accented Latin-1 letters fit as they came but take 120 bytes as
    // UTF-8, so unless cutting was asked for they go on to the error below.
    case Reading::Read:
        // Latin-1 grows on its way to UTF-8.
        if (!cut && static_cast<Int64>(text.utf8.size()) > limit)
            break;
        return PastedText{std::move(text.utf8), text.cut};
    case Reading::TooLarge:
        break;
    case Reading::Failed:
        ShowException(Exception(text.error));
        return std::nullopt;
    case Reading::Unknown:
    case Reading::NoText:
        return std::nullopt;
    }
    // The larger count is reported: in the case of 60 bytes grown to 120 the message says 120, not
    // a size that would seem to fit the limit.
    const Int64 size = std::max<Int64>(text.size, static_cast<Int64>(text.utf8.size()));
    // When the reading was stopped early the full size is unknown, so the message gives it as
    // "more than".
    ShowException(Exception(text.stopped
                                ? "The clipboard's text is too large to paste: its owner sent more than " +
                                      bytesText(size)
                                : "The clipboard's text is too large to paste: " + bytesText(size) +
                                      ", at most " + bytesText(limit)));
    return std::nullopt;
}

bool ClipboardOffersText(QClipboard::Mode mode)
{
    switch (clipboard::offersText(mode)) {
    case clipboard::Offer::Text:
        return true;
    case clipboard::Offer::NoText:
        return false;
    case clipboard::Offer::Unknown:
        break;
    }
    const QMimeData *mime = QGuiApplication::clipboard()->mimeData(mode);
    return mime && mime->hasText();
}

} // namespace vcl

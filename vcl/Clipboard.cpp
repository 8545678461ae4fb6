#include "vcl/Clipboard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <algorithm>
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

const String kTooLarge = "The clipboard's text is too large to paste: ";
constexpr WorkWords kPasting{"%1 of %2 bytes pasted", "%1 bytes pasted"};

// What the paste can take, said of what was offered.
[[noreturn]] void tooLarge(const Reading &text, Int64 limit)
{
    // An owner that went on past what may be taken was stopped there: how much
    // more it had is not known.
    if (text.stopped)
        throw Exception(kTooLarge + "more than " + bytesText(text.size) + ", at most " + bytesText(limit));
    throw Exception(kTooLarge + bytesText(text.size) + ", at most " + bytesText(limit));
}

// Made the text the memo keeps: measured, its memory asked for, converted.
void convert(Reading &text, Int64 limit, bool cut, bool lineBreaks)
{
    const PasteMeasure measure = MeasurePaste(text.utf8, text.encoding, cut, lineBreaks);
    const auto offered = static_cast<Int64>(text.utf8.size());
    if (!cut && measure.bytes > limit) {
        const String grown = measure.encoding == PasteEncoding::Latin1
                                 ? " of Latin-1, " + bytesText(measure.bytes) + " as UTF-8"
                                 : ", " + bytesText(measure.bytes) + " with its invalid bytes replaced";
        throw Exception(kTooLarge + bytesText(offered) + grown + ", at most " + bytesText(limit));
    }
    // The converted text, and the list's copy of it with a line end or two for
    // each line, must both fit: asked before either is taken.
    if (!measure.clean || measure.bytes > (Int64{1} << 20)) {
        const Int64 needed =
            std::max(measure.headroom, measure.bytes - offered) + measure.bytes + 4 * measure.breakCount;
        if (!MemoryAvailableFor(needed))
            throw EOutOfMemory("Out of memory while pasting");
    }
    ConvertPaste(text.utf8, measure);
}

bool paste(QWidget *from, QClipboard::Mode mode, Int64 limit, PasteOverflow overflow, bool lineBreaks,
           const std::function<void(PastedText &)> &use)
{
    const bool cut = overflow == PasteOverflow::Cut;
    bool used = false;
    try {
        RunCommand(from, QCoreApplication::translate("Clipboard", "Paste"), [&] {
            Reading text;
            {
                const WorkScope reading(kWorkRead);
                text = clipboard::readText(mode, limit, cut);
                if (text.status == Reading::Unknown)
                    text = toolkitText(mode, limit, cut);
            }
            switch (text.status) {
            case Reading::Read:
                break;
            case Reading::TooLarge:
                tooLarge(text, limit);
            case Reading::Failed:
                throw Exception(text.error);
            case Reading::Unknown:
            case Reading::NoText:
                return;
            }
            convert(text, limit, cut, lineBreaks);
            PastedText pasted{std::move(text.utf8), text.cut};
            const WorkScope pasting(kPasting);
            use(pasted);
            used = true;
        });
    } catch (...) {
        // Cancel, which is silent, or what stopped the paste.
        HandleException(std::current_exception());
        return false;
    }
    return used;
}

} // namespace

bool PasteText(QWidget *from, QClipboard::Mode mode, Int64 limit, PasteOverflow overflow,
               const std::function<void(PastedText &)> &use)
{
    return paste(from, mode, limit, overflow, true, use);
}

std::optional<PastedText> PasteText(QWidget *from, QClipboard::Mode mode, Int64 limit, PasteOverflow overflow)
{
    std::optional<PastedText> out;
    paste(from, mode, limit, overflow, false, [&out](PastedText &text) { out = std::move(text); });
    return out;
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

// A web page's clipboard: the browser hands the page a paste event with the text
// in it, however large, and the toolkit's own handling copies all of it into one
// string at once (a 500 MB paste ran out of memory there, outside any command,
// and the exception escaped into the page's script), or, in some engines, does
// not paste at all. Here the page's paste events are caught before the toolkit
// sees them; the text stays the browser's string until the paste, a command like
// any other, reads from it what it keeps, a slice at a time, with the progress
// window and Cancel; then it is let go.
#include "vcl/ClipboardReader.h"

#include <QGuiApplication>
#include <QTimer>
#include <emscripten/emscripten.h>
#include <algorithm>
#include <exception>
#include <new>
#include <vector>
#include <qpa/qwindowsysteminterface.h>

#include "vcl/ErrorBox.h"

// clang-format off
EM_JS(void, catchPastes, (), {
    // Before the toolkit's listeners (on the document or the canvas): the window
    // sees a paste event first.
    window.addEventListener("paste", (event) => {
        const data = event.clipboardData;
        if (!data)
            return;
        event.preventDefault();
        event.stopImmediatePropagation();
        // One paste at a time: the one being read keeps its text.
        if (Module["zerkolPasted"] !== undefined)
            return;
        let text = "";
        try {
            text = data.getData("text/plain");
        } catch (error) {
            // Too large for the browser to make a string of: nothing to paste.
        }
        Module["zerkolPasted"] = text;
        _zerkol_paste_arrived();
    }, true);
});

// The pasted text's length in UTF-16 units, or -1 when no paste is waiting.
EM_JS(double, pastedLength, (), {
    const text = Module["zerkolPasted"];
    return typeof text == "string" ? text.length : -1;
});

// Where a slice from `from` of at most `count` units ends, a surrogate pair kept whole.
EM_JS(double, sliceEnd, (double from, double count), {
    const text = Module["zerkolPasted"];
    let end = Math.min(text.length, from + count);
    const last = text.charCodeAt(end - 1);
    if (end < text.length && last >= 0xD800 && last < 0xDC00)
        end -= 1;
    return end;
});

// The bytes of UTF-8 that units [from, end) become: a surrogate without its pair
// becomes U+FFFD, as the encoder below makes it.
EM_JS(double, sliceUtf8Bytes, (double from, double end), {
    const text = Module["zerkolPasted"];
    let bytes = 0;
    for (let i = from; i < end; ++i) {
        const c = text.charCodeAt(i);
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (c >= 0xD800 && c < 0xDC00 && i + 1 < end &&
                 text.charCodeAt(i + 1) >= 0xDC00 && text.charCodeAt(i + 1) < 0xE000) {
            bytes += 4;
            i += 1;
        } else
            bytes += 3;
    }
    return bytes;
});

// Units [from, end) as UTF-8 into at most `room` bytes at `to`; the bytes written
// (whole characters only) and, in *units, how many units went in.
EM_JS(double, sliceToUtf8, (double from, double end, char *to, double room, double *units), {
    const text = Module["zerkolPasted"];
    const result = new TextEncoder().encodeInto(text.substring(from, end), HEAPU8.subarray(to, to + room));
    HEAPF64[units >> 3] = result.read;
    return result.written;
});

EM_JS(void, dropPasted, (), {
    delete Module["zerkolPasted"];
});
// clang-format on

namespace {

// A slice of the text between the work hook's turns: a few milliseconds' work.
constexpr double kSliceUnits = 1 << 20;

bool pasteWaiting = false;

// The widget with the focus pastes as it does for Ctrl+V, reading through
// readText below; what it does not take is let go after.
void deliverPaste()
{
    if (!pasteWaiting)
        return;
    try {
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            nullptr, QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("V"));
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::SynchronousDelivery>(
            nullptr, QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier, QStringLiteral("V"));
    } catch (...) {
        vcl::HandleException(std::current_exception());
    }
    pasteWaiting = false;
    dropPasted();
}

struct PasteCatcher {
    PasteCatcher() { catchPastes(); }
};
const PasteCatcher catcher;

} // namespace

// The page's script, when a paste event came: the paste runs from the event loop,
// never inside the browser's call, and nothing is thrown back into it.
extern "C" EMSCRIPTEN_KEEPALIVE void zerkol_paste_arrived()
{
    try {
        pasteWaiting = true;
        QTimer::singleShot(0, qApp, deliverPaste);
    } catch (...) {
        pasteWaiting = false;
        dropPasted();
    }
}

namespace vcl::clipboard {

Reading readText(QClipboard::Mode mode, Int64 keep, bool cut)
{
    Reading out;
    if (mode != QClipboard::Clipboard) {
        out.status = Reading::NoText;
        return out;
    }
    const double length = pastedLength();
    // No paste event behind this one (a menu's Paste): the program's own text.
    if (length < 0)
        return out;
    if (length == 0) {
        out.status = Reading::NoText;
        return out;
    }
    // Each turn over the text hands how far it is to the work hook. Where all of
    // it must fit, its size comes first, so that no more is taken than is kept.
    const auto units = static_cast<Int64>(length);
    const int turns = cut ? 1 : 2;
    const auto progress = [&](int turn, double at) {
        vcl::workCheck(static_cast<Int64>((turn * length + at) / turns), units);
    };
    try {
        Int64 room = std::min<Int64>(keep, static_cast<Int64>(3 * length));
        if (!cut) {
            Int64 size = 0;
            for (double at = 0; at < length;) {
                progress(0, at);
                const double end = sliceEnd(at, kSliceUnits);
                size += static_cast<Int64>(sliceUtf8Bytes(at, end));
                at = end;
            }
            out.size = size;
            if (size > keep) {
                out.status = Reading::TooLarge;
                return out;
            }
            room = size;
        }
        if (!out.utf8.reserve(static_cast<size_t>(room)))
            throw std::bad_alloc();
        std::vector<char> slice(static_cast<size_t>(std::min<Int64>(room, 3 * kSliceUnits)) + 1);
        double at = 0;
        while (at < length && static_cast<Int64>(out.utf8.size()) < room) {
            progress(turns - 1, at);
            const Int64 left = room - static_cast<Int64>(out.utf8.size());
            double taken = 0;
            const double end = sliceEnd(at, kSliceUnits);
            const auto bytes = static_cast<size_t>(sliceToUtf8(
                at, end, slice.data(), static_cast<double>(std::min<Int64>(left, Int64(slice.size()) - 1)), &taken));
            out.utf8.append(slice.data(), bytes);
            at += taken;
            if (at < end)
                break; // the room is full
        }
        out.size = std::max<Int64>(out.size, static_cast<Int64>(out.utf8.size()));
        out.cut = at < length;
        out.status = Reading::Read;
    } catch (const std::bad_alloc &) {
        out = {};
        out.status = Reading::Failed;
        out.error = "Out of memory while pasting";
    }
    return out;
}

Offer offersText(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard)
        return Offer::NoText;
    return pastedLength() >= 0 ? Offer::Text : Offer::Unknown;
}

} // namespace vcl::clipboard

// The Windows reader: the clipboard's Unicode text taken through the system's own
// calls rather than the toolkit's, which copies all of it twice over before it can
// be measured. The owner renders its text when asked (and may take as long as it
// likes, or never answer), so the asking is done on a thread of its own while the
// command waits with the window alive; the text's size is known before any of it
// is taken, and only what the paste keeps is converted, a piece at a time. For the
// program's own text the toolkit reads it.
#include "vcl/ClipboardReader.h"

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <windows.h>

namespace vcl::clipboard {

namespace {

// Another program may hold the clipboard open for a moment: asked again for this long.
constexpr int kOpenTimeoutMs = 1000;
// The owner renders its text in one go, however large: it has this long.
constexpr int kRenderTimeoutMs = 30000;
// How often the wait hands over to the work hook.
constexpr int kSliceMs = 20;
// UTF-16 units converted between two turns of the work hook.
constexpr size_t kStepUnits = size_t{1} << 19;

const char *const kOutOfMemory = "Out of memory while pasting";

constexpr WorkWords kWaiting{"Waiting for the program holding the clipboard",
                             "Waiting for the program holding the clipboard"};
constexpr WorkWords kMeasuring{"%1 of %2 characters checked", "%1 characters checked"};
constexpr WorkWords kTaking{"%1 of %2 characters read", "%1 characters read"};

// What the thread that asks the owner and the command share. The thread holds the
// clipboard open, and the text locked, until the command lets it go, or gives up
// on it: then it lets go itself once the owner has answered.
struct Request {
    enum State { Asking, Ready, Busy, NoText, Failed };
    std::mutex mutex;
    std::condition_variable done;
    State state = Asking;
    bool released = false;
    const wchar_t *text = nullptr;
    size_t units = 0; // as many as the memory holds; the text ends at the first NUL
};

void ask(const std::shared_ptr<Request> &request)
{
    const auto settle = [&](Request::State state, const wchar_t *text = nullptr, size_t units = 0) {
        {
            const std::lock_guard lock(request->mutex);
            request->state = state;
            request->text = text;
            request->units = units;
        }
        request->done.notify_all();
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kOpenTimeoutMs);
    while (!OpenClipboard(nullptr)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return settle(Request::Busy);
        Sleep(10);
    }
    HANDLE data = nullptr;
    const wchar_t *text = nullptr;
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) {
        settle(Request::NoText);
    } else if (!(data = GetClipboardData(CF_UNICODETEXT)) ||
               !(text = static_cast<const wchar_t *>(GlobalLock(data)))) {
        settle(Request::Failed);
    } else {
        settle(Request::Ready, text, GlobalSize(data) / sizeof(wchar_t));
        std::unique_lock lock(request->mutex);
        request->done.wait(lock, [&] { return request->released; });
        GlobalUnlock(data);
    }
    CloseClipboard();
}

// UTF-8 bytes of the code point at text[i], and the units it takes.
inline int utf8Bytes(const wchar_t *text, size_t i, size_t end, int *units)
{
    const unsigned c = static_cast<unsigned short>(text[i]);
    *units = 1;
    if (c < 0x80)
        return 1;
    if (c < 0x800)
        return 2;
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < end) {
        const unsigned d = static_cast<unsigned short>(text[i + 1]);
        if (d >= 0xDC00 && d <= 0xDFFF) {
            *units = 2;
            return 4;
        }
    }
    return 3; // a lone surrogate becomes U+FFFD, three bytes too
}

void appendUtf8(PasteBuffer &out, const wchar_t *text, size_t i, int units)
{
    unsigned c = static_cast<unsigned short>(text[i]);
    if (units == 2)
        c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<unsigned short>(text[i + 1]) - 0xDC00);
    else if (c >= 0xD800 && c <= 0xDFFF)
        c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

Reading failed(const char *message)
{
    Reading out;
    out.status = Reading::Failed;
    out.error = message;
    return out;
}

// The text, locked by the asking thread: measured up to its end, then as much
// of it as is kept made UTF-8, a piece at a time.
Reading take(const wchar_t *text, size_t units, Int64 keep, bool cut)
{
    Reading out;
    size_t end = 0;
    Int64 bytes = 0;
    // A field that keeps a little needs to know no more than that much: the
    // conversion below stops there.
    if (cut) {
        end = units;
        bytes = keep;
    }
    while (end < units) {
        workCheck(static_cast<Int64>(end), static_cast<Int64>(units), kMeasuring);
        const size_t stop = std::min(units, end + kStepUnits);
        for (; end < stop && text[end] != L'\0';) {
            int n = 0;
            bytes += utf8Bytes(text, end, units, &n);
            end += static_cast<size_t>(n);
        }
        if (end < stop)
            break; // the NUL that ends it
    }
    out.size = bytes;
    if (bytes > keep && !cut) {
        out.status = Reading::TooLarge;
        return out;
    }
    const Int64 kept = std::min(bytes, keep);
    // The paste makes a copy of its own of what is kept.
    if ((kept > (Int64{1} << 20) && !MemoryAvailableFor(kept * 2)) ||
        !out.utf8.reserve(static_cast<size_t>(kept)))
        return failed(kOutOfMemory);
    for (size_t i = 0; i < end;) {
        workCheck(static_cast<Int64>(i), static_cast<Int64>(end), kTaking);
        const size_t stop = std::min(end, i + kStepUnits);
        while (i < stop) {
            if (text[i] == L'\0') { // the end of a text not measured
                i = end;
                break;
            }
            int n = 0;
            const int b = utf8Bytes(text, i, end, &n);
            if (static_cast<Int64>(out.utf8.size()) + b > kept) {
                out.cut = true;
                i = end;
                break;
            }
            appendUtf8(out.utf8, text, i, n);
            i += static_cast<size_t>(n);
        }
    }
    out.status = Reading::Read;
    return out;
}

} // namespace

Reading readText(QClipboard::Mode mode, Int64 keep, bool cut)
{
    if (mode != QClipboard::Clipboard) {
        Reading out;
        out.status = Reading::NoText;
        return out;
    }
    if (QGuiApplication::clipboard()->ownsClipboard())
        return {};
    auto request = std::make_shared<Request>();
    std::thread asking;
    try {
        asking = std::thread(ask, request);
    } catch (const std::exception &) {
        return failed(kOutOfMemory);
    }
    // However the command ends, the thread lets the clipboard go: at once when the
    // owner has answered, else once it does.
    struct Release {
        std::shared_ptr<Request> request;
        std::thread &thread;
        ~Release()
        {
            bool answered;
            {
                const std::lock_guard lock(request->mutex);
                request->released = true;
                answered = request->state != Request::Asking;
            }
            request->done.notify_all();
            if (answered)
                thread.join();
            else
                thread.detach();
        }
    } release{request, asking};

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRenderTimeoutMs);
    for (;;) {
        {
            std::unique_lock lock(request->mutex);
            request->done.wait_for(lock, std::chrono::milliseconds(kSliceMs),
                                   [&] { return request->state != Request::Asking; });
            switch (request->state) {
            case Request::Asking:
                break;
            case Request::Ready: {
                const wchar_t *text = request->text;
                const size_t units = request->units;
                lock.unlock();
                return take(text, units, keep, cut);
            }
            case Request::Busy:
                return failed("Another program keeps the clipboard open");
            case Request::NoText: {
                Reading out;
                out.status = Reading::NoText;
                return out;
            }
            case Request::Failed:
                return failed("The program holding the clipboard did not give its text");
            }
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return failed("The program holding the clipboard did not answer");
        workCheck(0, -1, kWaiting);
    }
}

Offer offersText(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard)
        return Offer::NoText;
    // Asked of the system, which knows the formats without asking the owner.
    return IsClipboardFormatAvailable(CF_UNICODETEXT) ? Offer::Text : Offer::NoText;
}

} // namespace vcl::clipboard

#include "vcl/Clipboard.h"

// The X11 reader: a conversation with the clipboard's owner. Under Wayland at
// run time the toolkit reads the clipboard, as on the platforms without X.
#include <QClipboard>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

namespace vcl {

namespace {

// The owner has this long to answer each request; one that does not is asked no further.
constexpr int kAnswerTimeoutMs = 3000;

struct Freed {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Freed>;

// A conversation with the clipboard's owner on a connection of our own, so that
// the toolkit's handling of its own connection's events is left alone.
class SelectionReader {
public:
    SelectionReader()
    {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c_))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        property_ = atom("ZERKOL_CLIPBOARD");
        incr_ = atom("INCR");
    }
    ~SelectionReader()
    {
        if (window_)
            xcb_destroy_window(c_, window_);
        xcb_disconnect(c_);
    }
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    bool ok() const { return window_ != 0 && !xcb_connection_has_error(c_); }

    xcb_atom_t atom(const char *name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // Asks for the clipboard as `target`; false when the owner says no or says nothing.
    bool convert(xcb_atom_t target, bool *answered)
    {
        xcb_convert_selection(c_, window_, atom("CLIPBOARD"), target, property_, XCB_CURRENT_TIME);
        xcb_flush(c_);
        bool converted = false;
        *answered = waitFor([&](xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            converted = reinterpret_cast<xcb_selection_notify_event_t *>(e)->property != XCB_ATOM_NONE;
            return true;
        });
        return *answered && converted;
    }

    // The forms the owner offers the clipboard in; none when it does not say.
    std::vector<xcb_atom_t> targets()
    {
        bool answered = false;
        std::vector<xcb_atom_t> out;
        if (!convert(atom("TARGETS"), &answered))
            return out;
        Reply<xcb_get_property_reply_t> reply(take(true));
        if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
            const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
            out.assign(atoms, atoms + xcb_get_property_value_length(reply.get()) / 4);
        }
        return out;
    }

    // Takes the text the owner put in place, whole or piece by piece, keeping at
    // most `limit` bytes; the size offered is in `size` either way.
    ClipboardText take(Int64 limit)
    {
        ClipboardText out;
        Reply<xcb_get_property_reply_t> first(take(false));
        if (!first)
            return out;
        if (first->type != incr_) {
            out.size = xcb_get_property_value_length(first.get());
            if (out.size > limit) {
                out.status = ClipboardText::TooLarge;
            } else {
                out.utf8.assign(static_cast<const char *>(xcb_get_property_value(first.get())),
                                static_cast<size_t>(out.size));
                out.status = ClipboardText::Read;
            }
            xcb_delete_property(c_, window_, property_);
            xcb_flush(c_);
            return out;
        }
        std::uint32_t announced = 0;
        if (xcb_get_property_value_length(first.get()) >= 4)
            std::memcpy(&announced, xcb_get_property_value(first.get()), 4);
        out.size = announced; // a lower bound, as the protocol has it
        bool keep = out.size <= limit;
        // The text, and the memo's copy of it.
        if (keep && !vcl::MemoryAvailableFor(out.size * 2)) {
            out.status = ClipboardText::OutOfMemory;
            return drain(out);
        }
        try {
            if (keep)
                out.utf8.reserve(static_cast<size_t>(out.size));
        } catch (const std::bad_alloc &) {
            out.status = ClipboardText::OutOfMemory;
            return drain(out);
        }
        // Deleting the property asks for the next piece; an empty piece ends it.
        xcb_delete_property(c_, window_, property_);
        xcb_flush(c_);
        for (Int64 total = 0;;) {
            if (!waitForNewValue())
                return ClipboardText{};
            Reply<xcb_get_property_reply_t> piece(take(true));
            if (!piece)
                return ClipboardText{};
            const int n = xcb_get_property_value_length(piece.get());
            if (n == 0)
                break;
            total += n;
            if (keep && total > limit) {
                keep = false; // the announcement was low (some owners announce 0): finish without keeping
                std::string().swap(out.utf8);
            }
            if (keep &&
                !append(out.utf8, static_cast<const char *>(xcb_get_property_value(piece.get())), n)) {
                std::string().swap(out.utf8);
                out.status = ClipboardText::OutOfMemory;
                keep = false;
            }
            out.size = std::max<Int64>(out.size, total);
        }
        if (out.status != ClipboardText::OutOfMemory)
            out.status = keep ? ClipboardText::Read : ClipboardText::TooLarge;
        return out;
    }

private:
    // Grows by doubling, as far as the system has room for.
    static bool append(std::string &to, const char *p, int n)
    {
        const size_t needed = to.size() + static_cast<size_t>(n);
        if (needed > to.capacity()) {
            const size_t capacity = std::max(needed, to.capacity() * 2);
            if (!vcl::MemoryAvailableFor(static_cast<Int64>(capacity)))
                return false;
            try {
                to.reserve(capacity);
            } catch (const std::bad_alloc &) {
                return false;
            }
        }
        to.append(p, static_cast<size_t>(n));
        return true;
    }

    // The property's value, deleting it (which in a transfer in pieces asks for the next).
    xcb_get_property_reply_t *take(bool remove)
    {
        return xcb_get_property_reply(
            c_, xcb_get_property(c_, remove, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 0x1fffffff),
            nullptr);
    }

    bool waitForNewValue()
    {
        return waitFor([&](xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return false;
            const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
            return p->atom == property_ && p->state == XCB_PROPERTY_NEW_VALUE;
        });
    }

    // A refused transfer in pieces is still taken to its end, dropping the pieces.
    ClipboardText drain(ClipboardText &out)
    {
        xcb_delete_property(c_, window_, property_);
        xcb_flush(c_);
        while (waitForNewValue()) {
            Reply<xcb_get_property_reply_t> piece(take(true));
            if (!piece || xcb_get_property_value_length(piece.get()) == 0)
                break;
        }
        return std::move(out);
    }

    template <class Match> bool waitFor(Match match)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(c_)) {
                const bool found = match(event);
                std::free(event);
                if (found)
                    return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (xcb_connection_has_error(c_) || left.count() <= 0)
                return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
};

// Latin-1 as UTF-8: the upper half takes two bytes a character.
bool fromLatin1(std::string &text)
{
    const auto high = static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }));
    if (high == 0)
        return true;
    try {
        std::string out;
        out.reserve(text.size() + high);
        for (const char ch : text) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80) {
                out += ch;
            } else {
                out += static_cast<char>(0xC0 | (c >> 6));
                out += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        text.swap(out);
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace

ClipboardText clipboardText(Int64 limit)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        QGuiApplication::clipboard()->ownsClipboard())
        return {};
    SelectionReader reader;
    if (!reader.ok())
        return {};
    // UTF-8 under the names owners give it, else Latin-1 (X's STRING), in the first
    // form the owner lists; an owner with none of them is read through Qt.
    const std::vector<xcb_atom_t> offered = reader.targets();
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
        const xcb_atom_t atom = reader.atom(target);
        if (!offered.empty() && std::find(offered.begin(), offered.end(), atom) == offered.end())
            continue;
        bool answered = false;
        if (reader.convert(atom, &answered)) {
            ClipboardText text = reader.take(limit);
            if (text.status == ClipboardText::Read && std::strcmp(target, "STRING") == 0 &&
                !fromLatin1(text.utf8))
                text = {ClipboardText::OutOfMemory, text.size, {}};
            return text;
        }
        if (!answered)
            break;
    }
    return {};
}

} // namespace vcl

// The X11 reader: a conversation with the selection's owner on a connection of
// the layer's own, so that the toolkit's handling of its own connection is left
// alone and its clipboard query (which names every offered format, one request
// each) is never made for another program's text. Any program can own the
// clipboard: every answer is awaited for a bounded time, handing over to the work
// hook meanwhile, every size is checked before anything is kept, and an answer
// that breaks the protocol ends the paste.
#include "vcl/ClipboardLinux.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <vector>
#include <xcb/xcb.h>

#include "vcl/ClipboardBytes.h"

namespace vcl::clipboard::x11 {

namespace {

// The owner has this long for each answer and each piece; one that takes longer
// has stopped answering.
constexpr int kAnswerTimeoutMs = 3000;
// Asked only to enable a menu's Paste, the owner has this long to list its formats.
constexpr int kOfferTimeoutMs = 500;
// How often a wait hands over to the work hook (the progress window's repaint and Cancel).
constexpr int kSliceMs = 20;
// The formats looked at: text is listed among the first by every owner that has it.
constexpr std::uint32_t kMaxTargets = 4096;
// However little is kept, a refused or cut transfer in pieces is taken to its end,
// as an owner that waits on its reader needs (many announce no size at all), but
// no further than this unless the owner announced more: past it, it is flooding.
constexpr Int64 kMostTaken = Int64{1} << 30;

const char *const kOutOfMemory = "Out of memory while pasting";

struct Freed {
    void operator()(void *p) const { std::free(p); }
};
template <class T> using Reply = std::unique_ptr<T, Freed>;

// What ends a conversation before its end.
struct Failure {
    String message;
};

struct Piece {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    Int64 size = 0;
};

class Conversation {
public:
    explicit Conversation(QClipboard::Mode mode)
    {
        int screenNumber = 0;
        c_ = xcb_connect(nullptr, &screenNumber);
        if (xcb_connection_has_error(c_))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c_));
        for (int i = 0; i < screenNumber && screens.rem; ++i)
            xcb_screen_next(&screens);
        if (!screens.rem)
            return;
        selection_ = atom(mode == QClipboard::Selection ? "PRIMARY" : "CLIPBOARD");
        property_ = atom("ZERKOL_CLIPBOARD");
        targetsProperty_ = atom("ZERKOL_TARGETS");
        incr_ = atom("INCR");
        Reply<xcb_get_selection_owner_reply_t> owner(
            xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, selection_), nullptr));
        owner_ = owner ? owner->owner : xcb_window_t{XCB_WINDOW_NONE};
        // Told when the owner's window goes, so that an owner gone mid-transfer is
        // known at once rather than by its silence.
        if (owner_ != XCB_WINDOW_NONE) {
            const std::uint32_t ownerEvents = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c_, owner_, XCB_CW_EVENT_MASK, &ownerEvents);
        }
        window_ = xcb_generate_id(c_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_flush(c_);
    }
    // Leaving mid-transfer destroys the window the owner writes to: an owner that
    // watches its requestor learns that the transfer is over.
    ~Conversation()
    {
        if (window_)
            xcb_destroy_window(c_, window_);
        xcb_disconnect(c_);
    }
    Conversation(const Conversation &) = delete;
    Conversation &operator=(const Conversation &) = delete;

    bool ok() const { return window_ != 0 && !xcb_connection_has_error(c_); }
    bool owned() const { return owner_ != XCB_WINDOW_NONE; }

    xcb_atom_t atom(const char *name)
    {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
        return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    }

    // The formats the owner offers, the first kMaxTargets of them; `complete` when
    // that is all it offers. None, not complete, when it does not say.
    std::vector<xcb_atom_t> targets(int timeoutMs, bool *complete)
    {
        *complete = false;
        std::vector<xcb_atom_t> out;
        if (!convert(atom("TARGETS"), targetsProperty_, timeoutMs))
            return out;
        const Piece head = peek(targetsProperty_);
        // A list sent in pieces is not taken: the text formats are then asked for in turn.
        if (head.type == incr_)
            return out;
        if (head.format == 32 && (head.type == XCB_ATOM_ATOM || head.type == atom("TARGETS"))) {
            const Int64 count = std::min<Int64>(head.size / 4, kMaxTargets);
            Reply<xcb_get_property_reply_t> reply(get(targetsProperty_, static_cast<std::uint32_t>(count)));
            if (reply && reply->format == 32) {
                const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply.get()));
                const int n =
                    std::min(xcb_get_property_value_length(reply.get()) / 4, static_cast<int>(count));
                out.assign(atoms, atoms + n);
                *complete = head.size / 4 <= kMaxTargets;
            }
        }
        drop(targetsProperty_);
        return out;
    }

    // Asks for the selection's text as `target`; false when the owner says it cannot.
    bool ask(xcb_atom_t target) { return convert(target, property_, kAnswerTimeoutMs); }

    // The text the owner put in place as `target`, whole or in pieces.
    Reading take(Int64 keep, bool cut)
    {
        const Piece head = peek(property_);
        if (head.type == incr_)
            return takeInPieces(keep, cut);
        Reading out;
        const Encoding encoding = encodingOf(head);
        out.size = head.size;
        total_ = head.size;
        Int64 n = head.size;
        if (n > keep) {
            if (!cut) {
                drop(property_);
                settle();
                out.status = Reading::TooLarge;
                return out;
            }
            n = keep;
            out.cut = true;
        }
        if (!fetchInto(out.utf8, n)) {
            drop(property_);
            throw Failure{kOutOfMemory};
        }
        drop(property_);
        settle();
        return finish(std::move(out), encoding);
    }

private:
    // Asks for the selection as `target`; false when the owner says it cannot.
    bool convert(xcb_atom_t target, xcb_atom_t property, int timeoutMs)
    {
        xcb_convert_selection(c_, window_, selection_, target, property, XCB_CURRENT_TIME);
        xcb_flush(c_);
        asked_ = target;
        bool converted = false;
        waitFor(timeoutMs, "The program holding the clipboard did not answer", [&](xcb_generic_event_t *e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                return false;
            converted = reinterpret_cast<xcb_selection_notify_event_t *>(e)->property != XCB_ATOM_NONE;
            return true;
        });
        return converted;
    }

    // An owner may send more than it announced (the announcement is a lower bound),
    // so the pieces are counted as they come: what fits is kept, the rest is taken
    // and dropped without being read, so that the owner finishes. Past what the
    // owner announced and what the paste may take at all, it is flooding: stopped.
    Reading takeInPieces(Int64 keep, bool cut)
    {
        Reading out;
        Int64 announced = 0;
        {
            Reply<xcb_get_property_reply_t> reply(get(property_, 1));
            if (reply && xcb_get_property_value_length(reply.get()) >= 4) {
                std::uint32_t size = 0;
                std::memcpy(&size, xcb_get_property_value(reply.get()), 4);
                announced = size;
            }
        }
        total_ = announced > 0 ? announced : -1;
        const Int64 bound = std::max({keep, announced, kMostTaken});
        bool tooLarge = !cut && announced > keep;
        bool outOfMemory = false;
        bool keeping = !tooLarge;
        if (keeping && !roomFor(out.utf8, std::min(announced, keep))) {
            outOfMemory = true;
            keeping = false;
        }
        std::optional<Piece> first;
        Encoding encoding = Encoding::Utf8;
        // Deleting the property asks for the next piece; an empty piece ends it.
        drop(property_);
        Int64 sent = 0;
        for (;;) {
            waitFor(kAnswerTimeoutMs, "The program holding the clipboard stopped answering during the paste",
                    [&](xcb_generic_event_t *e) {
                        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                            return false;
                        const auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
                        return p->window == window_ && p->atom == property_ &&
                               p->state == XCB_PROPERTY_NEW_VALUE;
                    });
            const Int64 room = keeping ? keep - static_cast<Int64>(out.utf8.size()) : 0;
            const std::optional<Piece> piece = takeWhole(keeping ? &out.utf8 : nullptr, room, &outOfMemory);
            // An owner may write a piece in several changes, each notified: one
            // take may hold them all, and the later notifications then find the
            // property gone. Only a property written empty ends the transfer.
            if (!piece)
                continue;
            if (piece->size == 0)
                break;
            if (!first) {
                encoding = encodingOf(*piece);
                first = piece;
            } else if (piece->type != first->type || piece->format != first->format) {
                encodingOf(*piece); // says what came, when it is not text
                throw Failure{
                    "The program holding the clipboard changed the type of its text during the paste"};
            }
            sent += piece->size;
            done_ = sent;
            if (keeping) {
                if (outOfMemory) {
                    keeping = false;
                } else if (piece->size > room && !cut) {
                    tooLarge = true;
                    keeping = false;
                } else if (piece->size > room) {
                    out.cut = true;
                    keeping = false;
                }
                if (!keeping && !out.cut)
                    out.utf8.clear();
            }
            if (sent > bound) {
                out = {};
                out.status = Reading::TooLarge;
                out.size = bound;
                out.stopped = true;
                return out;
            }
            vcl::workCheck(done_, total_);
        }
        settle();
        out.size = std::max(announced, sent);
        if (outOfMemory)
            throw Failure{kOutOfMemory};
        if (tooLarge) {
            out.utf8.clear();
            out.status = Reading::TooLarge;
            return out;
        }
        return finish(std::move(out), encoding);
    }

    // The type and format an owner gave its reply say whether it is text at all.
    Encoding encodingOf(const Piece &p)
    {
        if (p.type == XCB_ATOM_NONE)
            throw Failure{"The program holding the clipboard said it had put its text in place, and had not"};
        if (p.format != 8) {
            drop(property_);
            throw Failure{"The program holding the clipboard sent " + std::to_string(p.format) +
                          "-bit data, not text"};
        }
        if (p.type == XCB_ATOM_STRING)
            return Encoding::Latin1;
        if (p.type == atom("UTF8_STRING") || p.type == atom("text/plain;charset=utf-8"))
            return Encoding::Utf8;
        // Owners put what they like under these, most often UTF-8.
        if (p.type == atom("TEXT") || p.type == atom("text/plain"))
            return Encoding::Either;
        drop(property_);
        throw Failure{"The program holding the clipboard sent " + atomName(p.type) + " data, not text"};
    }

    // The bytes go as they came: the paste converts them, as a command can.
    static Reading finish(Reading out, Encoding encoding)
    {
        out.encoding = encoding;
        out.status = Reading::Read;
        return out;
    }

    // The property's type, format and size, none of its bytes.
    Piece peek(xcb_atom_t property)
    {
        Reply<xcb_get_property_reply_t> reply(get(property, 0));
        if (!reply)
            broken();
        return {reply->type, reply->format, static_cast<Int64>(reply->bytes_after)};
    }

    xcb_get_property_reply_t *get(xcb_atom_t property, std::uint32_t words)
    {
        return xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, window_, property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr);
    }

    // The property's first `n` bytes, appended; the text grows by doubling, as far
    // as the system has room for. False when it has none.
    bool fetchInto(PasteBuffer &to, Int64 n)
    {
        if (n <= 0)
            return true;
        if (!growFor(to, n))
            return false;
        Reply<xcb_get_property_reply_t> reply(get(property_, static_cast<std::uint32_t>((n + 3) / 4)));
        if (!reply)
            broken();
        const Int64 got = std::min<Int64>(xcb_get_property_value_length(reply.get()), n);
        to.append(static_cast<const char *>(xcb_get_property_value(reply.get())), static_cast<size_t>(got));
        return true;
    }

    // A piece of a transfer in pieces, taken whole: its first `room` bytes are
    // appended to `to` (none without it), the rest is skipped unread. The request
    // that reaches its end deletes it, as the owner's cue for the next piece, so
    // that whatever the owner adds meanwhile is read too rather than deleted with
    // it. Nothing when the property is gone (a notification of what was taken
    // already); size 0 when it was written empty (the end). Where `to` has no room
    // left, *outOfMemory is set and the rest is skipped.
    std::optional<Piece> takeWhole(PasteBuffer *to, Int64 room, bool *outOfMemory)
    {
        Piece piece;
        std::uint32_t offset = 0; // in 4-byte units, as the request counts
        Int64 kept = 0;
        for (bool firstRead = true;; firstRead = false) {
            const Int64 wanted = to && !*outOfMemory ? room - kept : 0;
            const auto words =
                static_cast<std::uint32_t>(std::clamp<Int64>((wanted + 3) / 4, 1, UINT32_MAX / 4));
            Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c_, xcb_get_property(c_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offset, words),
                nullptr));
            if (!reply)
                broken();
            if (reply->type == XCB_ATOM_NONE) {
                if (firstRead)
                    return std::nullopt;
                break; // deleted under us: what was there is all there was
            }
            if (firstRead) {
                piece.type = reply->type;
                piece.format = reply->format;
            }
            const auto got = static_cast<Int64>(xcb_get_property_value_length(reply.get()));
            const Int64 end = Int64{offset} * 4 + got + reply->bytes_after;
            piece.size = end;
            const Int64 keepNow = std::min(got, wanted);
            if (keepNow > 0) {
                if (!growFor(*to, keepNow)) {
                    *outOfMemory = true;
                } else {
                    to->append(static_cast<const char *>(xcb_get_property_value(reply.get())),
                               static_cast<size_t>(keepNow));
                    kept += keepNow;
                }
            }
            if (reply->bytes_after == 0)
                break; // this request deleted it
            // What is not kept is skipped: the next request reads the last few bytes.
            offset = to && !*outOfMemory && kept < room ? offset + static_cast<std::uint32_t>(got / 4)
                                                        : static_cast<std::uint32_t>(end / 4);
        }
        return piece;
    }

    // Deleting the property: in a transfer in pieces, the owner's cue for the next.
    void drop(xcb_atom_t property)
    {
        xcb_delete_property(c_, window_, property);
        xcb_flush(c_);
    }

    String atomName(xcb_atom_t a)
    {
        Reply<xcb_get_atom_name_reply_t> reply(
            xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, a), nullptr));
        if (!reply)
            return "unnamed";
        const int n = std::min(xcb_get_atom_name_name_length(reply.get()), 60);
        return String(xcb_get_atom_name_name(reply.get()), static_cast<size_t>(n));
    }

    [[noreturn]] void broken()
    {
        if (xcb_connection_has_error(c_) == XCB_CONN_CLOSED_MEM_INSUFFICIENT)
            throw Failure{kOutOfMemory};
        throw Failure{"The connection to the display broke during the paste"};
    }

    // Whatever the owner sent before it finished has come in: a second answer
    // to the one request is a fault. Its window going now is not: some owners
    // serve one paste and leave.
    void settle()
    {
        Reply<xcb_get_input_focus_reply_t> sync(
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
        while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
            Reply<xcb_generic_event_t> event(e);
            if ((e->response_type & 0x7f) == XCB_SELECTION_NOTIFY)
                throw Failure{"The program holding the clipboard answered one request twice"};
        }
    }

    // Waits for the event that `match` takes, handing over to the work hook every
    // slice; an owner gone, a second answer or no answer in time ends the paste.
    template <class Match> void waitFor(int timeoutMs, const char *silence, Match match)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c_)) {
                Reply<xcb_generic_event_t> event(e);
                const int type = e->response_type & 0x7f;
                if (type == XCB_DESTROY_NOTIFY &&
                    reinterpret_cast<xcb_destroy_notify_event_t *>(e)->window == owner_)
                    throw Failure{"The program holding the clipboard went away during the paste"};
                if (type == XCB_SELECTION_NOTIFY) {
                    if (asked_ == XCB_ATOM_NONE ||
                        reinterpret_cast<xcb_selection_notify_event_t *>(e)->target != asked_)
                        throw Failure{"The program holding the clipboard answered one request twice"};
                }
                if (match(e)) {
                    if (type == XCB_SELECTION_NOTIFY)
                        asked_ = XCB_ATOM_NONE;
                    return;
                }
            }
            if (xcb_connection_has_error(c_))
                broken();
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                throw Failure{silence};
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(std::min<Int64>(left.count(), kSliceMs)));
            vcl::workCheck(done_, total_);
        }
    }

    xcb_connection_t *c_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_window_t owner_ = XCB_WINDOW_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t property_ = XCB_ATOM_NONE;
    xcb_atom_t targetsProperty_ = XCB_ATOM_NONE;
    xcb_atom_t incr_ = XCB_ATOM_NONE;
    xcb_atom_t asked_ = XCB_ATOM_NONE; // the target whose answer is awaited
    Int64 done_ = 0;
    Int64 total_ = -1;
};

// The text formats, in the order they are asked for: UTF-8 under the names owners
// give it, then Latin-1 (X's STRING), then those whose encoding the reply's type says.
constexpr const char *kTextTargets[] = {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "TEXT",
                                        "text/plain"};

Reading noText()
{
    Reading out;
    out.status = Reading::NoText;
    return out;
}

} // namespace

Reading readText(QClipboard::Mode mode, Int64 keep, bool cut)
{
    Conversation talk(mode);
    if (!talk.ok())
        return {};
    if (!talk.owned())
        return noText();
    try {
        bool complete = false;
        const std::vector<xcb_atom_t> offered = talk.targets(kAnswerTimeoutMs, &complete);
        for (const char *name : kTextTargets) {
            const xcb_atom_t target = talk.atom(name);
            if (complete && std::find(offered.begin(), offered.end(), target) == offered.end())
                continue;
            if (talk.ask(target))
                return talk.take(keep, cut);
        }
        return noText();
    } catch (const Failure &failure) {
        Reading out;
        out.status = Reading::Failed;
        out.error = failure.message;
        return out;
    }
}

Offer offersText(QClipboard::Mode mode)
{
    Conversation talk(mode);
    if (!talk.ok())
        return Offer::Unknown;
    if (!talk.owned())
        return Offer::NoText;
    try {
        bool complete = false;
        const std::vector<xcb_atom_t> offered = talk.targets(kOfferTimeoutMs, &complete);
        for (const char *name : kTextTargets) {
            if (std::find(offered.begin(), offered.end(), talk.atom(name)) != offered.end())
                return Offer::Text;
        }
        // An owner that does not say in time, or lists more than is looked at, may have text.
        return complete ? Offer::NoText : Offer::Text;
    } catch (const Failure &) {
        return Offer::Text;
    }
}

} // namespace vcl::clipboard::x11

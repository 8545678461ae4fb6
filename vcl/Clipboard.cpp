#include "vcl/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

#ifdef ZERKOL_HAVE_XCB
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <xcb/xcb.h>
#endif

namespace vcl {

#ifdef ZERKOL_HAVE_XCB

namespace {

// The owner has this long to answer; one that does not is asked no further.
constexpr int kAnswerTimeoutMs = 3000;

xcb_atom_t atomNamed(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The owner's answer to a conversion request: whether it put the text in place.
bool answered(xcb_connection_t *c, bool *converted)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    for (;;) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            const bool notify = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
            if (notify)
                *converted =
                    reinterpret_cast<xcb_selection_notify_event_t *>(event)->property != XCB_ATOM_NONE;
            std::free(event);
            if (notify)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (xcb_connection_has_error(c) || left.count() <= 0)
            return false;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

// Asked on a connection of our own, so that the toolkit's handling of its own
// connection's events is left alone. The owner puts the text, or for a large one
// the INCR announcement with the size, into a property of a window of ours; its
// size is read without its contents, and the window goes without taking the rest.
Int64 x11TextSize()
{
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return -1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atomNamed(c, "CLIPBOARD");
    const xcb_atom_t incr = atomNamed(c, "INCR");
    const xcb_atom_t property = atomNamed(c, "ZERKOL_CLIPBOARD_SIZE");
    Int64 size = -1;
    for (const char *target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"}) {
        xcb_convert_selection(c, window, clipboard, atomNamed(c, target), property, XCB_CURRENT_TIME);
        xcb_flush(c);
        bool converted = false;
        if (!answered(c, &converted))
            break;
        if (!converted)
            continue;
        xcb_get_property_reply_t *reply = xcb_get_property_reply(
            c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        if (reply && reply->type == incr && xcb_get_property_value_length(reply) >= 4) {
            std::uint32_t announced = 0;
            std::memcpy(&announced, xcb_get_property_value(reply), 4);
            size = announced; // a lower bound, as the protocol has it
        } else if (reply) {
            size = Int64{reply->bytes_after} + xcb_get_property_value_length(reply);
            xcb_delete_property(c, window, property);
        }
        std::free(reply);
        break;
    }
    xcb_destroy_window(c, window);
    xcb_flush(c);
    xcb_disconnect(c);
    return size;
}

} // namespace

Int64 clipboardTextSize()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") ||
        QGuiApplication::clipboard()->ownsClipboard())
        return -1;
    return x11TextSize();
}

#else

Int64 clipboardTextSize()
{
    return -1;
}

#endif

} // namespace vcl

// A selection owner for the clipboard tests: another program on the same X
// display, as well or as badly behaved as a test asks. It takes the selection,
// prints "ready", and answers requests until it loses the selection or is killed.
//
//   --selection NAME   CLIPBOARD (the default) or PRIMARY
//   --offer A,B        the text targets it answers (UTF8_STRING)
//   --formats N        N more made-up formats listed before them in TARGETS
//   --size N           bytes of text ("123; \n" over and over; 60)
//   --hex BYTES        the text, as hexadecimal, instead
//   --piece N          sent in pieces (INCR) of N bytes when larger (65536)
//   --announce N       the size an INCR transfer announces (the text's)
//   --delay-ms N       waited before each piece
//   --split            each piece written in two changes (appended halves)
//   --split-delay-ms N waited between the halves
//   --forever          pieces without end
//   --type NAME        the reply's type (the target asked for)
//   --format N         the reply's format: 8, 16 or 32 (8)
//   --notify-twice     every answer is sent twice
//   --vanish-after N   exits once N bytes are sent
//   --stall-after N    sends nothing more once N bytes are sent, and stays
//   --silent           answers nothing; --silent-data answers only TARGETS
//   --no-property      says the text is in place without putting it there
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    std::string selection = "CLIPBOARD";
    std::vector<std::string> offer{"UTF8_STRING"};
    long formats = 0;
    std::string text;
    long piece = 65536;
    long long announce = -1;
    long delayMs = 0;
    bool split = false;
    long splitDelayMs = 0;
    bool forever = false;
    std::string type;
    int format = 8;
    bool notifyTwice = false;
    long long vanishAfter = -1;
    long long stallAfter = -1;
    bool silent = false;
    bool silentData = false;
    bool noProperty = false;
};

xcb_connection_t *c;

xcb_atom_t atom(const std::string &name)
{
    xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
}

std::vector<std::string> split(const std::string &s)
{
    std::vector<std::string> out;
    size_t from = 0;
    for (size_t comma; (comma = s.find(',', from)) != std::string::npos; from = comma + 1)
        out.push_back(s.substr(from, comma - from));
    out.push_back(s.substr(from));
    return out;
}

std::string fromHex(const std::string &hex)
{
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

std::string digits(long long n)
{
    static const std::string line = "123; \n";
    std::string out;
    out.reserve(static_cast<size_t>(n));
    while (static_cast<long long>(out.size()) < n)
        out += line.substr(0, static_cast<size_t>(std::min<long long>(line.size(), n - out.size())));
    return out;
}

void notify(const Options &o, const xcb_selection_request_event_t &r, xcb_atom_t property)
{
    xcb_selection_notify_event_t e{};
    e.response_type = XCB_SELECTION_NOTIFY;
    e.time = r.time;
    e.requestor = r.requestor;
    e.selection = r.selection;
    e.target = r.target;
    e.property = property;
    for (int i = 0; i < (o.notifyTwice ? 2 : 1); ++i)
        xcb_send_event(c, 0, r.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&e));
    xcb_flush(c);
}

void put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, int format, const char *data, size_t bytes,
         uint8_t mode = XCB_PROP_MODE_REPLACE)
{
    xcb_change_property(c, mode, w, property, type, static_cast<uint8_t>(format),
                        static_cast<uint32_t>(bytes / static_cast<size_t>(format / 8)), data);
}

// An INCR transfer to one requestor: each deletion of its property asks for the next piece.
void sendInPieces(const Options &o, const xcb_selection_request_event_t &r, xcb_atom_t type)
{
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, r.requestor, XCB_CW_EVENT_MASK, &mask);
    const uint32_t announced = static_cast<uint32_t>(o.announce >= 0 ? o.announce : (long long)o.text.size());
    put(r.requestor, r.property, atom("INCR"), 32, reinterpret_cast<const char *>(&announced), 4);
    notify(o, r, r.property);
    long long sent = 0;
    const std::string endless = digits(o.piece);
    // A piece in two changes may be taken in two reads, each deleting the property:
    // only a deletion after the last change seen asks for the next piece.
    int unseenChanges = 1; // the INCR announcement's
    for (;;) {
        xcb_generic_event_t *e = xcb_wait_for_event(c);
        if (!e)
            std::exit(0);
        const int kind = e->response_type & 0x7f;
        if (kind == XCB_PROPERTY_NOTIFY) {
            auto *p = reinterpret_cast<xcb_property_notify_event_t *>(e);
            const bool ours = p->window == r.requestor && p->atom == r.property;
            if (ours && p->state == XCB_PROPERTY_NEW_VALUE && unseenChanges > 0)
                --unseenChanges;
            if (ours && p->state == XCB_PROPERTY_DELETE && unseenChanges == 0) {
                if (o.vanishAfter >= 0 && sent >= o.vanishAfter)
                    std::exit(0);
                if (o.stallAfter >= 0 && sent >= o.stallAfter) {
                    std::free(e);
                    continue;
                }
                if (o.delayMs)
                    std::this_thread::sleep_for(std::chrono::milliseconds(o.delayMs));
                const char *data = o.forever ? endless.data() : o.text.data() + sent;
                const size_t n =
                    o.forever ? endless.size()
                              : static_cast<size_t>(std::min<long long>(o.piece, o.text.size() - sent));
                if (o.split && n > 1) {
                    const size_t half =
                        n / 2 / static_cast<size_t>(o.format / 8) * static_cast<size_t>(o.format / 8);
                    put(r.requestor, r.property, type, o.format, data, half, XCB_PROP_MODE_APPEND);
                    xcb_flush(c);
                    if (o.splitDelayMs)
                        std::this_thread::sleep_for(std::chrono::milliseconds(o.splitDelayMs));
                    put(r.requestor, r.property, type, o.format, data + half, n - half, XCB_PROP_MODE_APPEND);
                    unseenChanges += 2;
                } else {
                    put(r.requestor, r.property, type, o.format, data, n);
                    ++unseenChanges;
                }
                xcb_flush(c);
                sent += static_cast<long long>(n);
                if (n == 0) {
                    std::free(e);
                    return;
                }
            }
        } else if (kind == XCB_SELECTION_CLEAR) {
            std::exit(0);
        }
        std::free(e);
    }
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    long long size = 60;
    bool hex = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--selection")
            o.selection = next();
        else if (a == "--offer")
            o.offer = split(next());
        else if (a == "--formats")
            o.formats = std::stol(next());
        else if (a == "--size")
            size = std::stoll(next());
        else if (a == "--hex") {
            o.text = fromHex(next());
            hex = true;
        } else if (a == "--piece")
            o.piece = std::stol(next());
        else if (a == "--announce")
            o.announce = std::stoll(next());
        else if (a == "--delay-ms")
            o.delayMs = std::stol(next());
        else if (a == "--split")
            o.split = true;
        else if (a == "--split-delay-ms")
            o.splitDelayMs = std::stol(next());
        else if (a == "--forever")
            o.forever = true;
        else if (a == "--type")
            o.type = next();
        else if (a == "--format")
            o.format = std::stoi(next());
        else if (a == "--notify-twice")
            o.notifyTwice = true;
        else if (a == "--vanish-after")
            o.vanishAfter = std::stoll(next());
        else if (a == "--stall-after")
            o.stallAfter = std::stoll(next());
        else if (a == "--silent")
            o.silent = true;
        else if (a == "--silent-data")
            o.silentData = true;
        else if (a == "--no-property")
            o.noProperty = true;
        else {
            std::fprintf(stderr, "selection_owner: unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (!hex)
        o.text = digits(size);

    int screenNumber = 0;
    c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "selection_owner: no display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&screens);
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);

    // The formats it lists: the made-up ones, interned all at once, then the text ones.
    std::vector<xcb_atom_t> listed;
    {
        std::vector<xcb_intern_atom_cookie_t> cookies;
        cookies.reserve(static_cast<size_t>(o.formats));
        for (long i = 0; i < o.formats; ++i) {
            const std::string name = "application/x-zerkol-test-" + std::to_string(i);
            cookies.push_back(xcb_intern_atom(c, 0, static_cast<uint16_t>(name.size()), name.c_str()));
        }
        for (auto cookie : cookies) {
            xcb_intern_atom_reply_t *r = xcb_intern_atom_reply(c, cookie, nullptr);
            listed.push_back(r ? r->atom : xcb_atom_t{XCB_ATOM_NONE});
            std::free(r);
        }
    }
    std::vector<xcb_atom_t> offered;
    for (const std::string &name : o.offer)
        offered.push_back(atom(name));
    listed.insert(listed.end(), offered.begin(), offered.end());
    const xcb_atom_t targets = atom("TARGETS");
    listed.push_back(targets);

    const xcb_atom_t selection = atom(o.selection);
    xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "selection_owner: could not take the selection\n");
        return 1;
    }
    std::free(owner);
    std::printf("ready\n");
    std::fflush(stdout);

    while (xcb_generic_event_t *e = xcb_wait_for_event(c)) {
        const int kind = e->response_type & 0x7f;
        if (kind == XCB_SELECTION_CLEAR)
            return 0;
        if (kind == XCB_SELECTION_REQUEST && !o.silent) {
            const auto r = *reinterpret_cast<xcb_selection_request_event_t *>(e);
            const xcb_atom_t property = r.property != XCB_ATOM_NONE ? r.property : r.target;
            bool isOffered = false;
            for (xcb_atom_t a : offered)
                isOffered = isOffered || a == r.target;
            if (r.target == targets) {
                put(r.requestor, property, XCB_ATOM_ATOM, 32, reinterpret_cast<const char *>(listed.data()),
                    listed.size() * 4);
                notify(o, r, property);
            } else if (!isOffered) {
                notify(o, r, XCB_ATOM_NONE);
            } else if (!o.silentData) {
                const xcb_atom_t type = o.type.empty() ? r.target : atom(o.type);
                if (o.forever || static_cast<long>(o.text.size()) > o.piece) {
                    xcb_selection_request_event_t request = r;
                    request.property = property;
                    sendInPieces(o, request, type);
                } else {
                    if (!o.noProperty)
                        put(r.requestor, property, type, o.format, o.text.data(), o.text.size());
                    notify(o, r, property);
                }
            }
        }
        std::free(e);
    }
    return 0;
}

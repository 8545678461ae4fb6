// The Wayland reader. The compositor tells only the client with the keyboard what
// the selection is, so the reader speaks on the toolkit's own connection, with a
// data device and an event queue of its own: the toolkit's data device is left
// alone, and its blocking read (the window deaf until the source is done, however
// long that takes, and the whole text held however much comes) is never made for
// another program's text. The source writes into a pipe that is read without
// blocking, a slice at a time, handing over to the work hook meanwhile: at most
// what is kept is read, memory is asked for as the text grows, a source that
// sends nothing for a while has stopped answering, and one whose offer is
// withdrawn before its text is done has gone away.
#include "vcl/ClipboardLinux.h"

#include <QGuiApplication>
#include <QPointer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <qpa/qplatformnativeinterface.h>
#include <strings.h>
#include <unistd.h>
#include <vector>
#include <wayland-client.h>

#include "primary-selection-unstable-v1-client-protocol.h"

#include "vcl/ClipboardBytes.h"

namespace vcl::clipboard::wayland {

namespace {

// The source has this long for its first bytes and between any two; the
// compositor as long for any answer.
constexpr int kAnswerTimeoutMs = 3000;
// Asked only to enable a menu's Paste, the compositor has this long.
constexpr int kOfferTimeoutMs = 500;
// How often a wait hands over to the work hook (the progress window's repaint and Cancel).
constexpr int kSliceMs = 20;
// The types looked at: text is offered among the first by every source that has
// it (and a compositor cuts a client off long before a source's hundred thousandth).
constexpr std::uint32_t kMaxTypes = 1024;
// A pipe this large lets a fast source write while the text is being kept.
constexpr int kPipeBytes = 1 << 20;

const char *const kOutOfMemory = "Out of memory while pasting";

struct Failure {
    String message;
};

// The text types, in the order they are asked for: UTF-8 under the names sources
// give it, then Latin-1 (X's STRING, from X programs), then those whose encoding
// is whatever the source likes, most often UTF-8.
struct TextType {
    const char *name;
    Encoding encoding;
};
constexpr TextType kTextTypes[] = {{"text/plain;charset=utf-8", Encoding::Utf8},
                                   {"UTF8_STRING", Encoding::Utf8},
                                   {"STRING", Encoding::Latin1},
                                   {"TEXT", Encoding::Either},
                                   {"text/plain", Encoding::Either}};
constexpr int kTextTypeCount = static_cast<int>(std::size(kTextTypes));

// What an offer said of itself: which of the text types it has (as the
// source spelled them: a charset's case is the source's), and how many types it
// named in all.
struct OfferTypes {
    std::uint32_t named = 0;
    String spelled[kTextTypeCount];
    bool has(int i) const { return !spelled[i].empty(); }
};

// An offer of either selection: the clipboard's (wl_data_offer) or the primary
// selection's (zwp_primary_selection_offer_v1), alike but for their names.
using OfferProxy = wl_proxy;

OfferTypes *typesOf(OfferProxy *offer)
{
    return static_cast<OfferTypes *>(wl_proxy_get_user_data(offer));
}

bool sameType(const char *a, const char *b)
{
    return strcasecmp(a, b) == 0;
}

void named(OfferProxy *offer, const char *type)
{
    OfferTypes *types = typesOf(offer);
    if (!types || ++types->named > kMaxTypes)
        return;
    for (int i = 0; i < kTextTypeCount; ++i) {
        if (types->spelled[i].empty() && sameType(type, kTextTypes[i].name))
            types->spelled[i] = type;
    }
}

void offerActions(void *, wl_data_offer *, std::uint32_t) {}
const wl_data_offer_listener kDataOfferListener = {[](void *, wl_data_offer *offer, const char *type) {
                                                       named(reinterpret_cast<OfferProxy *>(offer), type);
                                                   },
                                                   offerActions, offerActions};
const zwp_primary_selection_offer_v1_listener kPrimaryOfferListener = {
    [](void *, zwp_primary_selection_offer_v1 *offer, const char *type) {
        named(reinterpret_cast<OfferProxy *>(offer), type);
    }};

// One selection as the compositor tells it: the offers it introduced, the one it
// named the selection last, and how often that changed.
struct Selection {
    explicit Selection(bool isPrimary) : primary(isPrimary) {}

    bool primary;
    std::vector<OfferProxy *> introduced;
    OfferProxy *current = nullptr;
    unsigned generation = 0;

    void listen(OfferProxy *offer)
    {
        if (primary)
            zwp_primary_selection_offer_v1_add_listener(
                reinterpret_cast<zwp_primary_selection_offer_v1 *>(offer), &kPrimaryOfferListener,
                new OfferTypes);
        else
            wl_data_offer_add_listener(reinterpret_cast<wl_data_offer *>(offer), &kDataOfferListener,
                                       new OfferTypes);
        introduced.push_back(offer);
    }
    void forget(OfferProxy *offer)
    {
        if (!offer)
            return;
        delete typesOf(offer);
        if (primary)
            zwp_primary_selection_offer_v1_destroy(reinterpret_cast<zwp_primary_selection_offer_v1 *>(offer));
        else
            wl_data_offer_destroy(reinterpret_cast<wl_data_offer *>(offer));
    }
    void drop(OfferProxy *offer)
    {
        if (!offer)
            return;
        introduced.erase(std::remove(introduced.begin(), introduced.end(), offer), introduced.end());
        forget(offer);
    }
    void select(OfferProxy *offer)
    {
        for (OfferProxy *other : introduced) {
            if (other != offer)
                forget(other);
        }
        introduced.clear();
        if (current != offer)
            forget(current);
        current = offer;
        ++generation;
    }
    void clear()
    {
        for (OfferProxy *offer : introduced)
            forget(offer);
        introduced.clear();
        forget(current);
        current = nullptr;
    }
    void receive(OfferProxy *offer, const char *type, int fd) const
    {
        if (primary)
            zwp_primary_selection_offer_v1_receive(reinterpret_cast<zwp_primary_selection_offer_v1 *>(offer),
                                                   type, fd);
        else
            wl_data_offer_receive(reinterpret_cast<wl_data_offer *>(offer), type, fd);
    }
};

// The layer's own part of the toolkit's connection: an event queue of its own,
// and the compositor's clipboard managers and seat, bound when first needed and
// gone with the application (before the toolkit's connection is).
class Device final : public QObject {
public:
    // None where the toolkit is not on Wayland or the compositor has no clipboard.
    static Device *instance()
    {
        static QPointer<Device> device;
        static bool tried = false;
        if (!device && !tried) {
            tried = true;
            auto *native = QGuiApplication::platformNativeInterface();
            auto *display =
                native ? static_cast<wl_display *>(native->nativeResourceForIntegration("wl_display"))
                       : nullptr;
            if (display) {
                auto made = std::make_unique<Device>(display);
                if (made->ok())
                    device = made.release();
            }
        }
        return device;
    }

    explicit Device(wl_display *display) : QObject(qApp), display_(display)
    {
        queue_ = wl_display_create_queue(display_);
        wrapped_ = static_cast<wl_display *>(wl_proxy_create_wrapper(display_));
        if (!queue_ || !wrapped_)
            return;
        wl_proxy_set_queue(reinterpret_cast<wl_proxy *>(wrapped_), queue_);
        registry_ = wl_display_get_registry(wrapped_);
        static const wl_registry_listener registryListener = {
            [](void *data, wl_registry *registry, std::uint32_t name, const char *interface,
               std::uint32_t version) {
                auto *self = static_cast<Device *>(data);
                if (!self->manager_ && std::strcmp(interface, wl_data_device_manager_interface.name) == 0) {
                    self->managerVersion_ = std::min<std::uint32_t>(version, 3);
                    self->manager_ = static_cast<wl_data_device_manager *>(wl_registry_bind(
                        registry, name, &wl_data_device_manager_interface, self->managerVersion_));
                } else if (!self->primaryManager_ &&
                           std::strcmp(interface, zwp_primary_selection_device_manager_v1_interface.name) ==
                               0) {
                    self->primaryManager_ =
                        static_cast<zwp_primary_selection_device_manager_v1 *>(wl_registry_bind(
                            registry, name, &zwp_primary_selection_device_manager_v1_interface, 1));
                } else if (!self->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
                    self->seat_ =
                        static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
                }
            },
            [](void *, wl_registry *, std::uint32_t) {}};
        wl_registry_add_listener(registry_, &registryListener, this);
        try {
            sync(kAnswerTimeoutMs);
        } catch (const Failure &) {
            return;
        }
        ok_ = manager_ && seat_;
    }

    ~Device() override
    {
        if (primaryManager_)
            zwp_primary_selection_device_manager_v1_destroy(primaryManager_);
        if (manager_)
            wl_data_device_manager_destroy(manager_);
        if (seat_)
            wl_seat_destroy(seat_);
        if (registry_)
            wl_registry_destroy(registry_);
        if (wrapped_)
            wl_proxy_wrapper_destroy(wrapped_);
        if (queue_)
            wl_event_queue_destroy(queue_);
    }

    bool ok() const { return ok_; }
    bool hasPrimary() const { return primaryManager_ != nullptr; }

    // Whatever the compositor said before now has been heard. Failure when it
    // does not answer in `timeoutMs`; inside a paste, the work hook has its turns
    // meanwhile.
    void sync(int timeoutMs, bool pasting = false)
    {
        bool done = false;
        wl_callback *callback = wl_display_sync(wrapped_);
        static const wl_callback_listener listener = {
            [](void *data, wl_callback *, std::uint32_t) { *static_cast<bool *>(data) = true; }};
        wl_callback_add_listener(callback, &listener, &done);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        try {
            while (!done) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0)
                    throw Failure{"The compositor did not answer"};
                wait(-1, static_cast<int>(std::min<Int64>(left.count(), kSliceMs)));
                if (pasting && !done)
                    vcl::workCheck(0, -1);
            }
        } catch (...) {
            wl_callback_destroy(callback);
            throw;
        }
        wl_callback_destroy(callback);
    }

    // Waits up to `ms` for the pipe `fd` to have something (or for the compositor
    // alone, where `fd` is -1), hearing what the compositor says meanwhile.
    void wait(int fd, int ms)
    {
        while (wl_display_prepare_read_queue(display_, queue_) != 0) {
            if (wl_display_dispatch_queue_pending(display_, queue_) < 0)
                broken();
        }
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            broken();
        }
        pollfd fds[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = poll(fds, fd >= 0 ? 2 : 1, ms);
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            if (wl_display_read_events(display_) < 0)
                broken();
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_queue_pending(display_, queue_) < 0)
            broken();
    }

    wl_data_device_manager *manager() const { return manager_; }
    std::uint32_t managerVersion() const { return managerVersion_; }
    zwp_primary_selection_device_manager_v1 *primaryManager() const { return primaryManager_; }
    wl_seat *seat() const { return seat_; }

private:
    [[noreturn]] void broken() { throw Failure{"The connection to the compositor broke during the paste"}; }

    wl_display *display_;
    wl_event_queue *queue_ = nullptr;
    wl_display *wrapped_ = nullptr; // the display, its requests' answers on queue_
    wl_registry *registry_ = nullptr;
    wl_data_device_manager *manager_ = nullptr;
    std::uint32_t managerVersion_ = 1;
    zwp_primary_selection_device_manager_v1 *primaryManager_ = nullptr;
    wl_seat *seat_ = nullptr;
    bool ok_ = false;
};

// A data device of the layer's own, for one selection, made for one paste or one
// question and gone after it. The compositor tells a device made while the
// program has the keyboard what the selection is. One kept between pastes would
// have every copy anywhere sent to the program twice, each offered type an event
// (its own device's and the toolkit's), and a compositor cuts a client off once
// its socket is full.
class Watch {
public:
    Watch(Device &device, QClipboard::Mode mode) : selection_(mode == QClipboard::Selection)
    {
        if (selection_.primary) {
            primary_ =
                zwp_primary_selection_device_manager_v1_get_device(device.primaryManager(), device.seat());
            static const zwp_primary_selection_device_v1_listener listener = {
                [](void *data, zwp_primary_selection_device_v1 *, zwp_primary_selection_offer_v1 *offer) {
                    static_cast<Selection *>(data)->listen(reinterpret_cast<OfferProxy *>(offer));
                },
                [](void *data, zwp_primary_selection_device_v1 *, zwp_primary_selection_offer_v1 *offer) {
                    static_cast<Selection *>(data)->select(reinterpret_cast<OfferProxy *>(offer));
                }};
            zwp_primary_selection_device_v1_add_listener(primary_, &listener, &selection_);
        } else {
            release_ = device.managerVersion() >= 2;
            clipboard_ = wl_data_device_manager_get_data_device(device.manager(), device.seat());
            static const wl_data_device_listener listener = {
                [](void *data, wl_data_device *, wl_data_offer *offer) {
                    static_cast<Selection *>(data)->listen(reinterpret_cast<OfferProxy *>(offer));
                },
                // Dragging is the toolkit's: an offer dragged in is dropped at once.
                [](void *data, wl_data_device *, std::uint32_t, wl_surface *, wl_fixed_t, wl_fixed_t,
                   wl_data_offer *offer) {
                    static_cast<Selection *>(data)->drop(reinterpret_cast<OfferProxy *>(offer));
                },
                [](void *, wl_data_device *) {},
                [](void *, wl_data_device *, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
                [](void *, wl_data_device *) {},
                [](void *data, wl_data_device *, wl_data_offer *offer) {
                    static_cast<Selection *>(data)->select(reinterpret_cast<OfferProxy *>(offer));
                }};
            wl_data_device_add_listener(clipboard_, &listener, &selection_);
        }
    }
    ~Watch()
    {
        selection_.clear();
        if (primary_)
            zwp_primary_selection_device_v1_destroy(primary_);
        if (clipboard_) {
            if (release_)
                wl_data_device_release(clipboard_);
            else
                wl_data_device_destroy(clipboard_);
        }
    }
    Watch(const Watch &) = delete;
    Watch &operator=(const Watch &) = delete;

    Selection &selection() { return selection_; }
    // Whether the compositor said what the selection is (an empty one too).
    bool told() const { return selection_.generation > 0; }

private:
    Selection selection_;
    wl_data_device *clipboard_ = nullptr;
    zwp_primary_selection_device_v1 *primary_ = nullptr;
    bool release_ = false;
};

// The compositor's clipboard for `mode`: none where the layer cannot read it.
Device *deviceFor(QClipboard::Mode mode)
{
    if (mode != QClipboard::Clipboard && mode != QClipboard::Selection)
        return nullptr;
    Device *device = Device::instance();
    if (!device || (mode == QClipboard::Selection && !device->hasPrimary()))
        return nullptr;
    return device;
}

// The first text type the offer has, by kTextTypes' order; -1 when none.
int textTypeOf(OfferProxy *offer)
{
    const OfferTypes *types = offer ? typesOf(offer) : nullptr;
    if (!types)
        return -1;
    for (int i = 0; i < kTextTypeCount; ++i) {
        if (types->has(i))
            return i;
    }
    return -1;
}

// A pipe's read end, closed when done.
class Pipe {
public:
    Pipe()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            throw Failure{std::string("The paste could not be started: ") + std::strerror(errno)};
        read_ = fds[0];
        write_ = fds[1];
        fcntl(read_, F_SETFL, fcntl(read_, F_GETFL) | O_NONBLOCK);
        fcntl(read_, F_SETPIPE_SZ, kPipeBytes);
    }
    ~Pipe()
    {
        closeWriteEnd();
        close(read_);
    }
    Pipe(const Pipe &) = delete;
    Pipe &operator=(const Pipe &) = delete;

    int readEnd() const { return read_; }
    int writeEnd() const { return write_; }
    // Once the request holding it is sent: the source's copy is then the only one,
    // and the end of the text is the source closing it.
    void closeWriteEnd()
    {
        if (write_ >= 0)
            close(write_);
        write_ = -1;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

Reading receive(Device &device, Selection &selection, const TextType &type, const String &spelled, Int64 keep,
                bool cut)
{
    Pipe pipe;
    selection.receive(selection.current, spelled.c_str(), pipe.writeEnd());
    // The request holds its own copy of the pipe once made; it is sent with the next wait.
    pipe.closeWriteEnd();
    const unsigned generation = selection.generation;

    Reading out;
    Int64 received = 0;
    bool tooLarge = false;
    char chunk[64 * 1024];
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
    for (;;) {
        // Never more than one byte past what is kept: that byte says whether there is more.
        const Int64 wanted = std::min<Int64>(sizeof chunk, keep + 1 - received);
        const ssize_t n = read(pipe.readEnd(), chunk, static_cast<size_t>(std::max<Int64>(wanted, 1)));
        if (n > 0) {
            const Int64 room = keep - received;
            received += n;
            const Int64 kept = std::min<Int64>(n, room);
            if (kept > 0) {
                if (!growFor(out.utf8, kept))
                    throw Failure{kOutOfMemory};
                out.utf8.append(chunk, static_cast<size_t>(kept));
            }
            if (received > keep) {
                if (cut)
                    out.cut = true;
                else
                    tooLarge = true;
                break;
            }
            deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs);
            vcl::workCheck(received, -1);
            continue;
        }
        if (n == 0)
            break; // the source is done
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            throw Failure{std::string("The paste could not be read: ") + std::strerror(errno)};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            throw Failure{received ? "The program holding the clipboard stopped answering during the paste"
                                   : "The program holding the clipboard did not answer"};
        device.wait(pipe.readEnd(), static_cast<int>(std::min<Int64>(left.count(), kSliceMs)));
        // Another program's copy takes the selection from the source, which may go
        // on sending; an empty selection is the source gone.
        if (selection.generation != generation && !selection.current)
            throw Failure{"The program holding the clipboard went away during the paste"};
        vcl::workCheck(received, -1);
    }
    if (tooLarge) {
        out = {};
        out.status = Reading::TooLarge;
        out.size = keep;
        out.stopped = true;
        return out;
    }
    out.size = received;
    out.encoding = type.encoding; // made UTF-8 by the paste, as a command can
    out.status = Reading::Read;
    return out;
}

Reading failed(const Failure &failure)
{
    Reading out;
    out.status = Reading::Failed;
    out.error = failure.message;
    return out;
}

} // namespace

Reading readText(QClipboard::Mode mode, Int64 keep, bool cut)
{
    Device *device = deviceFor(mode);
    if (!device)
        return {};
    try {
        Watch watch(*device, mode);
        device->sync(kAnswerTimeoutMs, true);
        // A compositor that tells a new device nothing leaves it to the toolkit.
        if (!watch.told())
            return {};
        Selection &selection = watch.selection();
        OfferProxy *offer = selection.current;
        const int type = textTypeOf(offer);
        if (type >= 0)
            return receive(*device, selection, kTextTypes[type], typesOf(offer)->spelled[type], keep, cut);
        // A source that names more types than are looked at is asked for UTF-8
        // text anyway, as the types it has.
        if (offer && typesOf(offer)->named > kMaxTypes)
            return receive(*device, selection, kTextTypes[0], kTextTypes[0].name, keep, cut);
        Reading out;
        out.status = Reading::NoText;
        return out;
    } catch (const Failure &failure) {
        return failed(failure);
    }
}

Offer offersText(QClipboard::Mode mode)
{
    Device *device = deviceFor(mode);
    if (!device)
        return Offer::Unknown;
    Watch watch(*device, mode);
    try {
        device->sync(kOfferTimeoutMs);
    } catch (const Failure &) {
        return Offer::Text; // a compositor that does not say in time may have it
    }
    if (!watch.told())
        return Offer::Unknown;
    OfferProxy *offer = watch.selection().current;
    if (!offer)
        return Offer::NoText;
    if (textTypeOf(offer) >= 0)
        return Offer::Text;
    // A source that names more types than are looked at may have text among the rest.
    return typesOf(offer)->named > kMaxTypes ? Offer::Text : Offer::NoText;
}

} // namespace vcl::clipboard::wayland

/*
 * Freezes the desktop by reading the X server over an XCB connection of its own. grabX11Screens
 * takes one picture of the union of the screens' places, cuts it per screen and lists the mapped
 * top-level window frames, topmost first. Replies are held in ReplyPtr, which frees them with
 * free. holdX11Input and releaseX11Input instead use Qt's own connection to grab and release
 * keyboard and pointer for one of the editor's windows. A grab that holds only one of the two
 * devices is undone.
 */
#include "desktop/x11_screens.h"

#include "core/editor_error.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace {

// XCB replies are allocated with malloc, so this deleter lets ReplyPtr free each reply when it
// leaves scope.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

// A private connection to the display in DISPLAY. xcb_connect returns a connection object even
// when it fails, so ok() must be checked before use, and the destructor disconnects it either way.
// Copying is deleted so that it is disconnected only once.
class Connection {
public:
    Connection() : connection_(xcb_connect(nullptr, nullptr)) {}
    ~Connection() { xcb_disconnect(connection_); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* get() const { return connection_; }
    // The first screen in the setup's list; the screen number xcb_connect could report is not
    // asked for.
    xcb_screen_t* screen() const {
        return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    }

    // only_if_exists is 1, so a name the server has never interned gives XCB_ATOM_NONE instead of
    // creating an atom, and cardinals then reads nothing.
    xcb_atom_t atom(const char* name) const {
        ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 1, uint16_t(std::strlen(name)), name),
            nullptr));
        return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    }

private:
    xcb_connection_t* connection_;
};

// The bits per pixel the server uses for `depth`; 0 when it lists none.
int bitsPerPixel(const xcb_setup_t* setup, uint8_t depth) {
    // The first pixmap format listed with that depth wins.
    for (xcb_format_iterator_t format = xcb_setup_pixmap_formats_iterator(setup); format.rem;
         xcb_format_next(&format)) {
        if (format.data->depth == depth) {
            return format.data->bits_per_pixel;
        }
    }
    return 0;
}

// The root window's pixels in `area`. The reply's own memory becomes the
// picture's, so a full screen is not copied again.
QImage grabArea(const Connection& connection, xcb_window_t root, QRect area) {
    xcb_generic_error_t* error = nullptr;
    // Z_PIXMAP gives packed pixels row after row, and the plane mask of all ones asks for every
    // plane.
    xcb_get_image_reply_t* reply = xcb_get_image_reply(
        connection.get(),
        xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, int16_t(area.x()),
                      int16_t(area.y()), uint16_t(area.width()), uint16_t(area.height()),
                      ~uint32_t(0)),
        &error);
    // XCB hands back an error struct that must be freed; code 0 means no error struct came.
    if (!reply) {
        const int code = error ? error->error_code : 0;
        std::free(error);
        throw EditorError(
            QStringLiteral("the X server refused the screen's picture (error %1)").arg(code));
    }
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    const int bits = bitsPerPixel(setup, reply->depth);
    const int length = xcb_get_image_data_length(reply);
    // The stride assumes 32-bit pixels and no row padding: a 1920-wide area needs 7680 bytes a
    // row, so a 1920×1080 reply must hold at least 8,294,400 bytes.
    const qsizetype rowBytes = qsizetype(area.width()) * 4;
    // Only depth 24 or 32 packed in 32 bits, least significant byte first, with enough data, can
    // be wrapped by QImage as it stands.
    if ((reply->depth != 24 && reply->depth != 32) || bits != 32 ||
        setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || length < rowBytes * area.height()) {
        std::free(reply);
        throw EditorError(QStringLiteral("the X server's pixel format (depth %1) is not supported")
                              .arg(int(reply->depth)));
    }
    // 32-bit little-endian pixels with the red, green and blue masks of
    // every TrueColor visual in use: QImage's RGB32, padding byte ignored.
    return QImage(
        xcb_get_image_data(reply), area.width(), area.height(), rowBytes, QImage::Format_RGB32,
        [](void* data) { std::free(data); }, reply);
}

// A window property of 32-bit values; empty when missing.
std::vector<uint32_t> cardinals(const Connection& connection, xcb_window_t window,
                                xcb_atom_t property, xcb_atom_t type) {
    // A missing atom means the property cannot exist, so no request is sent.
    if (property == XCB_ATOM_NONE) {
        return {};
    }
    // Reads from offset 0 up to 1<<16 four-byte units without deleting the property.
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection.get(), xcb_get_property(connection.get(), 0, window, property, type, 0, 1 << 16),
        nullptr));
    if (!reply || reply->format != 32) {
        return {};
    }
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The value length is in bytes, so 16 bytes give four values.
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

// The frame of a client window on the root: its own area where it sits,
// widened by the decorations the window manager declares for it.
std::optional<QRect> clientFrame(const Connection& connection, xcb_window_t root,
                                 xcb_window_t client, xcb_atom_t frameExtents) {
    // All three requests go out before any reply is awaited, so the answers cost one round trip
    // instead of three.
    const auto attributesCookie = xcb_get_window_attributes(connection.get(), client);
    const auto geometryCookie = xcb_get_geometry(connection.get(), client);
    // Translating the client's (0,0) into root coordinates gives its place even when it is
    // reparented into a frame, where its own geometry is relative to that parent.
    const auto placeCookie = xcb_translate_coordinates(connection.get(), client, root, 0, 0);
    ReplyPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection.get(), attributesCookie, nullptr));
    ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection.get(), geometryCookie, nullptr));
    ReplyPtr<xcb_translate_coordinates_reply_t> place(
        xcb_translate_coordinates_reply(connection.get(), placeCookie, nullptr));
    // A window that is unmapped, or gone before any reply came, is left out.
    if (!attributes || !geometry || !place || attributes->map_state != XCB_MAP_STATE_VIEWABLE) {
        return std::nullopt;
    }
    QRect frame(place->dst_x, place->dst_y, geometry->width, geometry->height);
    const std::vector<uint32_t> extents =
        cardinals(connection, client, frameExtents, XCB_ATOM_CARDINAL);
    // With extents 1,1,30,1, a client at (100,100) sized 800×600 becomes a frame at (99,70) sized
    // 802×631.
    if (extents.size() == 4) {
        // left, right, top, bottom
        frame.adjust(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
    }
    return frame;
}

// Top-level windows, topmost first: the window manager's stacking list of
// its clients when it keeps one, else the root's mapped children (frames,
// or the windows themselves without a window manager).
std::vector<QRect> windowFrames(const Connection& connection, xcb_window_t root) {
    std::vector<QRect> frames;
    // _NET_CLIENT_LIST_STACKING lists clients from bottom to top, so it is walked in reverse to
    // put the topmost first.
    const std::vector<uint32_t> stacking =
        cardinals(connection, root, connection.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW);
    if (!stacking.empty()) {
        // Looked up once for every client; when it is NONE, frames stay unwidened.
        const xcb_atom_t extents = connection.atom("_NET_FRAME_EXTENTS");
        for (auto client = stacking.rbegin(); client != stacking.rend(); ++client) {
            if (const std::optional<QRect> frame =
                    clientFrame(connection, root, *client, extents)) {
                frames.push_back(*frame);
            }
        }
        return frames;
    }
    ReplyPtr<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection.get(), xcb_query_tree(connection.get(), root), nullptr));
    if (!tree) {
        return frames;
    }
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The tree's children also come from bottom to top, hence the loop from the last.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        ReplyPtr<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            connection.get(), xcb_get_window_attributes(connection.get(), children[i]), nullptr));
        // InputOnly windows show no pixels, so they are skipped along with unmapped ones.
        if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) {
            continue;
        }
        ReplyPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(
            connection.get(), xcb_get_geometry(connection.get(), children[i]), nullptr));
        if (geometry) {
            // x and y are the outer corner, and the border lies outside width and height on both
            // sides, so each size grows by twice the border.
            const int border = geometry->border_width;
            frames.emplace_back(geometry->x, geometry->y, geometry->width + 2 * border,
                                geometry->height + 2 * border);
        }
    }
    return frames;
}

} // namespace

// Gives nullopt when there is no DISPLAY or no connection; a refused or unsupported picture throws
// EditorError from grabArea.
std::optional<FrozenScreens> grabX11Screens() {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        return std::nullopt;
    }
    const Connection connection;
    if (!connection.ok()) {
        return std::nullopt;
    }
    xcb_screen_t* screen = connection.screen();
    // The root window's size, which spans every monitor.
    const QSize desktop(screen->width_in_pixels, screen->height_in_pixels);
    // The picture first: it is what the user saw when they asked.
    FrozenScreens frozen;
    std::vector<ScreenPlace> places = screenPlaces(desktop);
    // When no monitor places are known, the whole root stands for one unnamed screen.
    if (places.empty()) {
        places.push_back({QString(), QRect(QPoint(0, 0), desktop)});
    }
    // One picture of the whole desktop, shared by the screens: one request
    // instead of one per monitor, and no copy for a single monitor.
    QRect all;
    // Monitors at (0,0) sized 1920×1080 and at (1920,0) sized 2560×1440 unite to (0,0) sized
    // 4480×1440, the area grabbed once.
    for (const ScreenPlace& place : places) {
        all |= place.geometry;
    }
    const QImage whole = grabArea(connection, screen->root, all);
    for (const ScreenPlace& place : places) {
        FrozenScreen shown{place.name, place.geometry, {}};
        // A screen that is the whole union shares the picture's buffer instead of copying it.
        if (place.geometry == all) {
            shown.picture = whole;
        } else {
            // Places are in root coordinates, and shifting them by the union's top-left maps them
            // into the picture; in the example above the second screen is cut from x 1920.
            shown.picture = whole.copy(place.geometry.translated(-all.topLeft()));
        }
        frozen.screens.push_back(std::move(shown));
    }
    // The frames are in root coordinates, the same as the screens' geometry.
    frozen.windows = windowFrames(connection, screen->root);
    return frozen;
}

namespace {

// Qt's own connection: a grab belongs to the connection that made it, and the editor's windows and
// events live on Qt's. The result is null off X11 or before the application exists.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// Words for the failing grab's status; any other status is given by number.
QString grabStatusText(uint8_t status) {
    switch (status) {
    case XCB_GRAB_STATUS_ALREADY_GRABBED:
        return QStringLiteral("another program holds it");
    case XCB_GRAB_STATUS_INVALID_TIME:
        return QStringLiteral("invalid time");
    case XCB_GRAB_STATUS_NOT_VIEWABLE:
        return QStringLiteral("the window is not on the screen yet");
    case XCB_GRAB_STATUS_FROZEN:
        return QStringLiteral("it is frozen by another grab");
    default:
        return QStringLiteral("status %1").arg(int(status));
    }
}

} // namespace

// Gives nullopt when both grabs hold; otherwise it releases whichever grab did hold and gives the
// reason, naming the keyboard when both failed.
std::optional<QString> holdX11Input(quintptr window) {
    xcb_connection_t* connection = qtConnection();
    if (!connection) {
        return QStringLiteral("not on X11");
    }
    const auto target = xcb_window_t(window);
    // Keys come to the window itself; pointer events to whichever of the
    // process's windows is under the pointer (one per monitor).
    const auto keyboardCookie = xcb_grab_keyboard(connection, 0, target, XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    const uint16_t pointerEvents = XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                   XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_ENTER_WINDOW |
                                   XCB_EVENT_MASK_LEAVE_WINDOW;
    // owner_events is 1 here but 0 for the keyboard, which is why pointer events reach whichever
    // window of the process lies under the pointer.
    const auto pointerCookie =
        xcb_grab_pointer(connection, 1, target, pointerEvents, XCB_GRAB_MODE_ASYNC,
                         XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    // Both grab requests were sent before either reply is read, so they share one round trip.
    ReplyPtr<xcb_grab_keyboard_reply_t> keyboard(
        xcb_grab_keyboard_reply(connection, keyboardCookie, nullptr));
    ReplyPtr<xcb_grab_pointer_reply_t> pointer(
        xcb_grab_pointer_reply(connection, pointerCookie, nullptr));
    const bool keyboardHeld = keyboard && keyboard->status == XCB_GRAB_STATUS_SUCCESS;
    const bool pointerHeld = pointer && pointer->status == XCB_GRAB_STATUS_SUCCESS;
    // Only both devices together are kept; a half-held grab is released below.
    if (keyboardHeld && pointerHeld) {
        return std::nullopt;
    }
    if (keyboardHeld) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
    }
    if (pointerHeld) {
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    }
    // Ungrabs have no reply to push them out, so the flush sends them now.
    xcb_flush(connection);
    if (!keyboardHeld) {
        return QStringLiteral("keyboard: ") +
               (keyboard ? grabStatusText(keyboard->status) : QStringLiteral("no answer"));
    }
    return QStringLiteral("pointer: ") +
           (pointer ? grabStatusText(pointer->status) : QStringLiteral("no answer"));
}

// Releases both devices whether or not they are held; X ignores an ungrab by a client that holds
// no grab.
void releaseX11Input() {
    if (xcb_connection_t* connection = qtConnection()) {
        xcb_ungrab_keyboard(connection, XCB_CURRENT_TIME);
        xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
        xcb_flush(connection);
    }
}

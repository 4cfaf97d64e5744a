#include "editor/layout_key.h"

#include <QChar>
#include <QGuiApplication>
#include <QKeyEvent>

#if QT_CONFIG(xcb)
#include <memory>
#include <xkbcommon/xkbcommon-x11.h>
#endif

#if QT_CONFIG(xcb)
namespace {

struct ContextDeleter {
    void operator()(xkb_context* context) const { xkb_context_unref(context); }
};
struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};

// The group (layout) bits of an X core key state.
constexpr unsigned coreStateGroupShift = 13;
constexpr unsigned coreStateGroupMask = 0x3;

} // namespace
#endif

std::optional<int> unshiftedKey(const QKeyEvent& event) {
#if QT_CONFIG(xcb)
    const xkb_keycode_t keycode = event.nativeScanCode();
    // Not qGuiApp: it casts whatever application there is, and a program
    // without a GUI has only a QCoreApplication.
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (keycode == 0 || !x11 || !x11->connection()) {
        return std::nullopt;
    }
    xcb_connection_t* connection = x11->connection();
    if (!xkb_x11_setup_xkb_extension(
            connection, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        return std::nullopt;
    }
    static const std::unique_ptr<xkb_context, ContextDeleter> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!context) {
        return std::nullopt;
    }
    // Read afresh each time: layouts can be changed while the editor runs,
    // and this is asked only for a few shortcut keys.
    const std::unique_ptr<xkb_keymap, KeymapDeleter> keymap(xkb_x11_keymap_new_from_device(
        context.get(), connection, xkb_x11_get_core_keyboard_device_id(connection),
        XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!keymap) {
        return std::nullopt;
    }
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap.get(), keycode);
    if (layouts == 0) {
        return std::nullopt;
    }
    xkb_layout_index_t layout =
        (event.nativeModifiers() >> coreStateGroupShift) & coreStateGroupMask;
    if (layout >= layouts) {
        layout = 0;
    }
    const xkb_keysym_t* symbols = nullptr;
    const int count = xkb_keymap_key_get_syms_by_level(keymap.get(), keycode, layout, 0, &symbols);
    if (count < 1) {
        return std::nullopt;
    }
    const std::uint32_t character = xkb_keysym_to_utf32(symbols[0]);
    if (character < 0x20 || character > 0xFFFF) {
        return std::nullopt;
    }
    // Qt names a character key by the upper-case form of its character.
    return int(QChar(char16_t(character)).toUpper().unicode());
#else
    Q_UNUSED(event);
    return std::nullopt;
#endif
}

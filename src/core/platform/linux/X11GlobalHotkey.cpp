/*
 * Holds a system-wide Super+Return key through passive grabs on the root window. Registration
 * looks up the key code and modifier bits in the current keyboard map, grabs the key once per
 * lock-key combination, and only then installs a native event filter. The filter recognises the
 * grabbed key among Qt's xcb events and queues the callback. The key code and masks found at
 * registration are shared by the grabs, the filter and the release, so they must stay unchanged
 * while the key is held.
 */
#include "platform/GlobalHotkey.h"
#include "platform/linux/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QPointer>

#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace platform {

namespace {

constexpr xcb_keysym_t keysymReturn = 0xff0d;
constexpr xcb_keysym_t keysymSuperL = 0xffeb;
constexpr xcb_keysym_t keysymNumLock = 0xff7f;

class NullGlobalHotkey final : public GlobalHotkey {
public:
    bool registerSuperReturn(std::function<void()>) override { return false; }
    void unregister() override {}
};

class X11GlobalHotkey final : public GlobalHotkey, public QAbstractNativeEventFilter {
public:
    explicit X11GlobalHotkey(xcb_connection_t* c) : m_c(c), m_root(x11::rootWindow(c)) {}
    ~X11GlobalHotkey() override { unregister(); }

    bool registerSuperReturn(std::function<void()> pressed) override {
        // Releases an earlier registration while the old key code and masks are still stored,
        // because ungrab() needs exactly those values. If the new registration then fails, the
        // earlier one is already gone.
        unregister();
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(m_c);
        if (!symbols) return false;
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysymReturn);
        m_keycode = codes ? codes[0] : XCB_NO_SYMBOL;
        std::free(codes);
        m_superMask = modifierMask(symbols, keysymSuperL, XCB_MOD_MASK_4);
        m_numLockMask = modifierMask(symbols, keysymNumLock, XCB_MOD_MASK_2);
        xcb_key_symbols_free(symbols);
        if (m_keycode == XCB_NO_SYMBOL) return false;

        // The key must fire whatever the state of Caps Lock and Num Lock.
        const uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, m_numLockMask,
                                     uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)};
        std::vector<xcb_void_cookie_t> cookies;
        // All four requests are sent before the first check, so the server can work on them
        // together instead of one round trip at a time.
        for (const uint16_t extra : variants) {
            cookies.push_back(xcb_grab_key_checked(m_c, 1, m_root, uint16_t(m_superMask | extra), m_keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        bool refused = false;
        for (const xcb_void_cookie_t cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(m_c, cookie)) {
                refused = true;
                std::free(error);
            }
        }
        // It is all or nothing: one combination taken by another client fails the registration.
        // The combinations that were granted must be released here, since unregister() does
        // nothing until m_registered is set. Ungrabbing does not touch the grabs of other clients.
        if (refused) {
            ungrab();
            return false;
        }
        m_pressed = std::move(pressed);
        m_registered = true;
        QCoreApplication::instance()->installNativeEventFilter(this);
        return true;
    }

    void unregister() override {
        if (!m_registered) return;
        // After the application has gone, so has its X connection.
        auto* app = QCoreApplication::instance();
        if (app) {
            app->removeNativeEventFilter(this);
            ungrab();
        }
        m_registered = false;
        m_pressed = nullptr;
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks events sent by another client with SendEvent; it is masked off to
        // leave the bare event type.
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
        const auto* key = static_cast<const xcb_key_press_event_t*>(message);
        if (key->event != m_root || key->detail != m_keycode) return false;
        // Caps Lock and Num Lock are left out on purpose, while additional Shift, Control or Alt
        // must not match. With Super on 0x40 the mask is 0x4d: Super with Caps Lock, 0x42, reduces
        // to 0x40 and matches, but Super with Shift, 0x41, does not.
        const uint16_t relevant = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | m_superMask;
        if ((key->state & relevant) != m_superMask) return false;
        if (type == XCB_KEY_PRESS && m_pressed) {
            // Handled after this event, on the main thread, as a hot key should be.
            QMetaObject::invokeMethod(m_context.get(), m_pressed, Qt::QueuedConnection);
        }
        // The release is swallowed as well as the press, so Qt does not see half of a key stroke.
        return true;
    }

private:
    // The modifier bit the keyboard map gives the key, or the usual one.
    uint16_t modifierMask(xcb_key_symbols_t* symbols, xcb_keysym_t keysym, uint16_t fallback) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
        if (!codes) return fallback;
        uint16_t mask = 0;
        if (xcb_get_modifier_mapping_reply_t* mapping =
                xcb_get_modifier_mapping_reply(m_c, xcb_get_modifier_mapping(m_c), nullptr)) {
            const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(mapping);
            const int perModifier = mapping->keycodes_per_modifier;
            // The map is a table of eight rows, Shift, Lock, Control and Mod1 to Mod5, with
            // perModifier key codes in each; zero marks an unused slot. The first row holding one
            // of the key's codes gives the bit: row 6 gives 1 << 6 = 64, which is Mod4.
            for (int modifier = 0; modifier < 8 && !mask; ++modifier) {
                for (int i = 0; i < perModifier; ++i) {
                    const xcb_keycode_t code = map[modifier * perModifier + i];
                    for (xcb_keycode_t* c = codes; code && *c != XCB_NO_SYMBOL; ++c) {
                        if (*c == code) mask = uint16_t(1u << modifier);
                    }
                }
            }
            std::free(mapping);
        }
        std::free(codes);
        return mask ? mask : fallback;
    }

    void ungrab() {
        if (m_keycode == XCB_NO_SYMBOL) return;
        const uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, m_numLockMask,
                                     uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)};
        for (const uint16_t extra : variants)
            xcb_ungrab_key(m_c, m_keycode, m_root, uint16_t(m_superMask | extra));
        // The ungrab requests are unchecked and wait for no reply, so without a flush they could
        // sit in the output buffer while the key stays taken.
        xcb_flush(m_c);
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root;
    // Posted presses are dropped once the backend is gone.
    std::unique_ptr<QObject> m_context = std::make_unique<QObject>();
    std::function<void()> m_pressed;
    xcb_keycode_t m_keycode = XCB_NO_SYMBOL;
    uint16_t m_superMask = XCB_MOD_MASK_4;
    uint16_t m_numLockMask = XCB_MOD_MASK_2;
    bool m_registered = false;
};

}  // namespace

std::unique_ptr<GlobalHotkey> makeGlobalHotkey() {
    if (xcb_connection_t* c = x11::connection()) return std::make_unique<X11GlobalHotkey>(c);
    return std::make_unique<NullGlobalHotkey>();
}

}  // namespace platform

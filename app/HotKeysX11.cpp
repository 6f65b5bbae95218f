// The desktop-wide way of catching the hot keys on X11: passive key grabs on the
// root windows, with the Caps Lock and Num Lock variants so that the keys still
// act with either lock on. A grab that another client holds fails with an access
// error, which makes the registration fail.
#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QGuiApplication>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

#include "app/HotKeys.h"
#include "common/Trace.h"

namespace VTQ_APP {
namespace {

// X keysyms of the keys (Latin letters and digits are their lower-case ASCII codes).
constexpr xcb_keysym_t kKeysymReturn = 0xff0d;
constexpr xcb_keysym_t kKeysymLeft = 0xff51;
constexpr xcb_keysym_t kKeysymRight = 0xff53;
constexpr xcb_keysym_t kKeysymDown = 0xff54;
constexpr xcb_keysym_t kKeysymKeypadAdd = 0xffab;
constexpr xcb_keysym_t kKeysymKeypadSubtract = 0xffad;
constexpr xcb_keysym_t kKeysymNumLock = 0xff7f;
// Shift, Lock, Control and Mod1 to Mod5, in the order of the bits in an X modifier mask.
constexpr int kModifierCount = 8;
// Mod1 is where Alt usually sits.
constexpr uint16_t kHotKeyMask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1;
// Used when the server does not tell which modifier Num Lock is on.
constexpr uint16_t kDefaultNumLockMask = XCB_MOD_MASK_2;

xcb_keysym_t KeysymOf(EHotKey key)
{
    switch (key) {
    case EHotKey::Down:
        return kKeysymDown;
    case EHotKey::Return:
        return kKeysymReturn;
    case EHotKey::A:
        return 'a';
    case EHotKey::S:
        return 's';
    case EHotKey::Left:
        return kKeysymLeft;
    case EHotKey::Right:
        return kKeysymRight;
    case EHotKey::KeypadPlus:
        return kKeysymKeypadAdd;
    case EHotKey::KeypadMinus:
        return kKeysymKeypadSubtract;
    case EHotKey::L:
        return 'l';
    case EHotKey::M:
        return 'm';
    case EHotKey::I:
        return 'i';
    case EHotKey::C:
        return 'c';
    case EHotKey::T:
        return 't';
    default:
        // Digit3 is 2 past Digit1, so '1' + 2 gives '3', the keysym of that digit.
        return xcb_keysym_t('1' + (int(key) - int(EHotKey::Digit1)));
    }
}

// Grab asks the X server for the key on each root window and keeps in m_Grabs what it got; the
// events then arrive through Qt's native event filter, which finds the key again from root and
// keycode. Release and the destructor give the same grabs back.
class CX11HotKeys final : public IHotKeyBackend, public QAbstractNativeEventFilter {
public:
    CX11HotKeys(xcb_connection_t* connection, std::function<void(EHotKey)> onPress)
        : m_pConnection(connection), m_OnPress(std::move(onPress))
    {
        const xcb_setup_t* setup = xcb_get_setup(m_pConnection);
        for (auto it = xcb_setup_roots_iterator(setup); it.rem > 0; xcb_screen_next(&it))
            m_vRoots.push_back(it.data->root);
        // The mapping must be read before NumLockMask, which looks up the Num Lock keycodes in it.
        ReadKeyboardMapping(setup);
        m_wNumLockMask = NumLockMask();
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    // xcb only queues the ungrab requests, so the flush is needed to send them. The base class's
    // destructor takes the filter out of the application.
    ~CX11HotKeys() override
    {
        for (const auto& [key, grabs] : m_Grabs)
            Ungrab(grabs);
        xcb_flush(m_pConnection);
    }
    CX11HotKeys(const CX11HotKeys&) = delete;
    CX11HotKeys& operator=(const CX11HotKeys&) = delete;

    bool Grab(EHotKey key) override
    {
        if (m_Grabs.count(key) != 0)
            return false;
        const std::vector<xcb_keycode_t> keycodes = KeycodesOf(KeysymOf(key));
        if (keycodes.empty()) {
            VTQ_COMMON::Trace("[CX11HotKeys] no key for hot key %d on this keyboard", int(key));
            return false;
        }
        std::vector<KEY_GRAB> grabs;
        bool bFailed = false;
        for (const xcb_window_t root : m_vRoots) {
            for (const xcb_keycode_t keycode : keycodes) {
                for (const uint16_t mask : ModifierVariants()) {
                    // The checked form lets xcb_request_check wait for the server's answer to this
                    // one request. One root and one keycode make four requests. A failure does not
                    // end the loops; the undo below covers the grabs that did succeed.
                    const xcb_void_cookie_t cookie = xcb_grab_key_checked(m_pConnection, 1, root, mask, keycode,
                                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
                    if (xcb_generic_error_t* error = xcb_request_check(m_pConnection, cookie)) {
                        VTQ_COMMON::Trace("[CX11HotKeys] grab of key %u failed, error %u", unsigned(keycode),
                                          unsigned(error->error_code));
                        free(error);
                        bFailed = true;
                    } else {
                        grabs.push_back({root, keycode, mask});
                    }
                }
            }
        }
        if (bFailed) {
            // Half a hot key would act with one lock state and not the other.
            Ungrab(grabs);
            xcb_flush(m_pConnection);
            return false;
        }
        // Stored only once all grabs hold, so an entry in m_Grabs means a complete hot key.
        m_Grabs[key] = std::move(grabs);
        return true;
    }

    void Release(EHotKey key) override
    {
        const auto it = m_Grabs.find(key);
        if (it == m_Grabs.end())
            return;
        Ungrab(it->second);
        xcb_flush(m_pConnection);
        m_Grabs.erase(it);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // The top bit marks an event that a client sent with SendEvent: 0x82 becomes 2, a key
        // press.
        const uint8_t type = event->response_type & uint8_t(~0x80);
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            return false;
        const auto* keyEvent = static_cast<const xcb_key_press_event_t*>(message);
        const uint16_t locks = uint16_t(XCB_MOD_MASK_LOCK | m_wNumLockMask);
        // The lock bits and the pointer button bits above 0xFF are dropped. With Num Lock on Mod2,
        // Ctrl+Alt+Shift arrives as 0x1D and is left as 0x0D, equal to kHotKeyMask; a further
        // modifier makes it differ.
        if ((keyEvent->state & ~locks & kModifierMaskAll) != kHotKeyMask)
            return false;
        for (const auto& [key, grabs] : m_Grabs) {
            for (const KEY_GRAB& grab : grabs) {
                if (grab.Root == keyEvent->event && grab.Keycode == keyEvent->detail) {
                    // The handler may release keys and so change m_Grabs under the loop; returning
                    // at once keeps the iterators from being used again. A key release is
                    // swallowed without a call.
                    if (type == XCB_KEY_PRESS)
                        m_OnPress(key);
                    return true;
                }
            }
        }
        return false;
    }

private:
    static constexpr uint16_t kModifierMaskAll = 0xFF;

    // An ungrab must name the same root, keycode and modifiers as the grab, so all three are kept.
    struct KEY_GRAB {
        xcb_window_t Root;
        xcb_keycode_t Keycode;
        uint16_t wMask;
    };

    // A passive grab matches the modifier state exactly, so each lock combination needs its own:
    // none, Caps, Num, both.
    std::vector<uint16_t> ModifierVariants() const
    {
        return {kHotKeyMask, uint16_t(kHotKeyMask | XCB_MOD_MASK_LOCK), uint16_t(kHotKeyMask | m_wNumLockMask),
                uint16_t(kHotKeyMask | XCB_MOD_MASK_LOCK | m_wNumLockMask)};
    }

    void Ungrab(const std::vector<KEY_GRAB>& grabs)
    {
        for (const KEY_GRAB& grab : grabs)
            xcb_ungrab_key(m_pConnection, grab.Keycode, grab.Root, grab.wMask);
    }

    // Copies the server's keysym table. With keycodes 8 to 255, count is 248. If no reply comes,
    // the table stays empty, KeycodesOf finds nothing and Grab refuses every key.
    void ReadKeyboardMapping(const xcb_setup_t* setup)
    {
        m_btMinKeycode = setup->min_keycode;
        const int count = int(setup->max_keycode) - int(setup->min_keycode) + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            m_pConnection, xcb_get_keyboard_mapping(m_pConnection, setup->min_keycode, uint8_t(count)), nullptr);
        if (reply == nullptr)
            return;
        const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
        const int length = xcb_get_keyboard_mapping_keysyms_length(reply);
        // Must be copied before the free, since keysyms points into the reply.
        m_vKeysyms.assign(keysyms, keysyms + length);
        m_nKeysymsPerKeycode = reply->keysyms_per_keycode;
        free(reply);
    }

    // Keycodes whose unshifted symbol is the keysym; failing that, any keycode
    // that carries it at all.
    std::vector<xcb_keycode_t> KeycodesOf(xcb_keysym_t keysym) const
    {
        std::vector<xcb_keycode_t> primary;
        std::vector<xcb_keycode_t> any;
        if (m_nKeysymsPerKeycode <= 0)
            return primary;
        const size_t per = size_t(m_nKeysymsPerKeycode);
        // The table is flat, with per keysyms to a keycode: with per 7 and first keycode 8, i = 14
        // is keycode 8 + 2 = 10.
        for (size_t i = 0; i + per <= m_vKeysyms.size(); i += per) {
            const auto keycode = xcb_keycode_t(m_btMinKeycode + i / per);
            if (m_vKeysyms[i] == keysym)
                primary.push_back(keycode);
            for (size_t j = 0; j < per; ++j) {
                if (m_vKeysyms[i + j] == keysym) {
                    any.push_back(keycode);
                    break;
                }
            }
        }
        // The fallback serves layouts such as French AZERTY, where the digits need Shift.
        return primary.empty() ? any : primary;
    }

    // The modifier bit that Num Lock sets on this server.
    uint16_t NumLockMask() const
    {
        const std::vector<xcb_keycode_t> numLock = KeycodesOf(kKeysymNumLock);
        xcb_get_modifier_mapping_reply_t* reply =
            xcb_get_modifier_mapping_reply(m_pConnection, xcb_get_modifier_mapping(m_pConnection), nullptr);
        if (reply == nullptr)
            return kDefaultNumLockMask;
        uint16_t mask = kDefaultNumLockMask;
        const xcb_keycode_t* keycodes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (int m = 0; m < kModifierCount; ++m) {
            for (int k = 0; k < perModifier; ++k) {
                // Each modifier has perModifier slots, and 0 marks an unused one. Num Lock found
                // in row 4 gives 1 << 4 = 0x10, which is Mod2.
                const xcb_keycode_t keycode = keycodes[m * perModifier + k];
                if (keycode != 0 && std::find(numLock.begin(), numLock.end(), keycode) != numLock.end())
                    mask = uint16_t(1u << m);
            }
        }
        free(reply);
        return mask;
    }

    // Belongs to Qt; it is not closed here.
    xcb_connection_t* m_pConnection;
    std::function<void(EHotKey)> m_OnPress;
    std::vector<xcb_window_t> m_vRoots;
    std::vector<xcb_keysym_t> m_vKeysyms;
    int m_nKeysymsPerKeycode = 0;
    xcb_keycode_t m_btMinKeycode = 0;
    uint16_t m_wNumLockMask = kDefaultNumLockMask;
    std::map<EHotKey, std::vector<KEY_GRAB>> m_Grabs;
};

}  // namespace

std::unique_ptr<IHotKeyBackend> CreateX11HotKeyBackend(std::function<void(EHotKey)> onPress)
{
    // A null result makes CHotKeyMgr fall back to shortcuts. The check also ensures that the
    // application object exists, which the constructor needs for its event filter.
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr)
        return nullptr;
    return std::make_unique<CX11HotKeys>(x11->connection(), std::move(onPress));
}

}  // namespace VTQ_APP

// The window's hot keys, all on Ctrl+Alt+Shift. CHotKeyMgr registers a key under
// an id for one window and hands every press of it to that window's handler. On
// X11 the keys are grabbed for the whole desktop, so they act whichever program has
// the focus; elsewhere (offscreen, Wayland) they are application-wide shortcuts.
// A combination that someone else holds cannot be registered.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace VTQ_APP {

// The keys the hot keys use, named apart from any platform's key codes.
enum class EHotKey {
    Down,
    Return,
    A,
    S,
    Left,
    Right,
    KeypadPlus,
    KeypadMinus,
    L,
    M,
    I,
    C,
    T,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
};
constexpr int kHotKeyKinds = int(EHotKey::Digit8) + 1;

// One press of a registered hot key: the id it was registered with and its key.
struct HOTKEY_MESSAGE {
    int nId = 0;
    EHotKey Key = EHotKey::Down;
};

// What a way of catching keys does for the manager.
class IHotKeyBackend {
public:
    virtual ~IHotKeyBackend() = default;
    // true when the key is now caught; false when someone else holds it.
    virtual bool Grab(EHotKey key) = 0;
    virtual void Release(EHotKey key) = 0;
};

class CHotKeyMgr {
public:
    using Handler = std::function<void(const HOTKEY_MESSAGE&)>;

    // `window` owns the shortcuts of the application-wide way; they act while it
    // is shown and enabled and the application has an active window.
    CHotKeyMgr(QWidget* window, Handler handler);
    ~CHotKeyMgr();  // releases whatever is still registered
    CHotKeyMgr(const CHotKeyMgr&) = delete;
    CHotKeyMgr& operator=(const CHotKeyMgr&) = delete;

    // false when the key is already registered (here or by anyone else); the key
    // then stays without effect for this manager.
    bool RegisterHotKey(int id, EHotKey key);
    // Undoes one registration made with `id` (the oldest); false when none is left.
    bool UnregisterHotKey(int id);

    // true for the desktop-wide grab, false for application-wide shortcuts.
    bool SystemWide() const { return m_bSystemWide; }

    struct REGISTRATION {
        int nId;
        EHotKey Key;
    };
    // The live registrations, oldest first.
    const std::vector<REGISTRATION>& Registrations() const { return m_vRegistrations; }

private:
    void OnPress(EHotKey key);

    Handler m_Handler;
    std::unique_ptr<IHotKeyBackend> m_pBackend;
    bool m_bSystemWide = false;
    std::vector<REGISTRATION> m_vRegistrations;
};

// The desktop-wide way, or nullptr where it is not available (no X11 connection,
// or a build without X11).
std::unique_ptr<IHotKeyBackend> CreateX11HotKeyBackend(std::function<void(EHotKey)> onPress);

}  // namespace VTQ_APP

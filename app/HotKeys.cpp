// The hot-key manager and its application-wide way: one QShortcut per key.
#include "app/HotKeys.h"

#include <QGuiApplication>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <array>
#include <bitset>

#include "common/Trace.h"

namespace VTQ_APP {
namespace {

constexpr Qt::KeyboardModifiers kHotKeyModifiers = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

// Keys held by any manager of the process: a window of ours counts as "someone
// else" for another one, as a second program would.
std::bitset<kHotKeyKinds>& TakenKeys()
{
    // The bits outlive each manager, so whoever sets one must clear it again, or the key stays
    // refused until the process ends.
    static std::bitset<kHotKeyKinds> taken;
    return taken;
}

QKeyCombination QtKeyOf(EHotKey key)
{
    switch (key) {
    case EHotKey::Down:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_Down);
    case EHotKey::Return:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_Return);
    case EHotKey::A:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_A);
    case EHotKey::S:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_S);
    case EHotKey::Left:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_Left);
    case EHotKey::Right:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_Right);
    case EHotKey::KeypadPlus:
        // KeypadModifier asks for the plus on the keypad, not the one in the main block.
        return QKeyCombination(kHotKeyModifiers | Qt::KeypadModifier, Qt::Key_Plus);
    case EHotKey::KeypadMinus:
        return QKeyCombination(kHotKeyModifiers | Qt::KeypadModifier, Qt::Key_Minus);
    case EHotKey::L:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_L);
    case EHotKey::M:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_M);
    case EHotKey::I:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_I);
    case EHotKey::C:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_C);
    case EHotKey::T:
        return QKeyCombination(kHotKeyModifiers, Qt::Key_T);
    default:
        // Digit1 to Digit8, which rely on both enums being consecutive: Digit5 is 4 past Digit1,
        // so it gives Qt::Key_5. A new key outside that run needs its own case.
        return QKeyCombination(kHotKeyModifiers, Qt::Key(Qt::Key_1 + (int(key) - int(EHotKey::Digit1))));
    }
}

// Shortcuts act while a window of the application is active; that is as far as
// keys reach without a desktop-wide grab.
class CShortcutHotKeys final : public IHotKeyBackend {
public:
    CShortcutHotKeys(QWidget* window, std::function<void(EHotKey)> onPress)
        : m_pWindow(window), m_OnPress(std::move(onPress))
    {
    }
    // The window is the shortcuts' parent and may outlive this object, while their lambdas hold
    // this; so they are deleted here. The window must still exist at this point, or it would
    // already have deleted them.
    ~CShortcutHotKeys() override
    {
        for (QShortcut*& shortcut : m_Shortcuts) {
            delete shortcut;
            shortcut = nullptr;
        }
    }
    CShortcutHotKeys(const CShortcutHotKeys&) = delete;
    CShortcutHotKeys& operator=(const CShortcutHotKeys&) = delete;

    bool Grab(EHotKey key) override
    {
        QShortcut*& shortcut = m_Shortcuts[size_t(key)];
        if (shortcut != nullptr)
            return false;
        shortcut = new QShortcut(QKeySequence(QtKeyOf(key)), m_pWindow);
        // The default context would limit the key to the window that is the parent.
        shortcut->setContext(Qt::ApplicationShortcut);
        QObject::connect(shortcut, &QShortcut::activated, [this, key] { m_OnPress(key); });
        return true;
    }

    void Release(EHotKey key) override
    {
        QShortcut*& shortcut = m_Shortcuts[size_t(key)];
        delete shortcut;
        shortcut = nullptr;
    }

private:
    QWidget* m_pWindow;
    std::function<void(EHotKey)> m_OnPress;
    // Indexed by EHotKey; null means that the key is not caught.
    std::array<QShortcut*, kHotKeyKinds> m_Shortcuts{};
};

}  // namespace

// The lambda holds this, so the manager must stay where it was built. It goes to the X11 way
// first, and to the shortcuts if no backend came back.
CHotKeyMgr::CHotKeyMgr(QWidget* window, Handler handler) : m_Handler(std::move(handler))
{
    auto onPress = [this](EHotKey key) { OnPress(key); };
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        m_pBackend = CreateX11HotKeyBackend(onPress);
    m_bSystemWide = m_pBackend != nullptr;
    if (!m_pBackend)
        m_pBackend = std::make_unique<CShortcutHotKeys>(window, onPress);
    VTQ_COMMON::Trace("[CHotKeyMgr] %s", m_bSystemWide ? "desktop-wide X11 grab" : "application-wide shortcuts");
}

CHotKeyMgr::~CHotKeyMgr()
{
    // Going through UnregisterHotKey also clears the process-wide bits. Each pass removes one
    // entry, so the loop ends.
    while (!m_vRegistrations.empty())
        UnregisterHotKey(m_vRegistrations.front().nId);
}

bool CHotKeyMgr::RegisterHotKey(int id, EHotKey key)
{
    auto& taken = TakenKeys();
    // The process-wide check comes first, so a key held by another manager is not offered to the
    // backend. Nothing is recorded if Grab fails.
    if (taken.test(size_t(key)) || !m_pBackend->Grab(key))
        return false;
    taken.set(size_t(key));
    m_vRegistrations.push_back({id, key});
    return true;
}

bool CHotKeyMgr::UnregisterHotKey(int id)
{
    const auto it = std::find_if(m_vRegistrations.begin(), m_vRegistrations.end(),
                                 [id](const REGISTRATION& r) { return r.nId == id; });
    if (it == m_vRegistrations.end())
        return false;
    m_pBackend->Release(it->Key);
    TakenKeys().reset(size_t(it->Key));
    // Erased last, because the two lines above still read the key through it.
    m_vRegistrations.erase(it);
    return true;
}

// Turns a key from the backend into the id it was registered with. A key has at most one
// registration, so the first match is the only one.
void CHotKeyMgr::OnPress(EHotKey key)
{
    // A copy: the handler may unregister keys while it runs.
    const std::vector<REGISTRATION> live = m_vRegistrations;
    for (const REGISTRATION& r : live) {
        if (r.Key == key) {
            m_Handler({r.nId, r.Key});
            return;
        }
    }
}

}  // namespace VTQ_APP

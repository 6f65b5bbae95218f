// The hot keys on Ctrl+Alt+Shift, pressed as a user does: offscreen they are the
// window's application-wide shortcuts, so a key click on the active window reaches
// the same dispatch that the desktop-wide grab feeds on X11.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "WindowFixture.h"
#include "app/AtomTable.h"
#include "common/Trace.h"

namespace VTQ_TEST {
namespace {

using VTQ_APP::EHotKey;

// Presses the hot keys on the real window and checks what they change: time-outs, continue values,
// I2C speed, log switch and the hidden engineering row. Press() adds the three modifiers, and the
// tests then read the result twice, as text in the edits and as numbers from the form's getters.
// Most keys act only under an override switch, so a test usually turns that on first with M or
// ShowI2CControls(). One test needs no window and exercises an atom table of its own; the last one
// lets a second key manager compete with the window for a key.
class HotKeys : public CWindowTest {
protected:
    void SetUp() override
    {
        // The base has to run first, since it provides m_pForm. The window must then be active,
        // because application-wide shortcuts respond only while a window of the application is. If
        // the wait fails, the fatal assertion in SetUp() keeps the test body from running.
        CWindowTest::SetUp();
        QApplication::setActiveWindow(m_pForm.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_pForm.get()));
    }

    // The extra modifier is there for the keypad flag, which is part of what identifies a key
    // here: plus with the flag is a hot key, plus without it is not.
    void Press(Qt::Key key, Qt::KeyboardModifiers extra = Qt::NoModifier)
    {
        QTest::keyClick(m_pForm.get(), key, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | extra);
    }
    void PressKeypad(Qt::Key key) { Press(key, Qt::KeypadModifier); }

    // The four time values as the edits show them, in the order they are shown.
    QStringList TimeTexts() const
    {
        // The order is read time-out, read continue, write time-out, write continue. TimeValues()
        // uses the same order, so both results can be compared by position with one expected row.
        return {Edit("ReadTimeOutEdit")->text(), Edit("ReadContinuousEdit")->text(), Edit("WriteTimeOutEdit")->text(),
                Edit("WriteContinuousEdit")->text()};
    }
    std::vector<int32_t> TimeValues() const
    {
        return {m_pForm->ReadTimeOut(), m_pForm->ReadContinueSleep(), m_pForm->WriteTimeOut(),
                m_pForm->WriteContinueSleep()};
    }

    // The twelve controls that Enter shows and hides together. ReportIdCheckBox is left out
    // because the Down key toggles it on its own.
    std::vector<QWidget*> RowControls() const
    {
        std::vector<QWidget*> row;
        for (const char* name : {"LogFileCheckBox", "EnableRWTimeCheckBox", "ReadWriteTest1Label", "ReadTimeOutEdit",
                                 "ReadWriteTest2Label", "ReadContinuousEdit", "ReadWriteTest3Label", "WriteTimeOutEdit",
                                 "ReadWriteTest4Label", "WriteContinuousEdit", "EnableI2CCheckBox", "I2CEdit"})
            row.push_back(Find<QWidget>(name));
        return row;
    }
};

TEST_F(HotKeys, FormCreateRegistersTheTwentyOneKeysInOrderWithTheirAtoms)
{
    struct EXPECTED {
        EHotKey Key;
        const char* pAtom;  // nullptr: id 0
    };
    // Rows stand in registration order, which is not the order in which the atoms were created.
    // Names must match letter for letter apart from case, since a name that is not in the table is
    // looked up as 0.
    const EXPECTED expected[] = {
        {EHotKey::Down, "HotKeyReportIdEnable"},
        {EHotKey::Return, "HotKeyShow"},
        {EHotKey::A, "HotKeyAddSpeed"},
        {EHotKey::S, "HotKeySubSpeed"},
        {EHotKey::Left, "HotKeyAddSpeedUpDown"},
        {EHotKey::Right, "HotKeySubSpeedUpDowm"},
        {EHotKey::KeypadPlus, nullptr},
        {EHotKey::KeypadMinus, nullptr},
        {EHotKey::L, nullptr},
        {EHotKey::M, nullptr},
        {EHotKey::I, "HotKeyI2CSpeedUp"},
        {EHotKey::C, "HotKeyI2CSpeedDown"},
        {EHotKey::T, "HotKeyI2CSpeedDefault"},
        {EHotKey::Digit1, "HotKeyI2CSpeed1"},
        {EHotKey::Digit2, "HotKeyI2CSpeed2"},
        {EHotKey::Digit3, "HotKeyI2CSpeed3"},
        {EHotKey::Digit4, "HotKeyI2CSpeed4"},
        {EHotKey::Digit5, "HotKeyI2CSpeed5"},
        {EHotKey::Digit6, "HotKeyI2CSpeed6"},
        {EHotKey::Digit7, "HotKeyI2CSpeed7"},
        {EHotKey::Digit8, "HotKeyI2CSpeed8"},
    };
    const auto& live = m_pForm->HotKeys().Registrations();
    EXPECT_FALSE(m_pForm->HotKeys().SystemWide()) << "no desktop-wide grab offscreen";
    // Fatal, because the loop uses the same index for both arrays and would run past the expected
    // rows if more keys were registered.
    ASSERT_EQ(live.size(), std::size(expected));
    const VTQ_APP::CAtomTable& atoms = VTQ_APP::CAtomTable::Global();
    for (size_t i = 0; i < live.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(live[i].Key, expected[i].Key);
        // Ids are looked up by name instead of being written down as numbers. Keypad plus, keypad
        // minus, L and M share id 0, so only the Key field tells those four apart.
        const int id = expected[i].pAtom == nullptr ? 0 : atoms.FindAtom(QLatin1String(expected[i].pAtom));
        EXPECT_EQ(live[i].nId, id);
        if (expected[i].pAtom != nullptr) {
            // Without this check a missing atom would go unnoticed: the lookup would give 0, and a
            // registration made with id 0 would match it.
            EXPECT_NE(id, 0);
        }
    }
    // Created in the described order, so each takes the next number.
    const char* creationOrder[] = {"HotKeyAddSpeed",       "HotKeySubSpeed",       "HotKeyAddSpeedUpDown",
                                   "HotKeySubSpeedUpDowm", "HotKeyReportIdEnable", "HotKeyShow",
                                   "HotKeyI2CSpeedUp",     "HotKeyI2CSpeedDown",   "HotKeyI2CSpeedDefault",
                                   "HotKeyI2CSpeed1",      "HotKeyI2CSpeed8"};
    // Starts at 1 because each name is compared with the one before it. The numbers must rise
    // strictly but need not be adjacent, which lets the list jump from HotKeyI2CSpeed1 to
    // HotKeyI2CSpeed8.
    for (size_t i = 1; i < std::size(creationOrder); ++i)
        EXPECT_LT(atoms.FindAtom(QLatin1String(creationOrder[i - 1])), atoms.FindAtom(QLatin1String(creationOrder[i])))
            << creationOrder[i];
}

// Works on a local table, so the first number is predictable whatever the global table holds.
// Names are matched without regard to case: adding "hotkeyshow" returns the atom of "HotKeyShow"
// instead of using up a new number. 0 is the answer for a name not found as well as for a null
// name, so it can never serve as an atom.
TEST(AtomTable, OneAtomPerNameInAnyCaseNumberedFromTheFirstAtom)
{
    VTQ_APP::CAtomTable table;
    EXPECT_EQ(table.FindAtom(QStringLiteral("HotKeyShow")), 0);
    const uint16_t show = table.AddAtom(QStringLiteral("HotKeyShow"));
    const uint16_t add = table.AddAtom(QStringLiteral("HotKeyAddSpeed"));
    EXPECT_EQ(show, VTQ_APP::CAtomTable::kFirstAtom);
    EXPECT_EQ(add, VTQ_APP::CAtomTable::kFirstAtom + 1);
    EXPECT_EQ(table.AddAtom(QStringLiteral("hotkeyshow")), show);
    EXPECT_EQ(table.FindAtom(QStringLiteral("HOTKEYADDSPEED")), add);
    EXPECT_EQ(table.AddAtom(QString()), 0);
}

TEST_F(HotKeys, LengthenAndShortenWalkTheValuesToTheirLimits)
{
    // M switches the time override on. Without it the lengthen and shorten keys leave the values
    // alone.
    Press(Qt::Key_M);
    ASSERT_TRUE(m_pForm->RWTimeOverride());
    ASSERT_EQ(TimeValues(), (std::vector<int32_t>{128, 5, 128, 5}));

    // All three keys of each direction act alike; time-outs and continue values
    // follow their own rules.
    struct STEP {
        Qt::Key Key;
        bool bKeypad;
        int32_t nTimeOut;
        int32_t nContinue;
    };
    // The rows build on each other, so their order matters. Lengthening doubles up to 1024 and 80:
    // 128/5, 256/10, 512/20, 1024/40, then only the continue value still moves, to 80. Shortening
    // halves down to 64 and 2, the last step being 5 / 2 = 2 in whole numbers. The repeated rows
    // at both ends show that a further press changes nothing.
    const STEP steps[] = {
        {Qt::Key_A, false, 256, 10},     {Qt::Key_Left, false, 512, 20}, {Qt::Key_Plus, true, 1024, 40},
        {Qt::Key_A, false, 1024, 80},    {Qt::Key_A, false, 1024, 80},   {Qt::Key_S, false, 512, 40},
        {Qt::Key_Right, false, 256, 20}, {Qt::Key_Minus, true, 128, 10}, {Qt::Key_S, false, 64, 5},
        {Qt::Key_S, false, 64, 2},       {Qt::Key_S, false, 64, 2},
    };
    for (const STEP& step : steps) {
        SCOPED_TRACE(testing::Message() << "key " << step.Key << " to " << step.nTimeOut << "/" << step.nContinue);
        Press(step.Key, step.bKeypad ? Qt::KeypadModifier : Qt::NoModifier);
        // One press moves the read pair and the write pair together, so each expected number
        // appears twice.
        EXPECT_EQ(TimeValues(), (std::vector<int32_t>{step.nTimeOut, step.nContinue, step.nTimeOut, step.nContinue}));
        // Continue values are shown with at least two digits, time-outs without padding: 64 and 2
        // read "64" and "02".
        EXPECT_EQ(TimeTexts(),
                  (QStringList{QString::number(step.nTimeOut), QString::asprintf("%.2d", step.nContinue),
                               QString::number(step.nTimeOut), QString::asprintf("%.2d", step.nContinue)}));
    }
    EXPECT_EQ(Edit("ReadContinuousEdit")->text(), QStringLiteral("02"));
}

// The application-wide way: keypad + and - act from an edit that has the focus, with
// the keypad flag the key events carry; + and - of the main keyboard are no hot keys.
TEST_F(HotKeys, KeypadPlusAndMinusActFromAFocusedEditAndTheMainKeysDoNot)
{
    ASSERT_FALSE(m_pForm->HotKeys().SystemWide());
    Press(Qt::Key_M);
    ASSERT_EQ(TimeValues(), (std::vector<int32_t>{128, 5, 128, 5}));
    QLineEdit* edit = Edit("VIDEdit");
    edit->setFocus();
    const Qt::KeyboardModifiers hot = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;

    // One keypad plus doubles 128/5 to 256/10.
    QTest::keyClick(edit, Qt::Key_Plus, hot | Qt::KeypadModifier);
    EXPECT_EQ(TimeValues(), (std::vector<int32_t>{256, 10, 256, 10}));
    QTest::keyClick(edit, Qt::Key_Plus, hot);
    QTest::keyClick(edit, Qt::Key_Minus, hot);
    EXPECT_EQ(TimeValues(), (std::vector<int32_t>{256, 10, 256, 10}));
    // Two presses halve twice: 256/10 to 128/5, then to 64/2.
    QTest::keyClick(edit, Qt::Key_Minus, hot | Qt::KeypadModifier);
    QTest::keyClick(edit, Qt::Key_Minus, hot | Qt::KeypadModifier);
    EXPECT_EQ(TimeValues(), (std::vector<int32_t>{64, 2, 64, 2}));
}

TEST_F(HotKeys, TypedValuesAreTakenByTheRulesComparedUnsigned)
{
    // Return brings up the row and M turns the override on. M is needed for typing as well,
    // because the time edits are read-only while the override is off.
    Press(Qt::Key_Return);
    Press(Qt::Key_M);
    struct CASE {
        const char* pEdit;
        const char* pTyped;
        Qt::Key Key;
        const char* pShown;
    };
    // Values outside the range are pulled to a limit instead of being doubled or halved: 40
    // lengthened gives 64, not 80, and 200 shortened gives 80, not 100. Read as unsigned, -1 is
    // 4294967295 and ends at 1024 in either direction. Inside the range halving drops the
    // fraction: 129 gives 64 and 7 gives 3. Lengthening a continue value below 5 gives 5, so 4
    // does not become 8.
    const CASE cases[] = {
        {"ReadTimeOutEdit", "40", Qt::Key_A, "64"},      {"WriteTimeOutEdit", "40", Qt::Key_A, "64"},
        {"ReadTimeOutEdit", "-1", Qt::Key_A, "1024"},  // negative counts as very large
        {"WriteTimeOutEdit", "-1", Qt::Key_S, "1024"},   {"ReadTimeOutEdit", "3000", Qt::Key_S, "1024"},
        {"ReadTimeOutEdit", "129", Qt::Key_S, "64"},     {"ReadTimeOutEdit", "x", Qt::Key_A, "64"},  // no number is 0
        {"ReadContinuousEdit", "x", Qt::Key_A, "05"},    {"WriteContinuousEdit", "-7", Qt::Key_A, "80"},
        {"WriteContinuousEdit", "200", Qt::Key_S, "80"}, {"ReadContinuousEdit", "7", Qt::Key_S, "03"},
        {"ReadContinuousEdit", "4", Qt::Key_A, "05"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pEdit << " \"" << c.pTyped << "\"");
        // A key press works on all four values, so the other edits carry leftovers from earlier
        // cases. Each case types its own start value and checks that edit alone, which keeps the
        // cases independent.
        ReplaceByKeys(c.pEdit, QLatin1String(c.pTyped));
        Press(c.Key);
        EXPECT_EQ(Edit(c.pEdit)->text(), QLatin1String(c.pShown));
    }
    EXPECT_EQ(m_pForm->ReadContinueSleep(), 5) << "the shown value is parsed back";
}

TEST_F(HotKeys, WithTheOverrideOffTheValuesStayAndLAndMStillToggle)
{
    // The texts are saved first, so the check after the six keys shows that the edits were not
    // even reformatted.
    const QStringList before = TimeTexts();
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_S, Qt::Key_Left, Qt::Key_Right})
        Press(key);
    PressKeypad(Qt::Key_Plus);
    PressKeypad(Qt::Key_Minus);
    EXPECT_EQ(TimeTexts(), before);
    EXPECT_EQ(TimeValues(), (std::vector<int32_t>{128, 5, 128, 5}));

    // The row is hidden; L and M change the switches and leave it hidden.
    Press(Qt::Key_L);
    EXPECT_TRUE(m_pForm->LogSwitch());
    EXPECT_TRUE(Box("LogFileCheckBox")->isChecked());
    Press(Qt::Key_M);
    EXPECT_TRUE(m_pForm->RWTimeOverride());
    // The override opens the edit although the row stays out of sight: being enabled and being
    // shown are separate states here.
    EXPECT_TRUE(Edit("ReadTimeOutEdit")->isEnabled());
    EXPECT_TRUE(Box("LogFileCheckBox")->isHidden());
    EXPECT_TRUE(Box("EnableRWTimeCheckBox")->isHidden());
    // A second press of each key turns its switch off again, and losing the time override makes
    // the edit read-only once more.
    Press(Qt::Key_L);
    Press(Qt::Key_M);
    EXPECT_FALSE(m_pForm->LogSwitch());
    EXPECT_FALSE(m_pForm->RWTimeOverride());
    EXPECT_TRUE(Edit("ReadTimeOutEdit")->isReadOnly());
}

TEST_F(HotKeys, DigitsSetTheI2CSpeedOnlyUnderItsOverrideAndAlwaysTraceIt)
{
    // The capture must exist before the key is pressed, or the line it writes would be missed.
    VTQ_COMMON::CTraceCapture trace;
    Press(Qt::Key_8);
    EXPECT_EQ(m_pForm->I2CSpeed(), 0x20u);
    EXPECT_EQ(Edit("I2CEdit")->text(), QStringLiteral("20"));
    // The trace gives the speed in force, not the one asked for: 8 was pressed, but without the
    // override the speed is still 0x20.
    EXPECT_TRUE(trace.Contains("m_dwI2CSpeed = 0x20"));

    m_pForm->ShowI2CControls(true, true);
    // The digit is not the speed itself. The three samples fit a single bit at position digit - 1:
    // 1 gives 0x01, 5 gives 0x10 and 8 gives 0x80.
    const struct {
        Qt::Key Key;
        uint32_t dwSpeed;
        const char* pText;
    } digits[] = {{Qt::Key_8, 0x80, "80"}, {Qt::Key_1, 0x01, "01"}, {Qt::Key_5, 0x10, "10"}};
    for (const auto& d : digits) {
        // Emptied for each key, so that a line left by an earlier press cannot satisfy the check.
        trace.Clear();
        Press(d.Key);
        EXPECT_EQ(m_pForm->I2CSpeed(), d.dwSpeed);
        EXPECT_EQ(Edit("I2CEdit")->text(), QLatin1String(d.pText));
        EXPECT_TRUE(trace.Contains(QString::asprintf("m_dwI2CSpeed = 0x%02X", d.dwSpeed).toStdString()));
    }
}

TEST_F(HotKeys, ICAndTFollowTheTimeOverridesBoxAndAlwaysRewriteTheEdit)
{
    // Neither box checked: the speed stays, but the edit is written in two digits.
    m_pForm->ShowI2CControls(true, true);
    ReplaceByKeys("I2CEdit", QStringLiteral("7"));
    m_pForm->ShowI2CControls(false, false);
    Press(Qt::Key_I);
    EXPECT_EQ(m_pForm->I2CSpeed(), 0x07u);
    EXPECT_EQ(Edit("I2CEdit")->text(), QStringLiteral("07"));

    Press(Qt::Key_M);
    ASSERT_TRUE(Box("EnableRWTimeCheckBox")->isChecked());
    // Makes sure that the time override alone is on, so the changes below cannot come from the I2C
    // override.
    ASSERT_FALSE(m_pForm->I2CSpeedOverride());
    const struct {
        Qt::Key Key;
        uint32_t dwSpeed;
        const char* pText;
    } keys[] = {{Qt::Key_I, 0x10, "10"}, {Qt::Key_T, 0x40, "40"}, {Qt::Key_C, 0x20, "20"}};
    for (const auto& k : keys) {
        Press(k.Key);
        EXPECT_EQ(m_pForm->I2CSpeed(), k.dwSpeed);
        EXPECT_EQ(Edit("I2CEdit")->text(), QLatin1String(k.pText));
    }
}

TEST_F(HotKeys, EnterShowsAndHidesTheRowKeepingItsStatesAndDownTogglesTheReportIdBox)
{
    VTQ_COMMON::CTraceCapture trace;
    Press(Qt::Key_Return);
    EXPECT_TRUE(trace.Contains("[WndProc]==  VK_RETURN  =="));
    for (QWidget* w : RowControls())
        EXPECT_TRUE(w->isVisible()) << qPrintable(w->objectName());

    // Two of the three boxes are checked while the row is visible. The third stays unchecked, so
    // the test can tell keeping the states from setting or clearing them all when the row is
    // hidden.
    ClickBox("LogFileCheckBox");
    ClickBox("EnableI2CCheckBox");
    Press(Qt::Key_Return);
    for (QWidget* w : RowControls())
        EXPECT_TRUE(w->isHidden()) << qPrintable(w->objectName());
    EXPECT_TRUE(Box("LogFileCheckBox")->isChecked());
    EXPECT_FALSE(Box("EnableRWTimeCheckBox")->isChecked());
    EXPECT_TRUE(Box("EnableI2CCheckBox")->isChecked());
    // The switches behind the boxes must survive the hiding too, since they are what the form
    // reports to its callers.
    EXPECT_TRUE(m_pForm->LogSwitch());
    EXPECT_FALSE(m_pForm->RWTimeOverride());
    EXPECT_TRUE(m_pForm->I2CSpeedOverride());

    QCheckBox* reportId = Box("ReportIdCheckBox");
    // The starting state is read rather than assumed: the first press must invert it and the
    // second restore it.
    const bool bHidden = reportId->isHidden();
    Press(Qt::Key_Down);
    EXPECT_EQ(reportId->isHidden(), !bHidden);
    Press(Qt::Key_Down);
    EXPECT_EQ(reportId->isHidden(), bHidden);
}

TEST_F(HotKeys, AKeyHeldElsewhereDoesNothingHereAndFormDestroyGivesTheKeysBack)
{
    // Declared before the manager whose callback holds a reference to it, so it outlives that
    // callback.
    std::vector<EHotKey> otherPresses;
    auto holder = std::make_unique<QWidget>();  // owns the other registrations' shortcuts, which act while it shows
    holder->show();
    // Showing a second window can take the activation away, so the form is made active again
    // before keys are sent to it.
    QApplication::setActiveWindow(m_pForm.get());
    auto other = std::make_unique<VTQ_APP::CHotKeyMgr>(
        holder.get(), [&](const VTQ_APP::HOTKEY_MESSAGE& m) { otherPresses.push_back(m.Key); });
    // The id differs and the manager is another one, yet the call is refused: a key can have one
    // holder at a time across managers.
    EXPECT_FALSE(other->RegisterHotKey(1, EHotKey::Return)) << "the window holds it";

    m_pForm->FormDestroy();
    EXPECT_TRUE(m_pForm->HotKeys().Registrations().empty());
    Press(Qt::Key_Return);
    EXPECT_TRUE(Box("LogFileCheckBox")->isHidden()) << "no key acts after FormDestroy";

    // Registered by someone else now: the key goes there, never to the window,
    // even when the window registers again.
    ASSERT_TRUE(other->RegisterHotKey(7, EHotKey::Return));
    m_pForm->FormCreate();
    // 21 keys less the one held elsewhere. A refused key is skipped and does not stop the
    // remaining ones from being registered.
    EXPECT_EQ(m_pForm->HotKeys().Registrations().size(), 20u);
    Press(Qt::Key_Return);
    // Exactly one entry: the press made before this registration went nowhere, and the later one
    // reached the new holder once.
    EXPECT_EQ(otherPresses, std::vector<EHotKey>{EHotKey::Return});
    EXPECT_TRUE(Box("LogFileCheckBox")->isHidden());
    Press(Qt::Key_L);
    EXPECT_TRUE(m_pForm->LogSwitch()) << "the other keys still act";
    // The manager goes before the widget that owns its shortcuts, so its clean-up never meets a
    // destroyed parent.
    other.reset();
}

}  // namespace
}  // namespace VTQ_TEST

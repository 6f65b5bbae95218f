// The facade: construction, the shared locks and their recursion, the selection
// of the active chip and the device-ID filter switch.
#include <atomic>
#include <chrono>
#include <thread>

#include "FacadeRig.h"

namespace DEVLIB_TEST {
namespace {

using namespace USB46XX_MGR;

// Differs from kChipPid, so two chips on one bus can be told apart by their pair.
constexpr uint16_t kPidB = 0x4621;

TEST_F(CFacadeRig, ConstructionOpensTheLocksThenCreatesThem)
{
    Make();
    EXPECT_EQ(m_pFacade->GetConstructionResult(), kConstructOk);
    const std::vector<std::string> expected = {
        std::string("open ") + kAudioMutexName,   std::string("open ") + kHidMutexName,
        std::string("open ") + kSpeakerMutexName, std::string("create ") + kAudioMutexName,
        std::string("create ") + kHidMutexName,   std::string("create ") + kSpeakerMutexName,
    };
    // No lock exists by default, so every open fails. The order matters: all three opens come
    // first, then the three creates, not an open and a create per name.
    EXPECT_EQ(m_Mutexes.m_vCalls, expected);

    // The provider outlives the rebuilt facade, so without this the six earlier calls would be
    // counted again.
    m_Mutexes.m_vCalls.clear();
    m_Mutexes.m_bExisting = true;
    Make();
    EXPECT_EQ(m_Mutexes.m_vCalls.size(), 3u) << "existing locks are only opened";
}

TEST_F(CFacadeRig, WithoutAProviderNothingIsLockedAndWithoutAStoreTheGroupsAreEmpty)
{
    const auto dev = m_Backend.AddDevice(ChipDevice(2));
    Make(false, false);
    EXPECT_EQ(m_pFacade->GetConstructionResult(), kConstructNoMutexes);
    // Active() starts from 0xFFFF in both values, so the zeros really come from the facade.
    EXPECT_EQ(Active(), Pair(0, 0)) << "construction ends before the first selection";
    // Switching the filter off also selects again, which makes up for the selection that
    // construction skipped.
    EXPECT_EQ(m_pFacade->SetCheckDeviceId(0), 0);
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    EXPECT_EQ(m_pFacade->GetReportType(), 2);
    const uint8_t speed = 0x33;
    EXPECT_EQ(m_pFacade->SetRegisterData(kChipVid, kChipPid, 0x0111, &speed, 1, kReportId), 0);
    // Peeks into the simulated chip directly, so the check does not depend on the facade's own
    // read path.
    EXPECT_EQ(m_Backend.Chip(dev)->PeekRegister(0x0111), 0x33);
    EXPECT_FALSE(m_pFacade->HasLockError());

    m_pFacade->SetCheckDeviceId(1);
    _DEVICE_LIST list{};
    // An empty result is still a successful search: the code is 0 and only the count tells that
    // nothing matched.
    EXPECT_EQ(m_pFacade->Search_Present_Device(list), 0);
    EXPECT_EQ(list.Number, 0) << "the filter is on and the groups are empty";
}

// Locks that cannot be created, or that cannot be taken: no report reaches the chip,
// every chip operation says kDeviceLockFailed, and the error names the lock.
TEST_F(CFacadeRig, ALockThatCannotBeHadFailsClosed)
{
    struct CASE {
        const char* szWhat;
        bool bCreateFails;
        int nLockResult;
        const char* szReason;
    };
    // The first case leaves the lock result at kLockOk, so its failure can come from creation
    // alone. In the other two, creation succeeds and each Lock is refused.
    const CASE cases[] = {
        {"locks cannot be created", true, kLockOk, "cannot be created"},
        {"lock times out", false, kLockTimedOut, "refused by the test"},
        {"lock fails", false, kLockFailed, "refused by the test"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.szWhat);
        // Added and removed in every pass, so each case runs with exactly one chip on the bus.
        const auto dev = m_Backend.AddDevice(ChipDevice(2));
        m_Mutexes.m_bCreateFails = c.bCreateFails;
        m_Mutexes.m_nLockResult = c.nLockResult;
        Make(true, false);
        // Limits the later check for an empty record list to the operations below, leaving out
        // whatever construction did.
        m_Backend.ClearRecords();
        EXPECT_NE(m_pFacade->SetActiveDevice(kChipVid, kChipPid), 0);
        uint8_t b = 0x77;
        uint16_t chipId = 0;
        uint8_t flag = 0;
        uint32_t length = 0;
        EXPECT_EQ(m_pFacade->SetRegisterData(kChipVid, kChipPid, 0x0111, &b, 1, kReportId), kDeviceLockFailed);
        EXPECT_EQ(m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x0111, &b, 1, kReportId), kDeviceLockFailed);
        EXPECT_EQ(m_pFacade->ReadI2C(kChipVid, kChipPid, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, 0), kDeviceLockFailed);
        EXPECT_EQ(m_pFacade->WriteI2C(kChipVid, kChipPid, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, 0), kDeviceLockFailed);
        EXPECT_EQ(m_pFacade->ReadI2C_ByMode(kChipVid, kChipPid, 0x50, 0, 1, 1, &b, 1, 0xFFFFFFFF, 0, 0),
                  kDeviceLockFailed);
        EXPECT_EQ(m_pFacade->GetChipInformation(kChipVid, kChipPid, chipId, flag, length), kDeviceLockFailed);
        EXPECT_EQ(m_pFacade->GetInputReportLength(kChipVid, kChipPid, length), kDeviceLockFailed);
        {
            // The section reports a refused lock through Result(), so callers must check it before
            // they start a transfer.
            CUsb46xxMgr::CTransferSection section(*m_pFacade, kChipVid, kChipPid);
            EXPECT_EQ(section.Result(), kDeviceLockFailed);
        }
        EXPECT_TRUE(m_Backend.Records().empty()) << "a report was sent without the lock";
        ASSERT_TRUE(m_pFacade->HasLockError());
        // In the first case none of the three locks could be created, yet the error names the HID
        // lock, the one the chip operations need.
        EXPECT_EQ(m_pFacade->LastLockError().strLockFile, std::string("/test/") + kHidMutexName);
        EXPECT_EQ(m_pFacade->LastLockError().strReason, c.szReason);
        m_pFacade->ClearLockError();
        EXPECT_FALSE(m_pFacade->HasLockError());
        m_Backend.RemoveDevice(dev);
    }
}

// The section holds the lock once; the operations inside join it.
TEST_F(CFacadeRig, ATransferSectionHoldsTheLockAcrossItsOperations)
{
    m_Backend.AddDevice(ChipDevice(2));
    Make();
    m_pFacade->SetCheckDeviceId(0);
    // Locks taken during setup are in the same counter, so the test compares against this
    // baseline.
    const int before = HidLock().nLocks;
    {
        CUsb46xxMgr::CTransferSection section(*m_pFacade, kChipVid, kChipPid);
        ASSERT_EQ(section.Result(), 0);
        uint8_t buf[4] = {1, 2, 3, 4};
        EXPECT_EQ(m_pFacade->WriteI2C(kChipVid, kChipPid, 1, 0, buf, 4, 0xFFFFFFFF, nullptr, 5, kReportId), 0);
        EXPECT_EQ(m_pFacade->ReadI2C(kChipVid, kChipPid, 1, 0, buf, 4, 0xFFFFFFFF, nullptr, 0, kReportId), 0);
        // Between the two transfers only the section's own hold remains; a depth of 0 here would
        // let others in halfway through.
        EXPECT_EQ(HidLock().nDepth, 1) << "held between the operations";
    }
    // The write and the read add nothing to the count: one lock for the section, none for the two
    // operations. Calls made from a progress callback outside a section do count again, as a later
    // test shows.
    EXPECT_EQ(HidLock().nLocks - before, 1) << "taken once for the whole section";
    EXPECT_EQ(HidLock().nDepth, 0);
}

// Uses no fixture, because the rig's Make always passes a backend. The failure codes differ by
// kind: search and selection return 1, while the data transfer and the descriptor query return -1.
TEST(FacadeAlone, NoBackendNoLocksNoStoreFailsCleanly)
{
    VTQ_COMMON::CFakeClock clock;
    USB46XX_DEPS deps;
    deps.pClock = &clock;
    CUsb46xxMgr facade(deps);
    EXPECT_EQ(facade.GetConstructionResult(), kConstructNoMutexes);
    _DEVICE_LIST list{};
    EXPECT_EQ(facade.Search_Present_Device(list), 1);
    EXPECT_EQ(facade.SetActiveDevice(0, 0), 1);
    EXPECT_EQ(facade.SetCheckDeviceId(0), 1);
    uint8_t b = 0;
    EXPECT_EQ(facade.ReadI2C(kChipVid, kChipPid, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, 0), -1);
    EXPECT_EQ(facade.NotifyFd(), -1);
    // Returns nothing to compare; the check is that the call comes back without a backend.
    facade.DispatchDeviceNotices();
}

TEST_F(CFacadeRig, FirstSelectionUsesTheAudioGroup)
{
    m_Backend.AddDevice(ChipDevice(0, 0x12AB, kPidB));
    m_Backend.AddDevice(ChipDevice(1));
    // Entries must be in the store before Make, since construction already makes the first
    // selection.
    AddToAudioGroup("VID_3A70&PID_4620");
    m_Store.AddEntry(kUsbGroupName, "VID_12AB&PID_4621");  // loaded, never consulted
    Make();
    EXPECT_EQ(m_pFacade->GetConstructionResult(), kConstructOk);
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    // The chip found first is in the USB group only, so it is passed over. Report type 1 belongs
    // to the second chip, which confirms that its type was taken over along with its pair.
    EXPECT_EQ(m_pFacade->GetReportType(), 1);
}

TEST_F(CFacadeRig, GroupMemberThatIsNoChipFailsTheSelectionButStaysActive)
{
    auto cfg = ChipDevice(2, 0x5555, 0x6666);
    // Overrides the chip ID so that the device passes the group filter but is not recognised as a
    // chip.
    cfg.Chip.wChipId = 0x1234;
    m_Backend.AddDevice(cfg);
    m_Backend.AddDevice(ChipDevice(2));
    AddToAudioGroup("VID_XXXX&PID_XXXX");
    Make();
    EXPECT_EQ(m_pFacade->GetConstructionResult(), kConstructSelectionFailed);
    // The pair is kept even though the selection failed, so after a failure the active pair and
    // the report type may belong to different devices.
    EXPECT_EQ(Active(), Pair(0x5555, 0x6666));
    EXPECT_EQ(m_pFacade->GetReportType(), 0) << "the report type keeps its old value";
    EXPECT_EQ(m_pFacade->SetActiveDevice(0x5555, 0x6666), 1);
    // A failed selection does not block later ones: choosing the real chip succeeds and brings its
    // report type 2 with it.
    EXPECT_EQ(m_pFacade->SetActiveDevice(kChipVid, kChipPid), 0);
    EXPECT_EQ(m_pFacade->GetReportType(), 2);
}

TEST_F(CFacadeRig, SelectionByPair)
{
    // The two chips have different report types, 2 and 0, so each switch shows in GetReportType as
    // well as in the pair.
    m_Backend.AddDevice(ChipDevice(2, 0x12AB, kPidB));
    m_Backend.AddDevice(ChipDevice(0));
    Make();
    m_pFacade->SetCheckDeviceId(0);
    // Two chips: (0, 0) takes the one found first.
    ASSERT_EQ(m_pFacade->SetActiveDevice(0, 0), 0);
    EXPECT_EQ(Active(), Pair(0x12AB, kPidB));
    EXPECT_EQ(m_pFacade->GetReportType(), 2);
    ASSERT_EQ(m_pFacade->SetActiveDevice(kChipVid, kChipPid), 0);
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    EXPECT_EQ(m_pFacade->GetReportType(), 0);
    // An absent pair: success, nothing changes.
    EXPECT_EQ(m_pFacade->SetActiveDevice(0x9999, 0x4620), 0);
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid));
    // One of the two is 0: entry 0, whatever its product ID.
    EXPECT_EQ(m_pFacade->SetActiveDevice(0, 0x4620), 0);
    // Product ID 0x4620 belongs to the second chip. Landing on the first, whose product ID is
    // 0x4621, shows that a half-given pair is not matched at all.
    EXPECT_EQ(Active(), Pair(0x12AB, kPidB));
    // The names cannot be listed: the selection fails.
    m_Backend.SetDeviceNameListFails(true);
    // An absent pair gave 0 above; a list that cannot be read gives 1. Both leave the active pair
    // as it was.
    EXPECT_EQ(m_pFacade->SetActiveDevice(kChipVid, kChipPid), 1);
    EXPECT_EQ(Active(), Pair(0x12AB, kPidB));
}

TEST_F(CFacadeRig, CheckDeviceIdOnlyOneSwitchesTheFilterOn)
{
    m_Backend.AddDevice(ChipDevice(0, 0x12AB, kPidB));
    m_Backend.AddDevice(ChipDevice(0));
    AddToAudioGroup("VID_3A70&PID_4620");
    Make();
    _DEVICE_LIST list{};
    ASSERT_EQ(m_pFacade->Search_Present_Device(list), 0);
    // The filter is on from construction, so only the chip in the audio group is listed.
    EXPECT_EQ(list.Number, 1);
    // The value is not treated as a plain true or false: 2 switches the filter off just as 0 does,
    // and both chips appear.
    ASSERT_EQ(m_pFacade->SetCheckDeviceId(2), 0);
    ASSERT_EQ(m_pFacade->Search_Present_Device(list), 0);
    EXPECT_EQ(list.Number, 2);
    // The other chip was found first, so choosing entry 0 again would have changed the pair.
    EXPECT_EQ(Active(), Pair(kChipVid, kChipPid)) << "the re-selection keeps the active pair";
    ASSERT_EQ(m_pFacade->SetCheckDeviceId(1), 0);
    ASSERT_EQ(m_pFacade->Search_Present_Device(list), 0);
    EXPECT_EQ(list.Number, 1);
}

TEST_F(CFacadeRig, DataOperationsNeedAnInterfaceOfTheActiveReportType)
{
    m_Backend.AddDevice(ChipDevice(2));
    Make();
    m_pFacade->SetCheckDeviceId(0);
    uint8_t b = 0;
    // No device has this pair, so each data operation returns -1.
    EXPECT_EQ(m_pFacade->GetRegisterData(0x1111, 0x2222, 0x7FF2, &b, 1, kReportId), -1);
    EXPECT_EQ(m_pFacade->ReadI2C(0x1111, 0x2222, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, kReportId), -1);
    EXPECT_EQ(m_pFacade->WriteI2C(0x1111, 0x2222, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, kReportId), -1);
    EXPECT_EQ(m_pFacade->ReadI2C_ByMode(0x1111, 0x2222, 0x50, 0, 1, 1, &b, 1, 0xFFFFFFFF, 0, kReportId), -1);
    EXPECT_EQ(m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x7FF2, &b, 1, kReportId), 0);
    EXPECT_EQ(b, 0x80);
    // The sequence's own codes pass through unchanged.
    EXPECT_EQ(m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x7FF2, &b, 1, 0), 2);
    uint32_t length = 0;
    EXPECT_EQ(m_pFacade->GetInputReportLength(kChipVid, kChipPid, length), 0);
    EXPECT_EQ(length, 8u);
    EXPECT_EQ(m_pFacade->GetInputReportLength(0x1111, 0x2222, length), -1);
    uint16_t chipId = 0;
    uint8_t flag = 0;
    EXPECT_EQ(m_pFacade->GetChipInformation(kChipVid, kChipPid, chipId, flag, length), 0);
    EXPECT_EQ(chipId, 0x8012);
}

TEST_F(CFacadeRig, EveryChipOperationLocksAndUnlocksTheHidLockOnly)
{
    m_Backend.AddDevice(ChipDevice(0));
    Make();
    m_pFacade->SetCheckDeviceId(0);
    const int before = HidLock().nLocks;
    uint8_t b = 0;
    uint16_t vid = 0;
    uint16_t pid = 0;
    uint32_t length = 0;
    uint16_t chipId = 0;
    uint8_t flag = 0;
    // The results of these calls are ignored, since only the lock counts matter here. Even calls
    // that touch no register, such as reading the active pair or setting the change callback, take
    // the lock.
    m_pFacade->GetActiveDevice(vid, pid);
    m_pFacade->SetDeviceChange(nullptr);
    m_pFacade->GetChipInformation(kChipVid, kChipPid, chipId, flag, length);
    m_pFacade->GetInputReportLength(kChipVid, kChipPid, length);
    m_pFacade->SetRegisterData(kChipVid, kChipPid, 0x0111, &b, 1, 0);
    m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x0111, &b, 1, 0);
    m_pFacade->ReadI2C(kChipVid, kChipPid, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, 0);
    m_pFacade->WriteI2C(kChipVid, kChipPid, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 5, 0);
    m_pFacade->ReadI2C_ByMode(kChipVid, kChipPid, 0x50, 0, 1, 1, &b, 1, 0xFFFFFFFF, 0, 0);
    // An unknown pair is looked up under the lock, so this call counts too and must release it on
    // its early return.
    m_pFacade->SetRegisterData(0x1111, 0x2222, 0x0111, &b, 1, 0);  // -1 path
    // Ten calls since the baseline, one lock each. An operation added to the list above must raise
    // this number.
    EXPECT_EQ(HidLock().nLocks - before, 10);
    EXPECT_EQ(HidLock().nLocks, HidLock().nUnlocks);
    EXPECT_EQ(HidLock().nDepth, 0);

    // The present-device search takes no lock.
    _DEVICE_LIST list{};
    const int locks = HidLock().nLocks;
    m_pFacade->Search_Present_Device(list);
    EXPECT_EQ(HidLock().nLocks, locks);
    EXPECT_EQ(m_Mutexes.m_mapStats[kAudioMutexName].nLocks, 0);
    EXPECT_EQ(m_Mutexes.m_mapStats[kSpeakerMutexName].nLocks, 0);
}

TEST_F(CFacadeRig, OperationsFromInsideAProgressCallbackDoNotDeadlock)
{
    const auto dev = m_Backend.AddDevice(ChipDevice(0, kChipVid, kChipPid, VTQ_SIM::kEeprom24C02Size));
    // Gives each of the 64 addresses its own value, for example 0x5B at address 1, so a shifted or
    // repeated byte shows up in the comparison below.
    for (uint32_t a = 0; a < 64; ++a)
        m_Backend.Chip(dev)->Eeprom().Poke(a, static_cast<uint8_t>(a ^ 0x5A));
    Make();
    m_pFacade->SetCheckDeviceId(0);
    uint8_t buf[64] = {};
    int nested = 0;
    auto progress = [&](uint16_t, uint16_t done) {
        if (done % 16 == 0) {
            uint8_t id = 0;
            // Adds 1 only if the call succeeds and the value is right, because the comparisons and
            // && are evaluated before the addition.
            nested += m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x7FF2, &id, 1, 0) == 0 && id == 0x80;
            // Selects again in the middle of the running transfer; the data check afterwards shows
            // that the transfer is not disturbed by it.
            nested += m_pFacade->SetActiveDevice(0, 0) == 0;
        }
        return 0;
    };
    ASSERT_EQ(m_pFacade->ReadI2C(kChipVid, kChipPid, 1, 0, buf, 64, 0xFFFFFFFF, progress, 0, 0), 0);
    // Steps of 16 over 64 bytes make four rounds with two nested calls each, so 8 means that every
    // one succeeded.
    EXPECT_EQ(nested, 8);
    for (uint32_t a = 0; a < 64; ++a)
        ASSERT_EQ(buf[a], a ^ 0x5A) << a;
    // The transfer holds depth 1 and a nested call raises it to 2. A lock that is not recursive
    // would block its own thread here.
    EXPECT_EQ(HidLock().nMaxDepth, 2) << "the nested operations took the lock again inside the transfer";
    EXPECT_EQ(HidLock().nLocks, HidLock().nUnlocks);
    EXPECT_EQ(HidLock().nDepth, 0);
}

// Board lock names: every place its own name, in characters any lock file name keeps.
// Another program's conversation with the board (its lock held on another thread):
// searches list the board as busy without a report to it, a transfer waits for it
// within the wait's budget and then gives up, sending nothing, and that budget is one
// for every wait of the facade, however many locks it waits for.
TEST_F(CFacadeRig, ABoardAnotherProgramTalksToIsNeverAskedAndItsWaitKeepsOneBudget)
{
    const auto dev = m_Backend.AddDevice(ChipDevice(2));
    Make();
    m_pFacade->SetCheckDeviceId(0);
    USB46XX_MGR::LOCK_ERROR error;
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bRelease{false};
    // The lock is held on another thread because one that is recursive per thread would let the
    // test's own thread straight in.
    std::thread other([&] {
        std::unique_ptr<USB46XX_MGR::INamedMutex> lock =
            m_Backend.OpenBoardLock(m_Backend.InterfacePath(dev, 0), error);
        ASSERT_NE(lock, nullptr);
        ASSERT_EQ(lock->Lock({}, error), kLockOk);
        bHeld = true;
        while (!bRelease)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        lock->Unlock();
    });
    // Nothing below may run before the board is really held, or the search could find it free.
    while (!bHeld)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_Backend.ClearRecords();

    std::vector<USBHID_MGR::BOARD_INFO> boards;
    ASSERT_EQ(m_pFacade->SearchBoards(boards), 0);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_TRUE(boards[0].bBusy);
    EXPECT_EQ(boards[0].btReportType, 2) << "told from its report lengths";
    EXPECT_TRUE(m_Backend.Records().empty()) << "a busy board was asked";

    constexpr uint32_t kBudgetMs = 300;
    // One budget of 300 ms has to cover the three refused waits that follow: the register read,
    // the I2C read and the section.
    m_pFacade->SetLockWait(LOCK_WAIT{kBudgetMs, {}});
    uint8_t b = 0;
    // Measured on the real steady clock, since the rig's own clock is a fake one and the waiting
    // takes real time.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x0111, &b, 1, kReportId), kDeviceLockFailed);
    EXPECT_EQ(m_pFacade->ReadI2C(kChipVid, kChipPid, 1, 0, &b, 1, 0xFFFFFFFF, nullptr, 0, kReportId),
              kDeviceLockFailed);
    {
        CUsb46xxMgr::CTransferSection section(*m_pFacade, kChipVid, kChipPid);
        EXPECT_EQ(section.Result(), kDeviceLockFailed);
    }
    const auto waited =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    // The lower bound of 250 ms shows that the facade waited instead of giving up at once, with 50
    // ms of slack for timing.
    EXPECT_GE(waited, kBudgetMs - 50);
    // Three separate waits of 300 ms would take about 900 ms, well above this limit of 600 ms.
    EXPECT_LT(waited, 2 * kBudgetMs) << "each wait took the whole budget again";
    // This text tells a held board lock from a refusal by the recording locks, whose reason is
    // "refused by the test".
    EXPECT_NE(m_pFacade->LastLockError().strReason.find("held by another program"), std::string::npos)
        << m_pFacade->LastLockError().strReason;
    EXPECT_TRUE(m_Backend.Records().empty()) << "a report was sent without the board's lock";

    // Must come before join, because the other thread loops until it sees this flag and only then
    // unlocks.
    bRelease = true;
    other.join();
    // Sets the wait anew, since the refused waits above used up the earlier budget.
    m_pFacade->SetLockWait(LOCK_WAIT{kBudgetMs, {}});
    // The same read that was refused now succeeds, and the board is no longer listed as busy, so
    // nothing of the earlier refusal sticks.
    EXPECT_EQ(m_pFacade->GetRegisterData(kChipVid, kChipPid, 0x0111, &b, 1, kReportId), 0);
    ASSERT_EQ(m_pFacade->SearchBoards(boards), 0);
    ASSERT_EQ(boards.size(), 1u);
    EXPECT_FALSE(boards[0].bBusy);
}

}  // namespace
}  // namespace DEVLIB_TEST

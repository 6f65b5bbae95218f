// The drive of the chip-answers target and the result codes each operation may give.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

#include "ChipStream.h"
#include "FuzzTargets.h"
#include "devlib/Usb46xxMgr.h"
#include "devlib/Usb46xxNames.h"

namespace VTQ_FUZZ {
namespace {

using namespace USBHID_MGR;

// One process-local recursive lock for every name: the drive runs on one thread.
class CLocalMutexes final : public USB46XX_MGR::INamedMutexProvider {
public:
    // The name is ignored and the error argument is left alone. Open and Create both succeed every
    // time, so no lock failure can mix into the result codes checked below.
    std::unique_ptr<USB46XX_MGR::INamedMutex> Open(const std::string&, USB46XX_MGR::LOCK_ERROR&) override
    {
        return Make();
    }
    std::unique_ptr<USB46XX_MGR::INamedMutex> Create(const std::string&, USB46XX_MGR::LOCK_ERROR&) override
    {
        return Make();
    }

private:
    // Holds a reference to the provider's mutex and owns nothing, so the provider must outlive
    // every handle it gives out.
    class CMutex final : public USB46XX_MGR::INamedMutex {
    public:
        explicit CMutex(std::recursive_mutex& m) : m_Mutex(m) {}
        int Lock(const USB46XX_MGR::LOCK_WAIT&, USB46XX_MGR::LOCK_ERROR&) override
        {
            // The wait limit is ignored. On a single thread the recursive lock is granted at once,
            // also when that thread already holds it.
            m_Mutex.lock();
            return USB46XX_MGR::kLockOk;
        }
        void Unlock() override { m_Mutex.unlock(); }
        std::string LockFile() const override { return "local"; }

    private:
        std::recursive_mutex& m_Mutex;
    };
    std::unique_ptr<USB46XX_MGR::INamedMutex> Make() { return std::make_unique<CMutex>(m_Mutex); }
    // Shared by all names, so taking a second name while holding the first locks the same mutex
    // again. With a plain mutex that would be a deadlock.
    std::recursive_mutex m_Mutex;
};

// step + inner for one of the steps with one of the inner codes.
bool IsStepCode(int code, std::initializer_list<int> steps, std::initializer_list<int> inner)
{
    // For example, the steps {1000, 2000} with the inner codes {3, 4} accept 1003, 1004, 2003 and
    // 2004, but not 1003 + 1000 + 1000 or a plain 1000.
    for (const int step : steps)
        for (const int in : inner)
            if (code == step + in)
                return true;
    return false;
}

constexpr std::initializer_list<int> kIdle = {kIdleTimeLimit, kIdleStatusReadFailed, kIdleStillBusy};
// Holds the failures only. Success is not listed, so a step combined with a successful inner
// result is refused as a code.
constexpr std::initializer_list<int> kReg = {kRegType1WithoutReportId, kRegType2WithoutReportId, kRegFirstReportRefused,
                                             kRegSecondReportRefused};
// The union of the two lists above, written out because initializer lists cannot be joined. A code
// added to either of them has to be added here too.
constexpr std::initializer_list<int> kIdleOrReg = {
    kIdleTimeLimit,           kIdleStatusReadFailed,  kIdleStillBusy,         kRegType1WithoutReportId,
    kRegType2WithoutReportId, kRegFirstReportRefused, kRegSecondReportRefused};

// The step 0 stands for a code without an offset: the register calls pass the transport's result
// on directly.
bool IsRegisterCode(int c) { return c == USB46XX_MGR::kFacadeNoInterface || c == kRegOk || IsStepCode(c, {0}, kReg); }

// The waits for idle can only fail with an idle code and the register steps only with a register
// code. A new step in the read sequence has to be listed here in the right group, or its failure
// stops the fuzz run.
bool IsReadCode(int c)
{
    return c == kI2COk || c == USB46XX_MGR::kFacadeNoInterface || c == kI2CBadDataMode || c == kReadStepOddWord ||
           IsStepCode(c, {kReadStepIdlePrelude, kReadStepIdleUnit}, kIdle) ||
           IsStepCode(c,
                      {kReadStepGetEnable, kReadStepSetEnable, kReadStepGetSlave, kReadStepSetSlave,
                       kReadStepGetAddrWidth, kReadStepSetAddrWidth, kReadStepStart, kReadStepGetData0,
                       kReadStepGetData1},
                      kReg);
}

// Unlike the read, the waits before and after a write unit may end in either kind of code, so they
// are checked against the joined list.
bool IsWriteCode(int c)
{
    return c == kI2COk || c == USB46XX_MGR::kFacadeNoInterface || c == kI2CBadDataMode || c == kWriteStepOddWord ||
           IsStepCode(c, {kWriteStepIdlePrelude}, kIdle) ||
           IsStepCode(c, {kWriteStepIdleBefore, kWriteStepIdleAfter}, kIdleOrReg) ||
           IsStepCode(
               c,
               {kWriteStepGetEnable, kWriteStepSetEnable, kWriteStepGetSlave, kWriteStepSetSlave, kWriteStepSetData1},
               kReg);
}

bool IsByModeCode(int c)
{
    return c == kI2COk || c == USB46XX_MGR::kFacadeNoInterface || c == kByModeBadDataMode ||
           c == kByModeOddSubAddress || c == kByModeOddLength ||
           IsStepCode(c,
                      {kByModeStepIdlePrelude, kByModeStepIdleUnit, kByModeStepIdleByteNext, kByModeStepIdleWordNext},
                      kIdle) ||
           IsStepCode(c,
                      {kByModeStepGetEnable, kByModeStepSetEnable, kByModeStepSetSlave, kByModeStepSetAddrWidth,
                       kByModeStepStart, kByModeStepGetData0, kByModeStepGetData1, kByModeStepAddrWidthNext},
                      kReg);
}

uint8_t DataMode(uint8_t btMode)
{
    // Modes 0 and 2 both give byte mode and 1 gives word mode. With 3 the upper six bits are taken
    // as they are, so 0x07 gives 1, 0x0B gives 2 and 0xFF gives 63, which brings in modes the
    // sequences have to refuse.
    switch (btMode & 3u) {
    case 0:
        return kDataModeByte;
    case 1:
        return kDataModeWord;
    case 2:
        return kDataModeByte;
    default:
        return static_cast<uint8_t>(btMode >> 2);
    }
}

// Progress goes up one unit at a time below the total.
class CProgressCheck {
public:
    explicit CProgressCheck(uint16_t total) : m_wTotal(total) {}
    USB46XX_MGR::ProgressCallback Callback()
    {
        // Captures this, so the object must live until the transfer has ended. DriveChip keeps it
        // in a named local for that reason.
        return [this](uint16_t total, uint16_t done) {
            FUZZ_CHECK(total == m_wTotal && done < total);
            // Any rising series passes, for instance 0, 2, 4 in word mode, but a repeated or
            // falling value does not.
            FUZZ_CHECK(m_nLast < 0 || done > m_nLast);
            m_nLast = done;
            return 1;  // ignored by the sequences
        };
    }

private:
    uint16_t m_wTotal;
    // An int, so that -1 can mean "no call yet" without clashing with a progress value of 0.
    int m_nLast = -1;
};

// VTQ_FUZZ_VERBOSE=1 shows each result on stderr, to read what an input did.
int Shown(const char* what, int code)
{
    // Read once for the whole process. Only the presence of the variable counts, so a value of 0
    // also switches the output on.
    static const bool s_bVerbose = std::getenv("VTQ_FUZZ_VERBOSE") != nullptr;
    if (s_bVerbose)
        std::fprintf(stderr, "%s: %d\n", what, code);
    return code;
}

}  // namespace

// Takes one manager through construction, search, identification, selection, register access and
// the transfers, and checks each result against the codes its operation may give. An expected
// failure does not end the run: the later calls still go ahead, so they are also tried with no
// chip selected.
void DriveChip(IHidBackend& backend, VTQ_COMMON::IClock& clock, const STREAM_HEADER& header)
{
    // The manager gets plain pointers to its dependencies, so the mutexes are declared before it
    // and destroyed after it.
    CLocalMutexes mutexes;
    USB46XX_MGR::USB46XX_DEPS deps;
    deps.pBackend = &backend;
    deps.pMutexes = &mutexes;
    deps.pClock = &clock;
    USB46XX_MGR::CUsb46xxMgr mgr(deps);
    const int nConstruct = mgr.GetConstructionResult();
    FUZZ_CHECK(nConstruct == USB46XX_MGR::kConstructOk || nConstruct == USB46XX_MGR::kConstructSelectionFailed);

    const int nFilter = Shown("filter off", mgr.SetCheckDeviceId(0));
    FUZZ_CHECK(nFilter == USB46XX_MGR::kFacadeOk || nFilter == USB46XX_MGR::kFacadeSelectFailed);
    _DEVICE_LIST list{};
    const int nSearch = Shown("search", mgr.Search_Present_Device(list));
    FUZZ_CHECK(nSearch == kSearchOk || nSearch == kSearchNoDeviceNames);
    FUZZ_CHECK(list.Number <= kMaxDeviceListEntries);

    // Only the first interface is addressed. An input without interfaces uses the pair 0:0, so the
    // calls still run.
    const uint16_t vid = header.vInterfaces.empty() ? 0 : header.vInterfaces[0].wVID;
    const uint16_t pid = header.vInterfaces.empty() ? 0 : header.vInterfaces[0].wPID;
    uint16_t chipId = 0;
    uint8_t reportIdFlag = 0;
    uint32_t outputLength = 0;
    const int nInfo = Shown("chip information", mgr.GetChipInformation(vid, pid, chipId, reportIdFlag, outputLength));
    FUZZ_CHECK(nInfo == kChipFound || nInfo == kChipNotFound);
    if (nInfo == kChipFound) {
        FUZZ_CHECK(CUsbHidMgr::IsChipId(chipId));
        // The three outputs have to agree with each other: flag 0 goes with the type 0 length
        // alone, and flag 1 with one of the two numbered lengths.
        FUZZ_CHECK((reportIdFlag == 0 && outputLength == kReportLength0) ||
                   (reportIdFlag == 1 && (outputLength == kReportLength2 || outputLength == kReportLength1)));
    }
    uint32_t inputLength = 0;
    const int nLength = Shown("input length", mgr.GetInputReportLength(vid, pid, inputLength));
    FUZZ_CHECK(nLength == kInputLengthOk || nLength == kInputLengthNoInterface || nLength == kInputLengthNoParser ||
               nLength == kInputLengthNoCaps);

    const int nSelect = Shown("select", mgr.SetActiveDevice(vid, pid));
    FUZZ_CHECK(nSelect == USB46XX_MGR::kFacadeOk || nSelect == USB46XX_MGR::kFacadeSelectFailed);
    const uint8_t reportType = mgr.GetReportType();
    FUZZ_CHECK(reportType <= kReportType2);
    // Depends on the report type, so it has to follow the selection. The option forces the ID to 0
    // for types 1 and 2 as well, which reaches the codes for a missing report ID.
    const uint8_t reportId = (header.btOptions & kOptReportIdZero) || reportType == kReportType0 ? 0 : 1;

    // Four bytes although the write passes a count of 1, because the read below asks for 4 into
    // the same array.
    uint8_t btSpeed[4] = {0x20, 0, 0, 0};
    FUZZ_CHECK(
        IsRegisterCode(Shown("register write", mgr.SetRegisterData(vid, pid, kRegI2CSpeed, btSpeed, 1, reportId))));
    FUZZ_CHECK(
        IsRegisterCode(Shown("register read", mgr.GetRegisterData(vid, pid, kRegI2CSpeed, btSpeed, 4, reportId))));

    const uint8_t dataMode = DataMode(header.btMode);
    // 0 stands for no limit; other values are used directly, so a limit lies between 1 and 255.
    const uint32_t timeLimit = header.btTimeLimit == 0 ? kNoTimeLimit : header.btTimeLimit;
    constexpr uint32_t kPauseMs = 5;
    for (const uint16_t wSize : {uint16_t{256}, uint16_t{512}, uint16_t{1024}, uint16_t{2048}}) {
        // Exactly the type's size: any write past it is caught by the sanitizer.
        std::vector<uint8_t> bytes(wSize);
        // Each transfer gets a new checker, since the last value seen must start again at -1.
        CProgressCheck readProgress(wSize);
        const int nRead = mgr.ReadI2C(vid, pid, dataMode, 0, bytes.data(), wSize, timeLimit, readProgress.Callback(),
                                      kPauseMs, reportId);
        FUZZ_CHECK(IsReadCode(Shown("read", nRead)));
        CProgressCheck writeProgress(wSize);
        // Sends back whatever the read left in the buffer. After a failed read that can be zeros
        // or part of the data, which does not matter as only the result code and the progress are
        // checked.
        const int nWrite = mgr.WriteI2C(vid, pid, dataMode, 0, bytes.data(), wSize, timeLimit, writeProgress.Callback(),
                                        kPauseMs, reportId);
        FUZZ_CHECK(IsWriteCode(Shown("write", nWrite)));
    }
    // Sized exactly like the buffers above, so a write past the four requested bytes is caught in
    // the same way.
    std::vector<uint8_t> slaveBytes(4);
    FUZZ_CHECK(IsByModeCode(Shown(
        "read by mode", mgr.ReadI2C_ByMode(vid, pid, 0x51, 0xFE, 1, dataMode, slaveBytes.data(),
                                           static_cast<uint32_t>(slaveBytes.size()), timeLimit, kPauseMs, reportId))));
}

}  // namespace VTQ_FUZZ

// CSimFaults: the faults a bench chip meets where a real board or link fails (the
// report path, the register model, the EEPROM cell), chosen by a seeded generator.
// Every decision is a pure function of the seed, the kind of event and its number
// (the n-th report, the n-th start of the I2C master, the n-th EEPROM write, each
// counted from the moment a process plugs the chip), so a run with a given seed meets
// the same faults at the same reports in every process that runs it.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace VTQ_SIM {

enum SIM_FAULT_KIND : uint8_t {
    kFaultRefuseOut,  // an output report refused
    kFaultDropIn,     // an input report not fetched
    kFaultLateIn,     // an input report that arrives late-ms after it was asked for
    kFaultGarble,     // a register answer garbled: a wrong value, another register's, a short report
    kFaultBusy,       // the master busy for longer than the polls allow, at a start
    kFaultLoseWrite,  // an EEPROM write acknowledged and lost
    kFaultFlip,       // an EEPROM write stored with one bit flipped
    kFaultUnplug,     // the board unplugged at a report
    kFaultReplug,     // the board unplugged at a report and plugged in again replug-ms later
    kFaultKinds
};

// The names of the kinds as the fault text and the journal write them.
const char* FaultKindName(SIM_FAULT_KIND kind);

constexpr uint32_t kFaultRateScale = 1000000000;  // rates are kept in parts per billion
constexpr uint32_t kDefaultLateMs = 250;
constexpr uint32_t kDefaultReplugMs = 200;
constexpr uint32_t kMaxFaultMs = 60000;
// The device library gives up on a busy master after this many polls.
constexpr uint32_t kLibraryIdlePolls = 10;

struct SIM_FAULT_SPEC {
    uint64_t qwSeed = 0;
    // The chance of each kind per event of its own (a report of its direction, a
    // start, an EEPROM write; unplugs per report of either direction), in parts per
    // billion.
    uint32_t dwRatePpb[kFaultKinds] = {};
    uint32_t dwLateMs = kDefaultLateMs;
    uint32_t dwReplugMs = kDefaultReplugMs;

    bool Any() const;
    bool operator==(const SIM_FAULT_SPEC&) const = default;
};

// "seed=N,refuse-out=R,drop-in=R,late-in=R,garble=R,busy=R,lose-write=R,flip=R,
// unplug=R,replug=R,late-ms=N,replug-ms=N", any of them, in any order; a rate R is a
// decimal from 0 to 1 with at most nine places ("0.0005"). false: error says why.
bool ParseFaultSpec(const std::string& text, SIM_FAULT_SPEC& spec, std::string& error);
// The canonical text: the seed, then only what is not the default, in the order above.
// Parses back to the same spec.
std::string FormatFaultSpec(const SIM_FAULT_SPEC& spec);

// What happens to one report.
enum class SIM_REPORT_FAULT : uint8_t {
    kNone,
    kRefuse,          // out: refused, the chip never sees it
    kDrop,            // in: no report delivered
    kLate,            // in: delivered as it should be, late-ms late
    kGarbleValue,     // in: the value bytes changed
    kGarbleRegister,  // in: the answer of a neighbouring register
    kGarbleShort,     // in: fewer bytes than asked, which the host takes as no report
    kUnplug,
    kReplug
};

// What happens to one EEPROM byte write that the part acknowledges.
enum class SIM_CELL_FAULT : uint8_t { kNone, kLose, kFlip };

class CSimFaults {
public:
    // journalPath non-empty: every fault injected appends a line there
    // ("report 1234 refuse-out"), for whoever checks a run afterwards.
    explicit CSimFaults(const SIM_FAULT_SPEC& spec, std::string journalPath = {});

    const SIM_FAULT_SPEC& Spec() const { return m_Spec; }

    // The fault of the chip's next report of that direction. salt: a further number
    // drawn with it, to pick the garbled value or register.
    SIM_REPORT_FAULT NextReport(bool out, uint32_t& salt);
    // At the next start of the master: the polls it then reads busy whatever it does
    // (more than the library's ten), or 0.
    uint32_t NextStart();
    // At the next acknowledged EEPROM write of one byte: whether it is lost or stored
    // with a bit flipped (value then holds the byte stored).
    SIM_CELL_FAULT NextCellWrite(uint8_t& value);

    // Faults of a kind injected so far, in this process.
    uint64_t Count(SIM_FAULT_KIND kind) const;

    // The plug side of a replug fault: the time (on the caller's clock) at which the
    // board is to be plugged in again, noted at the unplug; ReplugDue says once that it
    // has come and forgets it.
    void NoteReplugAt(uint64_t dueUs);
    bool ReplugDue(uint64_t nowUs);

private:
    double Draw(SIM_FAULT_KIND stream, uint64_t index, uint32_t* pSalt = nullptr) const;
    void Injected(SIM_FAULT_KIND kind, const char* event, uint64_t index, const char* detail = nullptr);

    SIM_FAULT_SPEC m_Spec;
    std::string m_strJournal;
    mutable std::mutex m_Mutex;
    uint64_t m_qwReports = 0;
    uint64_t m_qwStarts = 0;
    uint64_t m_qwCellWrites = 0;
    uint64_t m_qwCount[kFaultKinds] = {};
    uint64_t m_qwReplugDueUs = 0;
    bool m_bReplugPending = false;
};

}  // namespace VTQ_SIM

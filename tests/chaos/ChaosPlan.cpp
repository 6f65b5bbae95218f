// The plan of a chaos run from its seed, and the time it may take.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/RomDataMgr.h"
#include "tests/chaos/ChaosRun.h"

namespace VTQ_CHAOS {

namespace {

using VTQ_SIM::kFaultRateScale;

// The runs' own generator: splitmix64 over the seed.
class CRandom {
public:
    explicit CRandom(uint64_t seed) : m_qwState(seed * 0xD1B54A32D192ED03ull + 0x2545F4914F6CDD1Dull) {}
    uint64_t Next()
    {
        uint64_t x = (m_qwState += 0x9E3779B97F4A7C15ull);
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    // 0 .. n-1
    uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
    bool Chance(uint32_t percent) { return Below(100) < percent; }

private:
    uint64_t m_qwState;
};

struct TYPE_CHOICE {
    const char* szName;
    uint32_t dwSize;
    uint32_t dwWeight;  // per cent
};
// Mostly small parts: the promise is the same on every size, and the time budget is not.
constexpr TYPE_CHOICE kTypes[] = {{"24C02", 256, 72}, {"24C04", 512, 18}, {"24C08", 1024, 7}, {"24C16", 2048, 3}};

// The time limits the runs give the tool, and the pause after each byte written
// (the bench's EEPROM write cycle is 3 ms).
constexpr uint32_t kTimeoutMs = 20;
constexpr uint32_t kWritePauseMs = 3;
// The tool's own cost per report and the simulated wire's, a sleep's late wake-up
// included: about 10 us on an idle machine, up to 40 on a shared one under load.
constexpr double kReportCostUs = 50;
// A process's start: the bench attached, the chip searched and probed, the record
// opened; about 30 ms on an idle machine, ten times that on a shared one under load.
constexpr double kStartSeconds = 0.5;
// program looks at the bus every 100 ms; a few looks before and after the board.
constexpr double kProgramLooksSeconds = 0.4;

void Change(CRandom& rnd, std::vector<uint8_t>& bytes, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t& b = bytes[rnd.Below(static_cast<uint32_t>(bytes.size()))];
        b = static_cast<uint8_t>(b ^ (1 + rnd.Below(255)));
    }
}

std::vector<uint8_t> DefaultImage(uint32_t size)
{
    std::vector<uint8_t> image(size, 0xFF);
    std::memcpy(image.data(), VTQ_IMAGE::GetDefaultImage(), std::min<uint32_t>(size, 256));
    return image;
}

}  // namespace

const char* CommandName(CHAOS_COMMAND command)
{
    static const char* const kNames[kChaosCommands] = {"read", "write", "verify", "program"};
    return command < kChaosCommands ? kNames[command] : "?";
}

// Every draw here is part of what a seed means: the regression cases keep seeds, so a
// change of the plan's draws changes the runs they stand for.
CHAOS_PLAN MakePlan(uint64_t seed)
{
    CRandom rnd(seed);
    CHAOS_PLAN plan;
    plan.qwSeed = seed;
    plan.nCommand = static_cast<CHAOS_COMMAND>(rnd.Below(kChaosCommands));
    uint32_t pick = rnd.Below(100);
    const TYPE_CHOICE* type = kTypes;
    while (pick >= type->dwWeight) {
        pick -= type->dwWeight;
        ++type;
    }
    plan.szType = type->szName;
    plan.dwSize = type->dwSize;
    plan.btReportType = static_cast<uint8_t>(rnd.Below(3));
    plan.dwBusyPolls = rnd.Chance(70) ? 0 : 1 + rnd.Below(3);
    plan.dwLatencyUs = rnd.Chance(75) ? 0 : 5 + rnd.Below(20);
    plan.bAllBytes = rnd.Chance(10);
    plan.bLean = rnd.Chance(30);
    plan.dwTimeoutMs = kTimeoutMs;
    plan.dwWritePauseMs = kWritePauseMs;
    plan.qwSerialStart = rnd.Next() & 0x0000FFFFFFFFFFF0ull;

    // What the chip holds, and the image: a few bytes apart, so that the write is
    // short; now and then a whole image apart.
    const uint32_t content = rnd.Below(100);
    if (plan.nCommand == kChaosProgram) {
        plan.vImage = DefaultImage(plan.dwSize);
        plan.vBefore = plan.vImage;
        if (content < 8 && plan.dwSize == 256)
            std::fill(plan.vBefore.begin(), plan.vBefore.end(), 0xFF);
        else
            Change(rnd, plan.vBefore, rnd.Below(16));
    } else {
        plan.vBefore.assign(plan.dwSize, 0xFF);
        if (content < 40)
            plan.vBefore = DefaultImage(plan.dwSize);
        else if (content < 75)
            for (uint8_t& b : plan.vBefore)
                b = static_cast<uint8_t>(rnd.Next());
        plan.vImage = plan.vBefore;
        const bool same = plan.nCommand == kChaosVerify ? rnd.Chance(50) : rnd.Chance(10);
        if (!same)
            Change(rnd, plan.vImage, 1 + rnd.Below(24));
    }
    // Wire time only on the smallest part: a larger one at 20 us a report is out of the
    // time budget, and the time rule is the same on every size.
    if (plan.dwSize != 256)
        plan.dwLatencyUs = 0;
    if (plan.bAllBytes && plan.dwSize > 512)
        plan.bAllBytes = false;  // a whole 24C08 at 3 ms a byte is out of the budget

    // The faults: a level for the run, and each kind on or off. Reports come by the
    // thousand, starts by the hundred, EEPROM writes by the ten.
    static constexpr uint32_t kLevelsPpb[] = {0, 20000, 100000, 300000};
    const uint32_t level = kLevelsPpb[rnd.Below(4)];
    VTQ_SIM::SIM_FAULT_SPEC& f = plan.Faults;
    f.qwSeed = rnd.Next();
    for (size_t k = 0; k < VTQ_SIM::kFaultKinds; ++k) {
        if (!rnd.Chance(55))
            continue;
        uint64_t rate = level;
        if (k == VTQ_SIM::kFaultBusy)
            rate *= 4;
        if (k == VTQ_SIM::kFaultLoseWrite || k == VTQ_SIM::kFaultFlip)
            rate *= 100;
        f.dwRatePpb[k] = static_cast<uint32_t>(std::min<uint64_t>(rate, kFaultRateScale));
    }
    f.dwLateMs = kTimeoutMs + 5 + rnd.Below(20);
    f.dwReplugMs = 50 + rnd.Below(100);
    return plan;
}

double NominalSeconds(const CHAOS_PLAN& plan, const uint64_t (&faults)[VTQ_SIM::kFaultKinds])
{
    // Reports of one register write and of the idle wait's polls.
    const double write = plan.btReportType == 2 ? 1 : 2;
    const double polls = 2.0 * (plan.dwBusyPolls + 1);
    const double readByte = 2 + write + write + polls + 2;
    const double writeByte = polls + write + 2 + write + write + polls;
    const double blocks = plan.dwSize / 256.0;
    const double pass = plan.dwSize * readByte + blocks * (2 + write) + 40;
    // A read is taken when two passes agree: up to three passes; a write adds its
    // read-back to the backup's.
    const double passes = plan.nCommand == kChaosRead || plan.nCommand == kChaosVerify ? 3 : 3 + 1;
    uint32_t changed = 0;
    for (uint32_t i = 0; i < plan.dwSize; ++i)
        changed += plan.bAllBytes || plan.vBefore[i] != plan.vImage[i] ? 1 : 0;
    if (plan.nCommand == kChaosProgram)
        changed += 8;                                                  // the serial field and its switch
    const double reports = passes * pass + changed * writeByte + 200;  // + the search and the probe
    double board = reports * (plan.dwLatencyUs + kReportCostUs) / 1e6 + changed * plan.dwWritePauseMs / 1000.0;
    uint64_t met = 0;
    for (uint64_t n : faults)
        met += n;
    // Every fault may cost a time limit waited out (two: the read's and the write's).
    board += double(met + 1) * 2 * plan.dwTimeoutMs / 1000.0;
    board += double(faults[VTQ_SIM::kFaultLateIn]) * plan.Faults.dwLateMs / 1000.0;
    double total = kStartSeconds + board;
    if (plan.nCommand == kChaosProgram) {
        // A board back from a replug is programmed again.
        const double replugs = double(faults[VTQ_SIM::kFaultReplug]);
        total += kProgramLooksSeconds + replugs * (board + plan.Faults.dwReplugMs / 1000.0 + kProgramLooksSeconds);
    }
    return total;
}

std::string DescribePlan(const CHAOS_PLAN& plan)
{
    std::string text = "sim add --name c --eeprom " + plan.szType + " --report-type " +
                       std::to_string(plan.btReportType) + " --busy-polls " + std::to_string(plan.dwBusyPolls) +
                       " --latency-us " + std::to_string(plan.dwLatencyUs) + " --from before.bin";
    if (plan.Faults.Any())
        text += " --faults " + VTQ_SIM::FormatFaultSpec(plan.Faults);
    text += "; ";
    text += CommandName(plan.nCommand);
    if (plan.nCommand != kChaosRead)
        text += " image.bin";
    text += " --size " + plan.szType;
    if (plan.nCommand == kChaosRead)
        text += " -o out.bin";
    if (plan.nCommand == kChaosWrite)
        text += " --backup backup.bin";
    if (plan.nCommand == kChaosProgram) {
        char serial[16];
        std::snprintf(serial, sizeof serial, "%012llX", static_cast<unsigned long long>(plan.qwSerialStart));
        text += std::string(" --serial-start ") + serial + " --count 1 --db record.db";
    }
    if (plan.bAllBytes && (plan.nCommand == kChaosWrite || plan.nCommand == kChaosProgram))
        text += " --all-bytes";
    if (plan.bLean && (plan.nCommand == kChaosWrite || plan.nCommand == kChaosProgram))
        text += " --lean";
    return text;
}

}  // namespace VTQ_CHAOS

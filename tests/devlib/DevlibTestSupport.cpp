/*
 * Decodes recorded simulator reports into register operations and provides in-memory doubles for
 * the named locks and the device-ID store. The decoder pairs reports through one pending address,
 * so the records must stay in bus order. The lock provider logs each open and create, and its
 * mutexes write their counts into its map and read its result setting at lock time, so it must
 * outlive them.
 */
#include "DevlibTestSupport.h"

#include <algorithm>

namespace DEVLIB_TEST {

using VTQ_SIM::SIM_DIRECTION;
using VTQ_SIM::SIM_REPORT_RECORD;

// A type 0 OUT report with d[4] 0x10, d[2] 0x11 and d[3] 0x01 makes 0x0111 pending; the next IN
// report completes it as a read, an OUT report with d[4] 0x20 as a write. Type 1 does the same one
// byte lower with its own codes, and any other type takes the last layout.
std::vector<REG_OP> DecodeOps(const std::vector<SIM_REPORT_RECORD>& records, uint8_t reportType)
{
    std::vector<REG_OP> ops;
    bool bPending = false;
    uint16_t pending = 0;
    for (const SIM_REPORT_RECORD& rec : records) {
        if (!rec.bAccepted)
            continue;
        const auto& d = rec.btData;
        if (rec.nDirection == SIM_DIRECTION::kIn) {
            // An IN report without a pending address gives no op, so a second answer to the same
            // read is dropped too.
            if (!bPending)
                continue;
            const uint8_t value = reportType == 0 ? d[2] : reportType == 1 ? d[1] : d[3];
            ops.push_back(R(pending, value));
            bPending = false;
            continue;
        }
        switch (reportType) {
        case 0:
            if (d[4] == 0x10) {
                bPending = true;
                pending = static_cast<uint16_t>(d[2] | d[3] << 8);
            } else if (d[4] == 0x20 && bPending) {
                ops.push_back(W(pending, d[2]));
                bPending = false;
            }
            break;
        case 1:
            if (d[3] == 0x90) {
                bPending = true;
                pending = static_cast<uint16_t>(d[1] | d[2] << 8);
            } else if (d[3] == 0xA0 && bPending) {
                ops.push_back(W(pending, d[1]));
                bPending = false;
            }
            break;
        default: {
            const uint16_t address = static_cast<uint16_t>(d[1] | d[2] << 8);
            // This layout carries address and data in one report. The top bit of d[7] is masked
            // off, so 0x84 means a four-byte write, and a count of 0 marks a read.
            const int count = d[7] & 0x7F;
            if (count == 0) {
                bPending = true;
                pending = address;
            } else {
                // Data can only lie in d[3] to d[6], because d[7] is the count; larger counts are
                // clamped to 4.
                for (int i = 0; i < std::min(count, 4); ++i)
                    ops.push_back(W(static_cast<uint16_t>(address + i), d[3 + i]));
                bPending = false;
            }
            break;
        }
        }
    }
    return ops;
}

std::vector<REG_OP> OpsOn(const std::vector<REG_OP>& ops, uint16_t address)
{
    std::vector<REG_OP> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out),
                 [address](const REG_OP& op) { return op.wAddress == address; });
    return out;
}

// Unlike DecodeOps, this keeps reports that were not accepted.
std::vector<Bytes> OutReports(const std::vector<SIM_REPORT_RECORD>& records)
{
    std::vector<Bytes> out;
    for (const SIM_REPORT_RECORD& rec : records)
        if (rec.nDirection == SIM_DIRECTION::kOut)
            out.push_back(rec.Bytes());
    return out;
}

namespace {

class CRecordingMutex final : public USB46XX_MGR::INamedMutex {
public:
    CRecordingMutex(CRecordingMutexes::STATS& stats, std::string name, const CRecordingMutexes& owner)
        : m_Stats(stats), m_strName(std::move(name)), m_Owner(owner)
    {
    }
    int Lock(const USB46XX_MGR::LOCK_WAIT& wait, USB46XX_MGR::LOCK_ERROR& error) override
    {
        // Read at every Lock, so a test can change the result after the mutex was opened. A
        // refusal leaves all counters alone.
        if (m_Owner.m_nLockResult != USB46XX_MGR::kLockOk) {
            error.strLockFile = LockFile();
            error.strReason = "refused by the test";
            if (wait.OnWait)
                wait.OnWait(0);
            return m_Owner.m_nLockResult;
        }
        m_Mutex.lock();
        ++m_Stats.nLocks;
        // The counters change only while the mutex is held, here and in Unlock. A nested lock
        // raises the depth from 1 to 2, and the maximum stays 2 afterwards.
        m_Stats.nMaxDepth = std::max(m_Stats.nMaxDepth, ++m_Stats.nDepth);
        return USB46XX_MGR::kLockOk;
    }
    std::string LockFile() const override { return "/test/" + m_strName; }
    void Unlock() override
    {
        ++m_Stats.nUnlocks;
        --m_Stats.nDepth;
        m_Mutex.unlock();
    }

private:
    CRecordingMutexes::STATS& m_Stats;
    const std::string m_strName;
    const CRecordingMutexes& m_Owner;
    // The platform lock is recursive per thread; so is this one.
    std::recursive_mutex m_Mutex;
};

}  // namespace

std::unique_ptr<USB46XX_MGR::INamedMutex> CRecordingMutexes::Open(const std::string& name,
                                                                  USB46XX_MGR::LOCK_ERROR& error)
{
    // Logged before the outcome is known, so failed attempts appear in the call list as well.
    m_vCalls.push_back("open " + name);
    if (!m_bExisting) {
        error = {"/test/" + name, "no such lock"};
        return nullptr;
    }
    return std::make_unique<CRecordingMutex>(m_mapStats[name], name, *this);
}

std::unique_ptr<USB46XX_MGR::INamedMutex> CRecordingMutexes::Create(const std::string& name,
                                                                    USB46XX_MGR::LOCK_ERROR& error)
{
    m_vCalls.push_back("create " + name);
    if (m_bCreateFails) {
        error = {"/test/" + name, "cannot be created"};
        return nullptr;
    }
    return std::make_unique<CRecordingMutex>(m_mapStats[name], name, *this);
}

bool CMemoryIdStore::QueryValue(const std::string& group, const std::string& name, std::string& value)
{
    auto it = m_mapGroups.find(group);
    if (it == m_mapGroups.end())
        return false;
    // Names are decimal and count from 1: "1" gives element 0, while "0" or a number past the end
    // returns false and leaves value untouched. A name that is not a number makes stoul throw.
    const size_t index = std::stoul(name);
    if (index == 0 || index > it->second.size())
        return false;
    value = it->second[index - 1];
    return true;
}

void CMemoryIdStore::AddEntry(const std::string& group, const std::string& identity)
{
    // DES-CBC, zero IV, PKCS#5 under kGroupKey, Base64; made with the openssl command.
    static const std::map<std::string, std::string> kCiphers = {
        {"VID_XXXX&PID_XXXX", "jKkZGxQZ2iO8FgKmGXQP3j/c6vWKuwBj"},
        {"VID_12AX&PID_46XX", "md58GD1sPy0tTX9V8h3Gb69O7MyJSdAF"},
        {"VID_12AB&PID_4621", "ndZ9ghgMDvuyd9BZuhOCy7qQxjjfx9JN"},
        {"VID_3A70&PID_4620", "VNn2uok2Bjln/t3Q0Li9mQh+wOi/WbdT"},
        {"VID_3A70&PID_4621", "VNn2uok2Bjln/t3Q0Li9mZGsX+oo1SJy"},
    };
    // An identity outside the table makes at() throw std::out_of_range.
    m_mapGroups[group].push_back(identity + "," + kCiphers.at(identity));
}

}  // namespace DEVLIB_TEST

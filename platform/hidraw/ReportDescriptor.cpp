/*
 * Walks the items of a HID report descriptor once, keeping the global state (report size, count
 * and ID) that each Input or Output item then multiplies into bits. The bits add up per report ID
 * and direction inside a group, and a group's longest report becomes its length in bytes. Both
 * public parsers clear their result, run the same walk and differ only in whether top-level
 * collections get groups of their own. A malformed descriptor makes either return false with the
 * result still cleared.
 */
#include "platform/hidraw/ReportDescriptor.h"

#include <array>
#include <vector>
#include <cstdint>

namespace VTQ_PLATFORM {
namespace {

constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kTagInput = 0x8;
constexpr uint8_t kTagOutput = 0x9;
constexpr uint8_t kTagCollection = 0xA;
constexpr uint8_t kTagEndCollection = 0xC;
constexpr uint8_t kTagReportSize = 0x7;
constexpr uint8_t kTagReportId = 0x8;
constexpr uint8_t kTagReportCount = 0x9;
constexpr uint8_t kTagPush = 0xA;
constexpr uint8_t kTagPop = 0xB;
constexpr size_t kMaxPushDepth = 16;
constexpr size_t kReportIds = 256;

// The values that stay in force from one main item to the next until another global item changes
// them. Push and Pop save and restore the three together.
struct GLOBAL_STATE {
    uint32_t dwReportSize = 0;
    uint32_t dwReportCount = 0;
    uint8_t btReportId = 0;
};

// Item data is little-endian: the bytes 00 01 give 256. An item without data has the value 0. The
// caller passes at most four bytes and has checked that they lie inside the descriptor.
uint32_t ItemValue(const uint8_t* data, size_t size)
{
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i)
        value |= uint32_t(data[i]) << (8 * i);
    return value;
}

// Sizes and counts are 32-bit each, so a report's bits can pass 2^64 and its bytes
// 2^32: both saturate, so that an absurd report never reads as a small one (or none).
uint64_t AddBits(uint64_t total, uint64_t bits) { return total > UINT64_MAX - bits ? UINT64_MAX : total + bits; }

// No bits means no report, so not even the ID byte is counted. Otherwise the bits are rounded up
// to bytes before the ID byte is added: 512 bits give 64 + 1 = 65, and 9 bits give 1 + 1 + 1 = 3.
uint32_t LengthWithId(uint64_t bits)
{
    if (bits == 0)
        return 0;
    const uint64_t bytes = bits / 8 + (bits % 8 != 0 ? 1 : 0) + 1;
    return bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

// Bits per report ID of one group of reports.
struct REPORT_BITS {
    // One slot per possible ID, so a uint8_t index cannot leave the array. Slot 0 takes the
    // reports of a descriptor that declares no ID.
    std::array<uint64_t, kReportIds> Input{};
    std::array<uint64_t, kReportIds> Output{};
    bool bNumbered = false;

    REPORT_LENGTHS Lengths() const
    {
        uint64_t maxInput = 0;
        uint64_t maxOutput = 0;
        // Reports with different IDs travel separately, so the largest one counts and not their
        // sum: 64 bits under ID 1 and 512 bits under ID 2 give a length of 65.
        for (size_t id = 0; id < kReportIds; ++id) {
            maxInput = Input[id] > maxInput ? Input[id] : maxInput;
            maxOutput = Output[id] > maxOutput ? Output[id] : maxOutput;
        }
        REPORT_LENGTHS lengths;
        lengths.dwInputLength = LengthWithId(maxInput);
        lengths.dwOutputLength = LengthWithId(maxOutput);
        lengths.bNumbered = bNumbered;
        return lengths;
    }
};

// Walks the items; with bPerCollection every top-level collection gets a group of
// its own, otherwise all reports go to one.
bool WalkDescriptor(const uint8_t* descriptor, size_t length, bool bPerCollection, std::vector<REPORT_BITS>& groups)
{
    groups.clear();
    std::array<GLOBAL_STATE, kMaxPushDepth> stack{};
    size_t depth = 0;
    size_t nesting = 0;
    GLOBAL_STATE state;
    // Creates the first group on demand, so a descriptor that needs none leaves the list empty.
    // The group is looked up anew at each use because emplace_back can move the elements and leave
    // an older reference dangling.
    auto current = [&groups]() -> REPORT_BITS& {
        if (groups.empty())
            groups.emplace_back();
        return groups.back();
    };

    size_t pos = 0;
    while (pos < length) {
        const uint8_t prefix = descriptor[pos];
        if (prefix == kLongItemPrefix) {
            // A long item has three bytes before its data: the prefix, the data size and a tag. It
            // is stepped over whole and changes no state.
            if (pos + 3 > length)
                return false;
            const size_t dataSize = descriptor[pos + 1];
            if (pos + 3 + dataSize > length)
                return false;
            pos += 3 + dataSize;
            continue;
        }
        // The size code 3 stands for four data bytes, the others for their own value. The prefix
        // 0x95 thus splits into size 1, type 1 (global) and tag 9, a report count with one data
        // byte.
        const size_t size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        const uint8_t type = (prefix >> 2) & 3;
        const uint8_t tag = prefix >> 4;
        // This check must come before ItemValue, which reads its bytes without knowing where the
        // descriptor ends.
        if (pos + 1 + size > length)
            return false;
        const uint32_t value = ItemValue(descriptor + pos + 1, size);
        pos += 1 + size;

        if (type == kTypeGlobal) {
            switch (tag) {
            case kTagReportSize:
                state.dwReportSize = value;
                break;
            case kTagReportCount:
                state.dwReportCount = value;
                break;
            case kTagReportId:
                state.btReportId = static_cast<uint8_t>(value);
                current().bNumbered = true;
                break;
            case kTagPush:
                // The stack has a fixed size, so both ends are checked before the index moves. A
                // push too many or a pop too many rejects the whole descriptor.
                if (depth == kMaxPushDepth)
                    return false;
                stack[depth++] = state;
                break;
            case kTagPop:
                if (depth == 0)
                    return false;
                state = stack[--depth];
                break;
            default:
                break;
            }
        } else if (type == kTypeMain) {
            if (tag == kTagCollection) {
                // A new top-level collection; a report ID declared just before it
                // belongs to it when nothing was counted yet.
                if (nesting == 0 && bPerCollection && !groups.empty() &&
                    (groups.back().Input != std::array<uint64_t, kReportIds>{} ||
                     groups.back().Output != std::array<uint64_t, kReportIds>{}))
                    groups.emplace_back();
                current();
                ++nesting;
            } else if (tag == kTagEndCollection) {
                // A surplus end item is ignored; the unsigned counter would otherwise wrap, and no
                // later collection would count as top-level.
                if (nesting > 0)
                    --nesting;
            } else if (tag == kTagInput || tag == kTagOutput) {
                // One factor is widened first, so the product of two 32-bit values fits in 64
                // bits. Only the running sum can overflow, which AddBits catches.
                const uint64_t bits = uint64_t(state.dwReportSize) * state.dwReportCount;
                auto& totals = tag == kTagInput ? current().Input : current().Output;
                totals[state.btReportId] = AddBits(totals[state.btReportId], bits);
            }
        }
    }
    // Collections still open and pushes never popped are accepted at the end.
    return true;
}

}  // namespace

bool ParseReportLengths(const uint8_t* descriptor, size_t length, REPORT_LENGTHS& out)
{
    out = REPORT_LENGTHS{};
    std::vector<REPORT_BITS> groups;
    if (!WalkDescriptor(descriptor, length, false, groups))
        return false;
    // Without any group the lengths stay zero, which is a success: an empty descriptor describes
    // no report.
    if (!groups.empty())
        out = groups.front().Lengths();
    return true;
}

bool ParseCollectionLengths(const uint8_t* descriptor, size_t length, std::vector<REPORT_LENGTHS>& out)
{
    out.clear();
    std::vector<REPORT_BITS> groups;
    if (!WalkDescriptor(descriptor, length, true, groups))
        return false;
    for (const REPORT_BITS& group : groups)
        out.push_back(group.Lengths());
    return true;
}

}  // namespace VTQ_PLATFORM

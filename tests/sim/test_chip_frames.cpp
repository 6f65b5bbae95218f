// The report frames of the three report types, exact bytes in and out.
#include <gtest/gtest.h>

#include <vector>

#include "sim/SimChip.h"

namespace {

using Bytes = std::vector<uint8_t>;
using VTQ_SIM::CSimChip;

constexpr uint8_t kId = 1;
// Fills the reply bytes that carry no register. Tests compare whole replies, so a value in the
// wrong place fails as well.
constexpr uint8_t F = VTQ_SIM::kReplyFillByte;

// Drives a chip directly, with no backend or handle between. Out sends a frame at the length it
// has, so wrong lengths reach the chip too; In fetches a reply into a cleared buffer. The clock is
// declared before the chip because the chip is built from it.
class SimChipFrames : public ::testing::Test {
protected:
    bool Out(uint8_t type, Bytes frame) { return m_Chip.HandleOutputReport(type, kId, frame.data(), frame.size()); }
    // Fetches a reply of the type's length with byte 0 set as the library sets it.
    bool In(uint8_t type, Bytes& reply, uint8_t first)
    {
        reply.assign(VTQ_SIM::ReportLengthOfType(type), 0);
        reply[0] = first;
        return m_Chip.HandleInputReport(type, kId, reply.data(), reply.size());
    }

    VTQ_COMMON::CFakeClock m_Clock;
    CSimChip m_Chip{m_Clock, VTQ_SIM::SIM_CHIP_CONFIG{}};
};

// A write takes two frames. The first latches the address, low byte first: 34 12 is 0x1234, tag
// 0x10. The second carries the value, the marker 0x01 and tag 0x20. A read sends the address frame
// alone and then fetches the reply, with the value in byte 2.
TEST_F(SimChipFrames, Type0WriteAndRead)
{
    ASSERT_TRUE(Out(0, {0x00, 0x60, 0x34, 0x12, 0x10}));
    ASSERT_TRUE(Out(0, {0x00, 0x60, 0x5A, 0x01, 0x20}));
    EXPECT_EQ(m_Chip.PeekRegister(0x1234), 0x5A);

    m_Chip.PokeRegister(0x0111, 0xC3);
    ASSERT_TRUE(Out(0, {0x00, 0x60, 0x11, 0x01, 0x10}));
    Bytes reply;
    ASSERT_TRUE(In(0, reply, 0));
    EXPECT_EQ(reply, (Bytes{0x00, F, 0xC3, F, F}));
}

// The same two steps as type 0 in four bytes: the report ID replaces the two leading bytes, the
// tags are 0x90 and 0xA0, and the value comes back in byte 1.
TEST_F(SimChipFrames, Type1WriteAndRead)
{
    ASSERT_TRUE(Out(1, {kId, 0x34, 0x12, 0x90}));
    ASSERT_TRUE(Out(1, {kId, 0x5A, 0x01, 0xA0}));
    EXPECT_EQ(m_Chip.PeekRegister(0x1234), 0x5A);

    ASSERT_TRUE(Out(1, {kId, 0xF2, 0x7F, 0x90}));
    Bytes reply;
    ASSERT_TRUE(In(1, reply, kId));
    EXPECT_EQ(reply, (Bytes{kId, 0x80, F, F}));
}

// Address, data and count share one frame. The last byte has bit 7 set and the count below it:
// 0x81 writes one register, 0x80 writes none and asks for a read.
TEST_F(SimChipFrames, Type2WritesUpToFourRegistersAndReadsFour)
{
    ASSERT_TRUE(Out(2, {kId, 0x00, 0x20, 0x11, 0x00, 0x00, 0x00, 0x81}));
    EXPECT_EQ(m_Chip.PeekRegister(0x2000), 0x11);
    EXPECT_EQ(m_Chip.PeekRegister(0x2001), 0x00);

    // A count above four (the library sends the full count) moves the four bytes it carries.
    ASSERT_TRUE(Out(2, {kId, 0x10, 0x20, 0x11, 0x22, 0x33, 0x44, 0x86}));
    EXPECT_EQ(m_Chip.PeekRegister(0x2013), 0x44);
    EXPECT_EQ(m_Chip.PeekRegister(0x2014), 0x00);

    ASSERT_TRUE(Out(2, {kId, 0x10, 0x20, 0x00, 0x00, 0x00, 0x00, 0x80}));
    Bytes reply;
    ASSERT_TRUE(In(2, reply, kId));
    EXPECT_EQ(reply, (Bytes{kId, F, F, 0x11, 0x22, 0x33, 0x44, F}));

    ASSERT_TRUE(Out(2, {kId, 0xF2, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x80}));
    ASSERT_TRUE(In(2, reply, kId));
    EXPECT_EQ(reply[3], 0x80);
    EXPECT_EQ(reply[4], 0x12);
}

// The two-byte write over the ID at 0x7FF2 is accepted as a frame but has no effect; only
// SetChipId changes the ID.
TEST_F(SimChipFrames, ChipIdIsConfigurableAndReadOnly)
{
    m_Chip.SetChipId(0x7F80);
    ASSERT_TRUE(Out(2, {kId, 0xF2, 0x7F, 0xAA, 0xBB, 0x00, 0x00, 0x82}));
    EXPECT_EQ(m_Chip.ChipId(), 0x7F80);
}

struct BAD_FRAME {
    const char* szWhy;
    uint8_t btType;
    Bytes vSetup;  // an accepted frame sent first (empty: none)
    Bytes vFrame;
};

class SimChipBadFrames : public SimChipFrames, public ::testing::WithParamInterface<BAD_FRAME> {};

TEST_P(SimChipBadFrames, AreRefusedAndChangeNothing)
{
    const BAD_FRAME& c = GetParam();
    if (!c.vSetup.empty()) {
        ASSERT_TRUE(Out(c.btType, c.vSetup));
    }
    EXPECT_FALSE(Out(c.btType, c.vFrame)) << c.szWhy;
    // The counter is wider than a register address, since a 16-bit one would wrap at 0xFFFF and
    // never end the loop. The skipped 0x7FF2 and 0x7FF3 hold the chip ID.
    for (uint32_t a = 0; a < 0x10000; ++a) {
        if (a != 0x0110 && a != 0x7FF2 && a != 0x7FF3) {
            ASSERT_EQ(m_Chip.PeekRegister(static_cast<uint16_t>(a)), 0) << c.szWhy << " register " << a;
        }
    }
}

// The marker cases send an address first, or they would be refused for the missing address
// instead. In "byte past the count" 0x81 announces one byte while the second is not zero: unused
// data bytes must be 0.
INSTANTIATE_TEST_SUITE_P(
    AllTypes, SimChipBadFrames,
    ::testing::Values(
        BAD_FRAME{"type 0 byte 0 not 0", 0, {}, {0x01, 0x60, 0x34, 0x12, 0x10}},
        BAD_FRAME{"type 0 prefix not 60", 0, {}, {0x00, 0x61, 0x34, 0x12, 0x10}},
        BAD_FRAME{"type 0 unknown tag", 0, {}, {0x00, 0x60, 0x34, 0x12, 0x30}},
        BAD_FRAME{"type 0 too short", 0, {}, {0x00, 0x60, 0x34, 0x12}},
        BAD_FRAME{"type 0 data without address", 0, {}, {0x00, 0x60, 0x5A, 0x01, 0x20}},
        BAD_FRAME{"type 0 data marker not 01", 0, {0x00, 0x60, 0x34, 0x12, 0x10}, {0x00, 0x60, 0x5A, 0x02, 0x20}},
        BAD_FRAME{"type 1 wrong report ID", 1, {}, {0x02, 0x34, 0x12, 0x90}},
        BAD_FRAME{"type 1 report ID 0", 1, {}, {0x00, 0x34, 0x12, 0x90}},
        BAD_FRAME{"type 1 type 0 framing", 1, {}, {0x00, 0x60, 0x34, 0x12, 0x10}},
        BAD_FRAME{"type 1 data without address", 1, {}, {kId, 0x5A, 0x01, 0xA0}},
        BAD_FRAME{"type 1 data marker not 01", 1, {kId, 0x34, 0x12, 0x90}, {kId, 0x5A, 0x00, 0xA0}},
        BAD_FRAME{"type 2 count without bit 7", 2, {}, {kId, 0x34, 0x12, 0x5A, 0, 0, 0, 0x01}},
        BAD_FRAME{"type 2 byte past the count", 2, {}, {kId, 0x34, 0x12, 0x5A, 0x01, 0, 0, 0x81}},
        BAD_FRAME{"type 2 read carrying data", 2, {}, {kId, 0x34, 0x12, 0x5A, 0, 0, 0, 0x80}},
        BAD_FRAME{"type 2 wrong report ID", 2, {}, {0x02, 0x34, 0x12, 0x5A, 0, 0, 0, 0x81}},
        BAD_FRAME{"type 2 too long", 2, {}, {kId, 0x34, 0x12, 0x5A, 0, 0, 0, 0x81, 0}},
        BAD_FRAME{"type 2 data of a type 1 write", 2, {}, {kId, 0x5A, 0x01, 0xA0, 0, 0, 0, 0}}));

TEST_F(SimChipFrames, InputReportsNeedAPendingReadOfTheirType)
{
    Bytes reply;
    EXPECT_FALSE(In(0, reply, 0)) << "nothing asked";

    ASSERT_TRUE(Out(1, {kId, 0xF2, 0x7F, 0x90}));
    EXPECT_FALSE(In(0, reply, 0)) << "latched by another report type";
    EXPECT_FALSE(In(1, reply, 2)) << "wrong report ID in byte 0";
    // The two refused fetches above did not use up the pending read; only a successful one does.
    ASSERT_TRUE(In(1, reply, kId));
    EXPECT_FALSE(In(1, reply, kId)) << "one reply per request";

    ASSERT_TRUE(Out(0, {0x00, 0x60, 0xF2, 0x7F, 0x10}));
    ASSERT_TRUE(Out(0, {0x00, 0x60, 0x00, 0x01, 0x20}));
    EXPECT_FALSE(In(0, reply, 0)) << "the data report consumed the address";

    ASSERT_TRUE(Out(2, {kId, 0xF2, 0x7F, 0x00, 0x00, 0x00, 0x00, 0x80}));
    // Five bytes is the length for type 0, while a type 2 reply has eight.
    reply.assign(5, 0);
    reply[0] = kId;
    EXPECT_FALSE(m_Chip.HandleInputReport(2, kId, reply.data(), reply.size())) << "wrong length";
}

}  // namespace

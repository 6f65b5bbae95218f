/*
 * Tests the simulated EEPROM on its own, with no chip around it: which block an access reaches,
 * how addresses wrap, and how long the part stays busy after a write. Read and Write act as bus
 * accesses and can be refused, while Peek and Fill reach the stored bytes directly. Time comes
 * from a fake clock, so a write cycle ends only when a test advances it.
 */
#include <gtest/gtest.h>

#include "sim/SimEeprom.h"

using VTQ_SIM::CSimEeprom;

namespace {

// Larger than any offset in a part, so in the loop below no byte is exempt and all of them must
// still be erased.
constexpr uint32_t kNoPart = 0xFFFFFFFF;

// The expected offset is block times 256 plus 0x10: block 3 gives 0x310.
struct BLOCK_CASE {
    uint32_t dwSize;
    uint8_t btBlock;
    uint32_t dwExpectedOffset;  // where byte 0x10 of that block lands; kNoPart: nowhere
};

class SimEepromBlocks : public ::testing::TestWithParam<BLOCK_CASE> {};

// A block inside the part holds its bytes; one beyond its size is no part on the
// bus: the write is lost, the read gives 0xFF and no block shows through.
TEST_P(SimEepromBlocks, BlockBitsPickTheirBlockOrNoPart)
{
    VTQ_COMMON::CFakeClock clock;
    const BLOCK_CASE c = GetParam();
    CSimEeprom eeprom(clock, c.dwSize);
    const uint8_t value = 0x5A;
    const bool answers = c.dwExpectedOffset != kNoPart;
    EXPECT_EQ(eeprom.Write(c.btBlock, 0x10, &value, 1), answers);
    if (answers) {
        EXPECT_EQ(eeprom.Peek(c.dwExpectedOffset), value);
    }
    for (uint32_t i = 0; i < eeprom.Size(); ++i) {
        if (i != c.dwExpectedOffset) {
            ASSERT_EQ(eeprom.Peek(i), 0xFF) << "byte " << i;
        }
    }
    EXPECT_EQ(eeprom.WritesLost(), answers ? 0u : 1u);

    // The write has started a cycle; without this step an answering block would refuse the read
    // too.
    clock.AdvanceUs(eeprom.WriteCycleUs());
    eeprom.Fill(0x00);  // what a block beyond would alias onto reads 0x00, not 0xFF
    // Starts as neither 0x00 nor 0xFF, so a Read that leaves the buffer alone is noticed.
    uint8_t out[2] = {0x11, 0x11};
    EXPECT_EQ(eeprom.Read(c.btBlock, 0x10, out, 2), answers);
    EXPECT_EQ(out[0], answers ? 0x00 : 0xFF);
    EXPECT_EQ(out[1], answers ? 0x00 : 0xFF);
}

// A part has one block for every 256 bytes, so 512 bytes answer to blocks 0 and 1 only. The cases
// take the first block beyond the smaller parts and some further out.
INSTANTIATE_TEST_SUITE_P(AllSizes, SimEepromBlocks,
                         ::testing::Values(BLOCK_CASE{256, 0, 0x010}, BLOCK_CASE{256, 1, kNoPart},
                                           BLOCK_CASE{256, 5, kNoPart}, BLOCK_CASE{512, 1, 0x110},
                                           BLOCK_CASE{512, 2, kNoPart}, BLOCK_CASE{512, 3, kNoPart},
                                           BLOCK_CASE{1024, 3, 0x310}, BLOCK_CASE{1024, 4, kNoPart},
                                           BLOCK_CASE{1024, 6, kNoPart}, BLOCK_CASE{2048, 7, 0x710},
                                           BLOCK_CASE{2048, 2, 0x210}));

// Only the low eight address bits count up: from 0xFE the three bytes go to 0xFE, 0xFF and 0x00 of
// block 1, the last one at 0x100.
TEST(SimEeprom, AddressWrapsInsideItsBlock)
{
    VTQ_COMMON::CFakeClock clock;
    CSimEeprom eeprom(clock, 512);
    const uint8_t in[3] = {1, 2, 3};
    ASSERT_TRUE(eeprom.Write(1, 0xFE, in, 3));
    EXPECT_EQ(eeprom.Peek(0x1FE), 1);
    EXPECT_EQ(eeprom.Peek(0x1FF), 2);
    EXPECT_EQ(eeprom.Peek(0x100), 3);
    EXPECT_EQ(eeprom.Peek(0x200 % 512), 0xFF);  // not spilled into block 0
}

TEST(SimEeprom, WriteCycleLosesWritesAndReadsGiveFF)
{
    VTQ_COMMON::CFakeClock clock;
    CSimEeprom eeprom(clock, 256);
    const uint8_t a = 0x11, b = 0x22;
    ASSERT_TRUE(eeprom.Write(0, 0, &a, 1));
    EXPECT_TRUE(eeprom.IsBusy());

    // One microsecond before the end the part is still busy.
    clock.AdvanceUs(VTQ_SIM::kDefaultWriteCycleUs - 1);
    uint8_t out = 0;
    EXPECT_FALSE(eeprom.Read(0, 0, &out, 1));
    EXPECT_EQ(out, 0xFF);
    EXPECT_FALSE(eeprom.Write(0, 1, &b, 1));
    EXPECT_EQ(eeprom.WritesLost(), 1u);

    clock.AdvanceUs(1);
    // The refused write did not restart the cycle, or the part would still be busy here.
    EXPECT_FALSE(eeprom.IsBusy());
    ASSERT_TRUE(eeprom.Read(0, 0, &out, 1));
    EXPECT_EQ(out, 0x11);
    EXPECT_EQ(eeprom.Peek(1), 0xFF);  // the lost write left nothing
}

TEST(SimEeprom, ReadsDoNotStartACycleAndTheCycleIsConfigurable)
{
    VTQ_COMMON::CFakeClock clock;
    CSimEeprom eeprom(clock, 256);
    uint8_t out[2];
    EXPECT_TRUE(eeprom.Read(0, 0, out, 2));
    EXPECT_FALSE(eeprom.IsBusy());
    // With no cycle the second write is taken at once, though the clock never moves.
    eeprom.SetWriteCycleUs(0);
    const uint8_t v[2] = {7, 8};
    EXPECT_TRUE(eeprom.Write(0, 0, v, 1));
    EXPECT_TRUE(eeprom.Write(0, 1, v + 1, 1));
    EXPECT_EQ(eeprom.Peek(1), 8);
}

TEST(SimEeprom, TypeNamesAndSizes)
{
    // Names are matched without regard to case; an unknown name gives size 0, and an unknown size
    // an empty name.
    EXPECT_EQ(VTQ_SIM::EepromSizeFromName("24c08"), 1024u);
    EXPECT_EQ(VTQ_SIM::EepromSizeFromName("24C32"), 0u);
    EXPECT_EQ(VTQ_SIM::EepromTypeName(2048), "24C16");
    EXPECT_EQ(VTQ_SIM::EepromTypeName(300), "");
    VTQ_COMMON::CFakeClock clock;
    EXPECT_EQ(CSimEeprom(clock, 300).Size(), 256u);  // an impossible size falls back to a 24C02
}

}  // namespace

// The chip's I2C master: address split, block bits, enable bit, busy polls and
// the EEPROM's write cycle as the registers show them.
#include <gtest/gtest.h>

#include "sim/SimChip.h"

namespace {

using namespace VTQ_SIM;

// Drives the chip's registers directly, without a backend. The default EEPROM has eight blocks, so
// each value of the three block bits finds memory.
class SimI2CMaster : public ::testing::Test {
protected:
    explicit SimI2CMaster(uint32_t eepromSize = kEeprom24C16Size)
        : m_Chip(m_Clock, SIM_CHIP_CONFIG{kDefaultChipId, eepromSize, kDefaultWriteCycleUs, 0, nullptr})
    {
        // Starts are ignored without this bit, so it is set once for the tests and cleared only
        // where that is the subject.
        m_Chip.WriteRegister(kRegI2CEnable, kEnableBit);
    }

    // One transaction as the library programs it.
    void Start(uint8_t slave, uint8_t addrWidth, uint8_t control)
    {
        // The control register goes last, because its start bit runs the transaction with the
        // slave and width registers as they stand.
        m_Chip.WriteRegister(kRegI2CSlave, slave);
        m_Chip.WriteRegister(kRegI2CAddrWidth, addrWidth);
        m_Chip.WriteRegister(kRegI2CControl, control);
    }
    // Moves the clock past the EEPROM's write cycle, so the next transaction is answered again.
    void Settle() { m_Clock.AdvanceUs(kDefaultWriteCycleUs); }

    VTQ_COMMON::CFakeClock m_Clock;
    CSimChip m_Chip;
};

TEST_F(SimI2CMaster, ByteModeSplitsTheAddressOver0008And000B)
{
    // Address 0x1C5: block 1, 0x0008 low bits 4 + 3, control 0x85 / 0xC5.
    m_Chip.Eeprom().Poke(0x1C5, 0xAB);
    // The low byte 0xC5 is split: its top two bits, 3, go into 0x0008 beside the byte mode bit 4,
    // and its low six bits, 0x05, into control with the start bit 0x80. The write below adds 0x40.
    Start(0x51, 0xF8 | 0x07, 0x85);  // bits 3-7 of 0x0008 play no part
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), 0xAB);
    EXPECT_EQ(m_Chip.TransactionCount(), 1u);

    m_Chip.WriteRegister(kRegI2CData0, 0x77);
    Start(0x51, 0x07, 0xC5);
    EXPECT_EQ(m_Chip.Eeprom().Peek(0x1C5), 0x77);
    // 0xC5 was written; without the start bit 0x80 that leaves 0x45.
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl), 0x45) << "busy bit clear, the rest as written";
}

TEST_F(SimI2CMaster, WordModeMovesTwoBytesAtTheWordIndex)
{
    // Address 0x0C6: word index 0x63, 0x0008 bit 0 = 1, control 0xA3.
    m_Chip.Eeprom().Poke(0x0C6, 0x12);
    m_Chip.Eeprom().Poke(0x0C7, 0x34);
    // The word index is 0xC6 / 2 = 0x63. Its low six bits, 0x23, make control 0x80 + 0x23 = 0xA3,
    // and the bit above them goes into bit 0 of 0x0008. Leaving out the 4 there selects word mode.
    Start(0x50, 0x01, 0xA3);
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), 0x12);
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData1), 0x34);

    m_Chip.WriteRegister(kRegI2CData0, 0xAA);
    m_Chip.WriteRegister(kRegI2CData1, 0xBB);
    Start(0x57, 0x00, 0xC0 | 0x3F);  // word 0x3F of block 7: bytes 0x77E, 0x77F
    EXPECT_EQ(m_Chip.Eeprom().Peek(0x77E), 0xAA);
    EXPECT_EQ(m_Chip.Eeprom().Peek(0x77F), 0xBB);
    EXPECT_EQ(m_Chip.Eeprom().WritesDone(), 1u) << "a word is one write cycle";
}

TEST_F(SimI2CMaster, NoTransactionWithoutTheEnableBit)
{
    // Every bit but the enable bit is set, so no other bit can stand in for it.
    m_Chip.WriteRegister(kRegI2CEnable, 0xFE);
    m_Chip.Eeprom().Poke(0, 0x42);
    m_Chip.WriteRegister(kRegI2CData0, 0x99);
    Start(0x50, 0x04, 0x80);
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), 0x99);
    Start(0x50, 0x04, 0xC0);
    EXPECT_EQ(m_Chip.Eeprom().Peek(0), 0x42);
    EXPECT_EQ(m_Chip.TransactionCount(), 0u);
    EXPECT_EQ(m_Chip.IgnoredStarts(), 2u);
}

TEST_F(SimI2CMaster, OnlySlaves50To57Answer)
{
    m_Chip.Eeprom().Poke(0x105, 0x3C);
    // Cleared first, so that the idle byte read below must come from this transaction.
    m_Chip.WriteRegister(kRegI2CData0, 0x00);
    Start(0x60, 0x04, 0x85);
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), kBusIdleByte) << "nobody acknowledges 0x60";
    m_Chip.WriteRegister(kRegI2CData0, 0x01);
    // The low three bits of 0x61 name block 1, and the rest names address 5. A chip that looked
    // only at those bits would store 0x01 at 0x105.
    Start(0x61, 0x04, 0xC5);
    EXPECT_EQ(m_Chip.Eeprom().Peek(0x105), 0x3C);
    EXPECT_EQ(m_Chip.Eeprom().WritesDone(), 0u);
}

// Block bits beyond the part's size select no part: reads give 0xFF, writes are
// lost, and no byte of a present block changes or shows through.
TEST_F(SimI2CMaster, BlocksBeyondThePartDoNotAnswer)
{
    struct CASE {
        uint32_t dwSize;
        uint8_t btFirstMissing;
    };
    // The parts have 1, 2 and 4 blocks, so the first missing block has that same number.
    for (const CASE& c : {CASE{kEeprom24C02Size, 1}, CASE{kEeprom24C04Size, 2}, CASE{kEeprom24C08Size, 4}}) {
        CSimChip chip(m_Clock, SIM_CHIP_CONFIG{kDefaultChipId, c.dwSize, kDefaultWriteCycleUs, 0, nullptr});
        chip.WriteRegister(kRegI2CEnable, kEnableBit);
        // The pattern gives address 5 the value 0x5F in each block, so a stray 0xC3 would show up
        // in the comparison at the end.
        for (uint32_t a = 0; a < c.dwSize; ++a)
            chip.Eeprom().Poke(a, static_cast<uint8_t>(a ^ 0x5A));
        for (uint8_t block = c.btFirstMissing; block < 8; ++block) {
            chip.WriteRegister(kRegI2CSlave, static_cast<uint8_t>(kEepromSlaveBase | block));
            chip.WriteRegister(kRegI2CAddrWidth, 0x04);  // byte mode, address 0x05
            chip.WriteRegister(kRegI2CData0, 0x00);
            chip.WriteRegister(kRegI2CControl, 0x85);
            EXPECT_EQ(chip.PeekRegister(kRegI2CData0), kBusIdleByte) << c.dwSize << " block " << int(block);
            chip.WriteRegister(kRegI2CData0, 0xC3);
            chip.WriteRegister(kRegI2CControl, 0xC5);
            // Time passes even though the write should be lost; otherwise a write cycle wrongly
            // begun could be what keeps the next block from answering.
            m_Clock.AdvanceUs(kDefaultWriteCycleUs);
        }
        EXPECT_EQ(chip.Eeprom().WritesDone(), 0u) << c.dwSize;
        // One write per missing block: 7, 6 and 4 for the three sizes.
        EXPECT_EQ(chip.Eeprom().WritesLost(), 8u - c.btFirstMissing) << c.dwSize;
        for (uint32_t a = 0; a < c.dwSize; ++a)
            ASSERT_EQ(chip.Eeprom().Peek(a), static_cast<uint8_t>(a ^ 0x5A)) << c.dwSize << " at " << a;

        // The last present block still answers.
        chip.WriteRegister(kRegI2CSlave, static_cast<uint8_t>(kEepromSlaveBase | (c.btFirstMissing - 1)));
        chip.WriteRegister(kRegI2CControl, 0x85);
        // For the 24C08 this is 3 * 256 + 5 = 773, or 0x305, whose pattern byte is 0x5F. The width
        // register still holds 0x04 from the loop.
        const uint32_t last = (c.btFirstMissing - 1u) * kEepromBlockSize + 5;
        EXPECT_EQ(chip.PeekRegister(kRegI2CData0), static_cast<uint8_t>(last ^ 0x5A)) << c.dwSize;
    }
}

TEST_F(SimI2CMaster, BusyBitReadsSetForTheConfiguredPolls)
{
    // The polls are owed only after a start, so an idle master reads as free whatever the setting.
    m_Chip.SetBusyPolls(2);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "idle before any start";
    Start(0x50, 0x04, 0x80);
    (void)m_Chip.PeekRegister(kRegI2CControl);  // peeking is no poll
    EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
    EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
}

// While busy the data registers keep what they held; a read's byte shows only
// once the last busy poll is over.
TEST_F(SimI2CMaster, ReadDataAppearsOnlyOnceBusyClears)
{
    m_Chip.Eeprom().Poke(0x0C6, 0x12);
    m_Chip.Eeprom().Poke(0x0C7, 0x34);
    for (uint32_t polls : {0u, 1u, 3u, 9u}) {
        m_Chip.SetBusyPolls(polls);
        // Set again on each pass; otherwise the bytes of the previous pass would already be the
        // expected ones and an early result would go unseen.
        m_Chip.PokeRegister(kRegI2CData0, 0xA0);
        m_Chip.PokeRegister(kRegI2CData1, 0xA1);
        Start(0x50, 0x01, 0xA3);  // word mode, bytes 0x0C6 and 0x0C7
        for (uint32_t i = 0; i < polls; ++i) {
            // Reading the data registers uses up no poll; only reads of the control register do.
            EXPECT_EQ(m_Chip.ReadRegister(kRegI2CData0), 0xA0) << polls << " before poll " << i;
            EXPECT_EQ(m_Chip.ReadRegister(kRegI2CData1), 0xA1) << polls << " before poll " << i;
            EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << polls << " poll " << i;
        }
        // The data is there before control has been read as free: the last busy read is what ends
        // the transaction.
        EXPECT_EQ(m_Chip.ReadRegister(kRegI2CData0), 0x12) << polls;
        EXPECT_EQ(m_Chip.ReadRegister(kRegI2CData1), 0x34) << polls;
        EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << polls;
    }
}

TEST_F(SimI2CMaster, AStartWhileBusyIsIgnored)
{
    m_Chip.SetBusyPolls(2);
    m_Chip.Eeprom().Poke(0x01, 0x11);
    m_Chip.Eeprom().Poke(0x02, 0x22);
    m_Chip.WriteRegister(kRegI2CAddrWidth, 0x04);
    // A read of byte 1 that owes two polls. The writes that follow all fall within that time.
    m_Chip.WriteRegister(kRegI2CControl, 0x81);
    m_Chip.WriteRegister(kRegI2CData0, 0x99);
    m_Chip.WriteRegister(kRegI2CControl, 0xC2);  // write of byte 2, still busy
    m_Chip.WriteRegister(kRegI2CControl, 0x82);  // read of byte 2, still busy
    EXPECT_EQ(m_Chip.TransactionCount(), 1u);
    EXPECT_EQ(m_Chip.IgnoredStarts(), 2u);
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "poll " << i;
    // 0x81 without its busy bit. Had an ignored start replaced the command, the low bits would be
    // 2.
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl), 0x01) << "idle, the first command's bits kept";
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CData0), 0x11) << "the first read's byte, not the later one's";
    EXPECT_EQ(m_Chip.Eeprom().Peek(0x02), 0x22) << "the write was never run";
    EXPECT_EQ(m_Chip.Eeprom().WritesDone(), 0u);

    // A forced busy master refuses starts too.
    m_Chip.ForceBusy(1);
    // Refused while the one forced poll is owed. The read of control below uses it up, and the
    // same start then runs.
    m_Chip.WriteRegister(kRegI2CControl, 0x82);
    EXPECT_EQ(m_Chip.TransactionCount(), 1u);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, kCtrlStartBusy);
    m_Chip.WriteRegister(kRegI2CControl, 0x82);
    EXPECT_EQ(m_Chip.TransactionCount(), 2u) << "idle again, the start runs";
}

TEST_F(SimI2CMaster, ForcedBusyHoldsForItsPollsOrForEver)
{
    m_Chip.ForceBusy(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "poll " << i;
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);

    m_Chip.ForceBusy(kBusyForever);
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
    // A count of 0 releases a master that was held for ever.
    m_Chip.ForceBusy(0);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
}

TEST_F(SimI2CMaster, Type2ReadOfANeighbourIsNoPoll)
{
    m_Chip.SetBusyPolls(1);
    Start(0x50, 0x04, 0x80);
    // A type 2 read returns four registers from the address on, here 0x0008 to 0x000B in reply[3]
    // to reply[6]. The busy bit is visible there without using up the poll.
    const uint8_t read0008[8] = {1, 0x08, 0x00, 0, 0, 0, 0, 0x80};
    ASSERT_TRUE(m_Chip.HandleOutputReport(kReportType2, 1, read0008, 8));
    uint8_t reply[8] = {1};
    ASSERT_TRUE(m_Chip.HandleInputReport(kReportType2, 1, reply, 8));
    EXPECT_NE(reply[6] & kCtrlStartBusy, 0) << "0x000B shows busy in the fourth byte";
    EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "still one poll owed";
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
}

TEST_F(SimI2CMaster, WritesDuringTheWriteCycleAreLostAndReadFF)
{
    m_Chip.WriteRegister(kRegI2CData0, 0x11);
    Start(0x50, 0x04, 0xC0);  // byte 0
    m_Chip.WriteRegister(kRegI2CData0, 0x22);
    // The clock has not moved since the first write, so the EEPROM is still in its write cycle and
    // does not acknowledge.
    Start(0x50, 0x04, 0xC1);  // byte 1, at once: lost
    Start(0x50, 0x04, 0x80);
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), kBusIdleByte) << "no acknowledge while writing";

    Settle();
    m_Chip.WriteRegister(kRegI2CData0, 0x22);
    Start(0x50, 0x04, 0xC1);  // after the cycle it lands
    EXPECT_EQ(m_Chip.Eeprom().Peek(0), 0x11);
    EXPECT_EQ(m_Chip.Eeprom().Peek(1), 0x22);
    // Only the refused write counts as lost; the read that got no acknowledge does not.
    EXPECT_EQ(m_Chip.Eeprom().WritesLost(), 1u);
}

}  // namespace

// The chip's I2C master: address split, block bits, enable bit, busy polls and
// the EEPROM's write cycle as the registers show them.
#include <gtest/gtest.h>

#include "sim/SimChip.h"

namespace {

using namespace VTQ_SIM;

// Drives the simulated chip through its registers, while Peek and Poke reach the EEPROM's bytes
// directly, without a transaction. Time comes from a fake clock that moves only when a test moves
// it.
class SimI2CMaster : public ::testing::Test {
protected:
    explicit SimI2CMaster(uint32_t eepromSize = kEeprom24C16Size)
        : m_Chip(m_Clock, SIM_CHIP_CONFIG{kDefaultChipId, eepromSize, kDefaultWriteCycleUs, 0})
    {
        // Without this bit the starts are ignored, as NoTransactionWithoutTheEnableBit shows.
        m_Chip.WriteRegister(kRegI2CEnable, kEnableBit);
    }

    // One transaction as the library programs it.
    void Start(uint8_t slave, uint8_t addrWidth, uint8_t control)
    {
        // The control write must come last: its top bit starts the transaction, which uses the
        // slave and address width already set. For a write, the data registers must be loaded
        // before Start as well.
        m_Chip.WriteRegister(kRegI2CSlave, slave);
        m_Chip.WriteRegister(kRegI2CAddrWidth, addrWidth);
        m_Chip.WriteRegister(kRegI2CControl, control);
    }
    // Moves the clock by exactly one write cycle, after which the EEPROM answers again.
    void Settle() { m_Clock.AdvanceUs(kDefaultWriteCycleUs); }

    // Must be declared before m_Chip, which is constructed with it; members are built in the order
    // of declaration.
    VTQ_COMMON::CFakeClock m_Clock;
    CSimChip m_Chip;
};

TEST_F(SimI2CMaster, ByteModeSplitsTheAddressOver0008And000B)
{
    // Address 0x1C5: block 1, 0x0008 low bits 4 + 3, control 0x85 / 0xC5.
    m_Chip.Eeprom().Poke(0x1C5, 0xAB);
    // Traced: slave 0x51 gives 0x100, the low bits 3 of 0x0008 give 0xC0 and the low bits of 0x85
    // give 5, together 0x1C5. Bit 2 of 0x0008 selects byte mode, and 0x40 in the control byte
    // turns the read into a write.
    Start(0x51, 0xF8 | 0x07, 0x85);  // bits 3-7 of 0x0008 play no part
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), 0xAB);
    EXPECT_EQ(m_Chip.TransactionCount(), 1u);

    m_Chip.WriteRegister(kRegI2CData0, 0x77);
    Start(0x51, 0x07, 0xC5);
    EXPECT_EQ(m_Chip.Eeprom().Peek(0x1C5), 0x77);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl), 0x45) << "busy bit clear, the rest as written";
}

TEST_F(SimI2CMaster, WordModeMovesTwoBytesAtTheWordIndex)
{
    // Address 0x0C6: word index 0x63, 0x0008 bit 0 = 1, control 0xA3.
    m_Chip.Eeprom().Poke(0x0C6, 0x12);
    m_Chip.Eeprom().Poke(0x0C7, 0x34);
    // The word index 0x63 is split: 0x40 comes from bit 0 of 0x0008 and 0x23 from the control
    // byte. Twice 0x63 is 0xC6, the address of the first byte.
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
    // Sets all the bits except the lowest, so only the enable bit can be what stops the starts.
    m_Chip.WriteRegister(kRegI2CEnable, 0xFE);
    m_Chip.Eeprom().Poke(0, 0x42);
    m_Chip.WriteRegister(kRegI2CData0, 0x99);
    Start(0x50, 0x04, 0x80);
    // Still the value written by hand, so the ignored read did not touch the data register.
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), 0x99);
    Start(0x50, 0x04, 0xC0);
    EXPECT_EQ(m_Chip.Eeprom().Peek(0), 0x42);
    EXPECT_EQ(m_Chip.TransactionCount(), 0u);
    EXPECT_EQ(m_Chip.IgnoredStarts(), 2u);
}

TEST_F(SimI2CMaster, OnlySlaves50To57AnswerAndBlocksAlias)
{
    CSimChip small(m_Clock, SIM_CHIP_CONFIG{kDefaultChipId, kEeprom24C04Size, kDefaultWriteCycleUs, 0});
    small.WriteRegister(kRegI2CEnable, kEnableBit);
    small.Eeprom().Poke(0x105, 0x3C);
    // The address asked for is 0x305; a part of 0x200 bytes wraps it to 0x105, where the byte was
    // poked.
    small.WriteRegister(kRegI2CSlave, 0x53);  // block 3 of a two-block part is block 1
    small.WriteRegister(kRegI2CAddrWidth, 0x04);
    small.WriteRegister(kRegI2CControl, 0x85);
    EXPECT_EQ(small.PeekRegister(kRegI2CData0), 0x3C);

    small.WriteRegister(kRegI2CSlave, 0x60);
    small.WriteRegister(kRegI2CControl, 0x85);
    EXPECT_EQ(small.PeekRegister(kRegI2CData0), kBusIdleByte) << "nobody acknowledges 0x60";
    small.WriteRegister(kRegI2CData0, 0x01);
    small.WriteRegister(kRegI2CControl, 0xC5);
    EXPECT_EQ(small.Eeprom().Peek(0x105), 0x3C);
}

TEST_F(SimI2CMaster, BusyBitReadsSetForTheConfiguredPolls)
{
    // Each ReadRegister of the control register uses up one busy poll, so the order and number of
    // reads below matter.
    m_Chip.SetBusyPolls(2);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "idle before any start";
    Start(0x50, 0x04, 0x80);
    (void)m_Chip.PeekRegister(kRegI2CControl);  // peeking is no poll
    EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
    EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
}

TEST_F(SimI2CMaster, ForcedBusyHoldsForItsPollsOrForEver)
{
    // Works without a transaction: the chip reads busy although nothing was started.
    m_Chip.ForceBusy(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "poll " << i;
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);

    m_Chip.ForceBusy(kBusyForever);
    for (int i = 0; i < 50; ++i)
        ASSERT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
    // Ends the endless busy state at once, with no polls still owed.
    m_Chip.ForceBusy(0);
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
}

TEST_F(SimI2CMaster, Type2ReadOfANeighbourIsNoPoll)
{
    m_Chip.SetBusyPolls(1);
    Start(0x50, 0x04, 0x80);
    const uint8_t read0008[8] = {1, 0x08, 0x00, 0, 0, 0, 0, 0x80};
    ASSERT_TRUE(m_Chip.HandleOutputReport(kReportType2, 1, read0008, 8));
    uint8_t reply[8] = {1};
    ASSERT_TRUE(m_Chip.HandleInputReport(kReportType2, 1, reply, 8));
    // The reply carries 0x0008 to 0x000B from reply[3] on, so 0x000B is at reply[6].
    EXPECT_NE(reply[6] & kCtrlStartBusy, 0) << "0x000B shows busy in the fourth byte";
    EXPECT_NE(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0) << "still one poll owed";
    EXPECT_EQ(m_Chip.ReadRegister(kRegI2CControl) & kCtrlStartBusy, 0);
}

TEST_F(SimI2CMaster, WritesDuringTheWriteCycleAreLostAndReadFF)
{
    m_Chip.WriteRegister(kRegI2CData0, 0x11);
    Start(0x50, 0x04, 0xC0);  // byte 0
    m_Chip.WriteRegister(kRegI2CData0, 0x22);
    // The clock has not moved since the first write, so this start falls inside its write cycle.
    Start(0x50, 0x04, 0xC1);  // byte 1, at once: lost
    Start(0x50, 0x04, 0x80);
    EXPECT_EQ(m_Chip.PeekRegister(kRegI2CData0), kBusIdleByte) << "no acknowledge while writing";

    Settle();
    m_Chip.WriteRegister(kRegI2CData0, 0x22);
    Start(0x50, 0x04, 0xC1);  // after the cycle it lands
    EXPECT_EQ(m_Chip.Eeprom().Peek(0), 0x11);
    EXPECT_EQ(m_Chip.Eeprom().Peek(1), 0x22);
    // Only the dropped write counts as lost; the read refused during the cycle does not.
    EXPECT_EQ(m_Chip.Eeprom().WritesLost(), 1u);
}

}  // namespace

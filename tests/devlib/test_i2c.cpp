// The I2C master sequences: block changes, address split, the idle wait, every
// failure code with its step base, the restore of the enable register, and the
// read from any slave; lean sequences.
#include <algorithm>

#include "DevlibTestSupport.h"

namespace DEVLIB_TEST {
namespace {

using USBHID_MGR::HidHandle;
using USBHID_MGR::kNoTimeLimit;
using VTQ_SIM::SIM_DIRECTION;

constexpr uint16_t kEnable = 0x0100;
constexpr uint16_t kSlave = 0x0110;
constexpr uint16_t kAddrWidth = 0x0008;
constexpr uint16_t kControl = 0x000B;
constexpr uint8_t kOtherEnableBits = 0x30;  // must survive every sequence

class I2CRig : public CSimRig {
protected:
    void Plug(uint8_t reportType, uint32_t eepromSize)
    {
        m_nType = reportType;
        m_Dev = m_Backend.AddDevice(ChipDevice(reportType, kChipVid, kChipPid, eepromSize));
        m_pChip = m_Backend.Chip(m_Dev);
        m_pChip->PokeRegister(kEnable, kOtherEnableBits);
        m_pChip->PokeRegister(kAddrWidth, 0xA8);  // bits 3 to 7 must be kept
        for (uint32_t a = 0; a < eepromSize; ++a)
            m_pChip->Eeprom().Poke(a, static_cast<uint8_t>(a * 7 + 3));
        m_hHandle = m_Hid.OpenHidDevice(kChipVid, kChipPid, reportType);
        ASSERT_NE(m_hHandle, USBHID_MGR::kInvalidHidHandle);
        m_Backend.ClearRecords();
    }
    void TearDown() override
    {
        if (m_hHandle != USBHID_MGR::kInvalidHidHandle)
            m_Hid.CloseHidDevice(m_hHandle);
    }
    int Read(uint8_t mode, uint16_t start, uint8_t* dest, uint16_t length,
             const USBHID_MGR::ProgressCallback& cb = nullptr, uint32_t pause = 0, uint32_t limit = kNoTimeLimit)
    {
        return m_Hid.ReadI2C(m_hHandle, m_nType, kReportId, mode, start, dest, length, limit, cb, pause);
    }
    int Write(uint8_t mode, uint16_t start, const uint8_t* src, uint16_t length, uint32_t pause = 5)
    {
        return m_Hid.WriteI2C(m_hHandle, m_nType, kReportId, mode, start, src, length, kNoTimeLimit, nullptr, pause);
    }
    std::vector<REG_OP> Ops() const { return CSimRig::Ops(m_nType); }
    uint8_t Eeprom(uint32_t a) const { return static_cast<uint8_t>(a * 7 + 3); }

    uint8_t m_nType = 0;
    VTQ_SIM::SimDeviceId m_Dev = 0;
    std::shared_ptr<VTQ_SIM::CSimChip> m_pChip;
    HidHandle m_hHandle = USBHID_MGR::kInvalidHidHandle;
};

TEST_F(I2CRig, Read512BytesSetsEachBlockOnceAndReportsEveryByte)
{
    Plug(2, VTQ_SIM::kEeprom24C04Size);
    std::vector<uint8_t> buf(512);
    std::vector<uint16_t> done;
    auto cb = [&](uint16_t total, uint16_t d) {
        EXPECT_EQ(total, 512);
        done.push_back(d);
        return 1;  // a non-zero result does not stop the transfer
    };
    ASSERT_EQ(Read(1, 0, buf.data(), 512, cb, 5), 0);
    for (uint32_t a = 0; a < 512; ++a)
        ASSERT_EQ(buf[a], Eeprom(a)) << a;
    const auto slaveWrites = OpsOn(Ops(), kSlave);
    std::vector<REG_OP> writes;
    for (const auto& op : slaveWrites)
        if (op.bWrite)
            writes.push_back(op);
    EXPECT_EQ(writes, (std::vector<REG_OP>{W(kSlave, 0x50), W(kSlave, 0x51)}));
    ASSERT_EQ(done.size(), 512u);
    for (uint16_t i = 0; i < 512; ++i)
        ASSERT_EQ(done[i], i);
    EXPECT_EQ(m_Clock.NowMs(), 512u * 5u) << "one pause per byte";
    EXPECT_EQ(m_pChip->PeekRegister(kEnable), kOtherEnableBits);
}

// The whole part, read and then written from address 0: the block register is
// rewritten once per 256 bytes, before the first byte of its block.
class I2CBlocks : public I2CRig, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(I2CBlocks, EachBlockSetOnceInOrder)
{
    const uint32_t size = GetParam();
    Plug(1, size);
    std::vector<REG_OP> expected;
    for (uint32_t block = 0; block < size / 256; ++block)
        expected.push_back(W(kSlave, static_cast<uint8_t>(0x50 + block)));
    auto slaveWrites = [&] {
        std::vector<REG_OP> writes;
        for (const auto& op : OpsOn(Ops(), kSlave))
            if (op.bWrite)
                writes.push_back(op);
        return writes;
    };

    std::vector<uint8_t> buf(size);
    ASSERT_EQ(Read(1, 0, buf.data(), static_cast<uint16_t>(size)), 0);
    EXPECT_EQ(slaveWrites(), expected) << "read";
    EXPECT_EQ(buf[size - 1], Eeprom(size - 1));

    m_Backend.ClearRecords();
    ASSERT_EQ(Write(2, 0, buf.data(), static_cast<uint16_t>(size)), 0);
    EXPECT_EQ(slaveWrites(), expected) << "write, word mode";
}

INSTANTIATE_TEST_SUITE_P(Sizes, I2CBlocks,
                         ::testing::Values(VTQ_SIM::kEeprom24C02Size, VTQ_SIM::kEeprom24C04Size,
                                           VTQ_SIM::kEeprom24C08Size, VTQ_SIM::kEeprom24C16Size));

// A master that stays busy for three polls after every start: the idle wait
// rides it out, every start lands on an idle master and every byte read is the
// new one, in both modes and for every part.
TEST_P(I2CBlocks, RoundTripWithAMasterBusyForThreePolls)
{
    const uint32_t size = GetParam();
    constexpr uint32_t kPolls = 3;
    Plug(2, size);
    m_pChip->SetBusyPolls(kPolls);
    for (const uint8_t mode : {uint8_t{1}, uint8_t{2}}) {
        std::vector<uint8_t> image(size);
        for (uint32_t a = 0; a < size; ++a)
            image[a] = static_cast<uint8_t>(a * 13u + mode);
        m_Backend.ClearRecords();
        ASSERT_EQ(Write(mode, 0, image.data(), static_cast<uint16_t>(size)), 0) << int(mode);
        std::vector<uint8_t> back(size, 0);
        ASSERT_EQ(Read(mode, 0, back.data(), static_cast<uint16_t>(size)), 0) << int(mode);
        EXPECT_EQ(back, image) << int(mode);
        EXPECT_EQ(m_pChip->IgnoredStarts(), 0u);
        size_t busyPolls = 0;
        for (const auto& op : OpsOn(Ops(), kControl))
            if (!op.bWrite && (op.btValue & VTQ_SIM::kCtrlStartBusy))
                ++busyPolls;
        const size_t transactions = 2 * size / mode;
        EXPECT_EQ(busyPolls, transactions * kPolls) << int(mode);
    }
}

// The slave register left pointing elsewhere (a read of another slave writes it whole,
// a garbled answer is written back): an EEPROM transfer still addresses the EEPROM.
TEST_F(I2CRig, EepromTransfersAddressTheEepromWhateverTheSlaveRegisterHeld)
{
    Plug(2, VTQ_SIM::kEeprom24C04Size);
    for (const uint8_t left : {uint8_t(0x1A), uint8_t(0xD0), uint8_t(0x57)}) {
        SCOPED_TRACE(int(left));
        m_pChip->PokeRegister(kSlave, left);
        m_Backend.ClearRecords();
        std::vector<uint8_t> buf(4);
        ASSERT_EQ(Read(1, 254, buf.data(), 4), 0);
        EXPECT_EQ(buf, (std::vector<uint8_t>{Eeprom(254), Eeprom(255), Eeprom(256), Eeprom(257)}));
        std::vector<REG_OP> writes;
        for (const auto& op : OpsOn(Ops(), kSlave))
            if (op.bWrite)
                writes.push_back(op);
        EXPECT_EQ(writes, (std::vector<REG_OP>{W(kSlave, 0x50), W(kSlave, 0x51)}));
    }
}

TEST_F(I2CRig, FourBytesFrom254CrossIntoBlock1)
{
    Plug(0, VTQ_SIM::kEeprom24C08Size);
    uint8_t buf[4] = {};
    ASSERT_EQ(Read(1, 254, buf, 4), 0);
    EXPECT_EQ(buf[0], Eeprom(254));
    EXPECT_EQ(buf[3], Eeprom(257));
    // The block writes and the data reads, in the order they happened.
    std::vector<REG_OP> seen;
    for (const auto& op : Ops())
        if ((op.bWrite && op.wAddress == kSlave) || (!op.bWrite && op.wAddress == 0x0009))
            seen.push_back(op);
    EXPECT_EQ(seen, (std::vector<REG_OP>{W(kSlave, 0x50), R(9, Eeprom(254)), R(9, Eeprom(255)), W(kSlave, 0x51),
                                         R(9, Eeprom(256)), R(9, Eeprom(257))}));
}

TEST_F(I2CRig, ByteModeAddressSplit)
{
    Plug(1, VTQ_SIM::kEeprom24C16Size);
    uint8_t b = 0;
    ASSERT_EQ(Read(1, 0x1C5, &b, 1), 0);
    EXPECT_EQ(b, Eeprom(0x1C5));
    auto ops = Ops();
    EXPECT_EQ(OpsOn(ops, kSlave).back(), W(kSlave, 0x51));
    EXPECT_EQ(OpsOn(ops, kAddrWidth).back(), W(kAddrWidth, 0xAF));
    EXPECT_EQ(OpsOn(ops, kControl)[1], W(kControl, 0x85));

    m_Backend.ClearRecords();
    const uint8_t v = 0x42;
    ASSERT_EQ(Write(1, 0x1C5, &v, 1), 0);
    ops = Ops();
    std::vector<REG_OP> starts;
    for (const auto& op : OpsOn(ops, kControl))
        if (op.bWrite)
            starts.push_back(op);
    EXPECT_EQ(starts, std::vector<REG_OP>{W(kControl, 0xC5)});
    EXPECT_EQ(m_pChip->Eeprom().Peek(0x1C5), 0x42);
}

TEST_F(I2CRig, WordModeAddressSplit)
{
    Plug(0, VTQ_SIM::kEeprom24C02Size);
    uint8_t b[2] = {};
    ASSERT_EQ(Read(2, 0x0C6, b, 2), 0);
    EXPECT_EQ(b[0], Eeprom(0xC6));
    EXPECT_EQ(b[1], Eeprom(0xC7));
    const auto ops = Ops();
    EXPECT_EQ(OpsOn(ops, kSlave).back(), W(kSlave, 0x50));
    EXPECT_EQ(OpsOn(ops, kAddrWidth).back(), W(kAddrWidth, 0xA9));
    EXPECT_EQ(OpsOn(ops, kControl)[1], W(kControl, 0xA3));
}

TEST_F(I2CRig, RefusedArgumentsSendNothing)
{
    Plug(0, VTQ_SIM::kEeprom24C02Size);
    uint8_t buf[8] = {};
    EXPECT_EQ(Read(2, 3, buf, 2), 1000);
    EXPECT_EQ(Read(2, 2, buf, 3), 1000);
    EXPECT_EQ(Write(2, 1, buf, 2), 1000);
    EXPECT_EQ(Read(3, 0, buf, 1), 1);
    EXPECT_EQ(Write(0, 0, buf, 1), 1);
    EXPECT_EQ(Read(1, 0, nullptr, 1), 1);
    EXPECT_EQ(m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0x50, 0, 1, 4, buf, 2, kNoTimeLimit, 0), 1);
    EXPECT_EQ(m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0x50, 1, 1, 2, buf, 2, kNoTimeLimit, 0), 2);
    EXPECT_EQ(m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0x50, 2, 1, 2, buf, 3, kNoTimeLimit, 0), 3);
    EXPECT_TRUE(m_Backend.Records().empty());
}

// The restore writes 0x0100 back with the enable bit cleared, also when the bit was
// already set before the sequence: the master is never left enabled after a transfer.
TEST_F(I2CRig, LengthZeroRunsOnlyThePreludeAndTheRestore)
{
    Plug(0, VTQ_SIM::kEeprom24C02Size);
    for (const uint8_t before : {kOtherEnableBits, uint8_t(kOtherEnableBits | 1)}) {
        SCOPED_TRACE(int(before));
        m_pChip->PokeRegister(kEnable, before);
        m_Backend.ClearRecords();
        uint8_t b = 0;
        int calls = 0;
        ASSERT_EQ(Read(1, 0, &b, 0, [&](uint16_t, uint16_t) { return ++calls; }), 0);
        EXPECT_EQ(Ops(), (std::vector<REG_OP>{R(kControl, 0), R(kEnable, before), W(kEnable, kOtherEnableBits | 1),
                                              W(kEnable, kOtherEnableBits)}));
        EXPECT_EQ(calls, 0);
    }
}

// ---- The idle wait ------------------------------------------------------------

TEST_F(I2CRig, IdleWaitPollsTenTimes)
{
    Plug(2, VTQ_SIM::kEeprom24C02Size);
    struct CASE {
        uint32_t dwBusyPolls;
        int nExpected;
        size_t nPolls;
    };
    for (const CASE& c : {CASE{VTQ_SIM::kBusyForever, 2, 10}, CASE{9, 0, 10}, CASE{10, 2, 10}, CASE{0, 0, 1}}) {
        m_Backend.SetMasterBusy(m_Dev, c.dwBusyPolls);
        m_Backend.ClearRecords();
        EXPECT_EQ(m_Hid.WaitI2CIdle(m_hHandle, kNoTimeLimit, 2, kReportId), c.nExpected) << c.dwBusyPolls;
        EXPECT_EQ(OpsOn(Ops(), kControl).size(), c.nPolls) << c.dwBusyPolls;
    }
    m_Backend.SetMasterBusy(m_Dev, 0);
    m_Backend.RefuseReportAt(m_Dev, SIM_DIRECTION::kIn, 1);
    EXPECT_EQ(m_Hid.WaitI2CIdle(m_hHandle, kNoTimeLimit, 2, kReportId), 1);
}

TEST_F(I2CRig, IdleWaitTestsTheTimeBeforeTheBusyBit)
{
    Plug(2, VTQ_SIM::kEeprom24C02Size);
    m_Backend.SetLatencyUs(1000);  // every report takes a millisecond on the wire
    // Limit 0: the first poll already shows idle, but it completed 2 ms after the start.
    EXPECT_EQ(m_Hid.WaitI2CIdle(m_hHandle, 0, 2, kReportId), -1);
    EXPECT_EQ(m_Hid.WaitI2CIdle(m_hHandle, kNoTimeLimit, 2, kReportId), 0);
    // Busy forever, limit 5 ms at 2 ms per poll: the third poll ends the wait.
    m_Backend.SetMasterBusy(m_Dev, VTQ_SIM::kBusyForever);
    m_Backend.ClearRecords();
    EXPECT_EQ(m_Hid.WaitI2CIdle(m_hHandle, 5, 2, kReportId), -1);
    EXPECT_EQ(OpsOn(Ops(), kControl).size(), 3u);
    // The -1 inside a sequence's sum.
    m_Backend.SetMasterBusy(m_Dev, 0);
    uint8_t b = 0;
    EXPECT_EQ(Read(1, 0, &b, 1, nullptr, 0, 0), 1999);
}

TEST_F(I2CRig, BusyMasterAfterTheStartFailsTheUnit)
{
    Plug(2, VTQ_SIM::kEeprom24C02Size);
    m_pChip->SetBusyPolls(VTQ_SIM::kBusyForever);  // every started transaction stays busy
    uint8_t b = 0;
    EXPECT_EQ(Read(1, 0, &b, 1), 10002);
    EXPECT_EQ(m_pChip->PeekRegister(kEnable), kOtherEnableBits);
}

// ---- Every failure code: the n-th report of a direction is refused ------------

enum class SEQ { kReadByte, kReadWord, kWriteByte, kWriteWord, kByModeByte, kByModeWord, kByModeNoSlave };

struct FAILURE_CASE {
    SEQ nSeq;
    SIM_DIRECTION nDir;
    uint32_t nAt;
    int nExpected;
};

std::string SeqName(SEQ s)
{
    static const char* const kNames[] = {"ReadByte",   "ReadWord",   "WriteByte",    "WriteWord",
                                         "ByModeByte", "ByModeWord", "ByModeNoSlave"};
    return kNames[static_cast<int>(s)];
}

// Report type 0: a write is two output reports, a read an output and an input report.
// ReadByte, one unit: idle(o1,i1) enable(o2,i2 | o3,o4) slave(o5,i3 | o6,o7)
//   0x0008(o8,i4 | o9,o10) start(o11,o12) idle(o13,i5) data(o14,i6) restore(o15,o16)
// WriteByte, one unit: prelude as above, slave(o5,i3 | o6,o7) idle(o8,i4) data(o9,o10)
//   0x0008(o11,i5 | o12,o13) start(o14,o15) idle(o16,i6) restore
// ByModeByte, length 2, slave 0x51: idle(o1,i1) enable(o2,i2 | o3,o4) slave(o5,o6)
//   0x0008(o7,o8) | start(o9,o10) idle(o11,i3) data(o12,i4) idle(o13,i5) 0x0008(o14,o15) | ...
const FAILURE_CASE kFailureCases[] = {
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 1, 2001},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 2, 3003},
    {SEQ::kReadByte, SIM_DIRECTION::kIn, 2, 3004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 3, 4003},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 4, 4004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 5, 5003},
    {SEQ::kReadByte, SIM_DIRECTION::kIn, 3, 5004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 7, 6004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 8, 7003},
    {SEQ::kReadByte, SIM_DIRECTION::kIn, 4, 7004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 9, 8003},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 10, 8004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 11, 9003},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 12, 9004},
    {SEQ::kReadByte, SIM_DIRECTION::kIn, 5, 10001},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 14, 11003},
    {SEQ::kReadByte, SIM_DIRECTION::kIn, 6, 11004},
    {SEQ::kReadByte, SIM_DIRECTION::kOut, 15, 0},
    {SEQ::kReadWord, SIM_DIRECTION::kOut, 15, 12003},
    {SEQ::kReadWord, SIM_DIRECTION::kIn, 7, 12004},
    {SEQ::kWriteByte, SIM_DIRECTION::kIn, 1, 2001},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 4, 4004},
    {SEQ::kWriteByte, SIM_DIRECTION::kIn, 2, 3004},
    {SEQ::kWriteByte, SIM_DIRECTION::kIn, 3, 5004},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 6, 6003},
    {SEQ::kWriteByte, SIM_DIRECTION::kIn, 4, 7001},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 9, 8003},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 10, 8004},
    {SEQ::kWriteByte, SIM_DIRECTION::kIn, 5, 5004},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 13, 6004},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 14, 7003},
    {SEQ::kWriteByte, SIM_DIRECTION::kOut, 16, 8001},
    {SEQ::kWriteWord, SIM_DIRECTION::kOut, 11, 9003},
    {SEQ::kWriteWord, SIM_DIRECTION::kOut, 12, 9004},
    {SEQ::kByModeByte, SIM_DIRECTION::kIn, 1, 1001},
    {SEQ::kByModeByte, SIM_DIRECTION::kIn, 2, 2004},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 3, 3003},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 4, 3004},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 5, 4003},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 6, 4004},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 8, 5004},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 9, 6003},
    {SEQ::kByModeByte, SIM_DIRECTION::kIn, 3, 7001},
    {SEQ::kByModeByte, SIM_DIRECTION::kIn, 4, 8004},
    {SEQ::kByModeByte, SIM_DIRECTION::kIn, 5, 10001},
    {SEQ::kByModeByte, SIM_DIRECTION::kOut, 15, 12004},
    // Word mode, length 4: ... data(o12,i4) data1(o13,i5) idle(o14,i6) 0x0008(o15,o16)
    {SEQ::kByModeWord, SIM_DIRECTION::kIn, 5, 9004},
    {SEQ::kByModeWord, SIM_DIRECTION::kIn, 6, 11001},
    // Slave address 0: idle(o1,i1) 0x0008(o2,o3) start(o4,o5) ...
    {SEQ::kByModeNoSlave, SIM_DIRECTION::kIn, 1, 1001},
    {SEQ::kByModeNoSlave, SIM_DIRECTION::kOut, 3, 5004},
    {SEQ::kByModeNoSlave, SIM_DIRECTION::kOut, 4, 6003},
};

class I2CFailures : public I2CRig, public ::testing::WithParamInterface<FAILURE_CASE> {};

TEST_P(I2CFailures, StepCodeAndEnableRestored)
{
    const FAILURE_CASE& c = GetParam();
    Plug(0, VTQ_SIM::kEeprom24C02Size);
    m_Backend.RefuseReportAt(m_Dev, c.nDir, c.nAt);
    uint8_t buf[4] = {1, 2, 3, 4};
    int r = -1;
    switch (c.nSeq) {
    case SEQ::kReadByte:
        r = Read(1, 0x10, buf, 1);
        break;
    case SEQ::kReadWord:
        r = Read(2, 0x10, buf, 2);
        break;
    case SEQ::kWriteByte:
        r = Write(1, 0x10, buf, 1);
        break;
    case SEQ::kWriteWord:
        r = Write(2, 0x10, buf, 2);
        break;
    case SEQ::kByModeByte:
        r = m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0x51, 0x10, 1, 1, buf, 2, kNoTimeLimit, 0);
        break;
    case SEQ::kByModeWord:
        r = m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0x51, 0x10, 1, 2, buf, 4, kNoTimeLimit, 0);
        break;
    case SEQ::kByModeNoSlave:
        r = m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0, 0x10, 1, 1, buf, 1, kNoTimeLimit, 0);
        break;
    }
    EXPECT_EQ(r, c.nExpected);
    if (c.nExpected == 0) {
        // Only the restore write was refused: the data moved, so the sequence
        // succeeds and the enable bit stays as the prelude set it.
        EXPECT_EQ(m_pChip->PeekRegister(kEnable), kOtherEnableBits | 1);
        return;
    }
    // Whatever failed, the enable bit is not left set: either it was never set, or
    // the restore put the saved byte back with bit 0 clear.
    EXPECT_EQ(m_pChip->PeekRegister(kEnable), kOtherEnableBits);
    // The restore belongs to the failures from the block step on (from the slave
    // write with a slave address), never to those before and never to slave 0. When
    // it is due it is the last thing sent.
    const bool bRestoreDue = c.nSeq == SEQ::kByModeNoSlave                              ? false
                             : c.nSeq == SEQ::kByModeByte || c.nSeq == SEQ::kByModeWord ? c.nExpected >= 4000
                                                                                        : c.nExpected >= 5000;
    const auto ops = Ops();
    const auto restores = std::count(ops.begin(), ops.end(), W(kEnable, kOtherEnableBits));
    EXPECT_EQ(restores, bRestoreDue ? 1 : 0);
    if (bRestoreDue) {
        ASSERT_FALSE(ops.empty());
        EXPECT_EQ(ops.back(), W(kEnable, kOtherEnableBits)) << "the restore is the last report sent";
    }
    if (c.nSeq == SEQ::kByModeNoSlave) {
        EXPECT_TRUE(OpsOn(ops, kEnable).empty());
        EXPECT_TRUE(OpsOn(ops, kSlave).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Codes, I2CFailures, ::testing::ValuesIn(kFailureCases), [](const auto& tpi) {
    return SeqName(tpi.param.nSeq) + (tpi.param.nDir == SIM_DIRECTION::kOut ? "_out" : "_in") +
           std::to_string(tpi.param.nAt);
});

// ---- Read from any slave ------------------------------------------------------

TEST_F(I2CRig, ByModeWithSlaveZeroLeavesEnableAndSlaveAlone)
{
    Plug(2, VTQ_SIM::kEeprom24C02Size);
    m_pChip->PokeRegister(kEnable, kOtherEnableBits | 1);  // the caller enabled it
    uint8_t buf[3] = {};
    ASSERT_EQ(m_Hid.ReadI2C_ByMode(m_hHandle, 2, kReportId, 0, 0x20, 1, 1, buf, 3, kNoTimeLimit, 2), 0);
    EXPECT_EQ(buf[0], Eeprom(0x20));
    EXPECT_EQ(buf[2], Eeprom(0x22));
    const auto ops = Ops();
    EXPECT_TRUE(OpsOn(ops, kEnable).empty());
    EXPECT_TRUE(OpsOn(ops, kSlave).empty());
    EXPECT_EQ(m_Clock.NowMs(), 6u) << "a pause after every byte of a multi-byte read";
}

TEST_F(I2CRig, ByModeSubAddressWrapsInsideTheBlock)
{
    Plug(2, VTQ_SIM::kEeprom24C04Size);
    uint8_t buf[2] = {};
    ASSERT_EQ(m_Hid.ReadI2C_ByMode(m_hHandle, 2, kReportId, 0x51, 0xFF, 1, 1, buf, 2, kNoTimeLimit, 0), 0);
    EXPECT_EQ(buf[0], Eeprom(0x1FF));
    EXPECT_EQ(buf[1], Eeprom(0x100));
    const auto ops = Ops();
    EXPECT_EQ(OpsOn(ops, kSlave), std::vector<REG_OP>{W(kSlave, 0x51)});
    std::vector<REG_OP> widthAndStart;
    for (const auto& op : ops)
        if (op.bWrite && (op.wAddress == kAddrWidth || op.wAddress == kControl))
            widthAndStart.push_back(op);
    EXPECT_EQ(widthAndStart, (std::vector<REG_OP>{W(kAddrWidth, 0x07), W(kControl, 0xBF), W(kAddrWidth, 0x04),
                                                  W(kControl, 0x80), W(kAddrWidth, 0x04)}));
    EXPECT_EQ(m_pChip->PeekRegister(kEnable), kOtherEnableBits);
}

TEST_F(I2CRig, ByModeWithoutAutoIncrementRereadsTheSameAddress)
{
    Plug(0, VTQ_SIM::kEeprom24C02Size);
    uint8_t buf[4] = {};
    ASSERT_EQ(m_Hid.ReadI2C_ByMode(m_hHandle, 0, 0, 0x50, 0x40, 0, 2, buf, 4, kNoTimeLimit, 0), 0);
    EXPECT_EQ(buf[0], Eeprom(0x40));
    EXPECT_EQ(buf[1], Eeprom(0x41));
    EXPECT_EQ(buf[2], Eeprom(0x40));
    EXPECT_EQ(buf[3], Eeprom(0x41));
}

// Lean sequences, each read and write run twice (as described, then lean) from the
// same register state: the lean run drops exactly the read and write of 0x0008 where
// bits 0 to 2 already hold what the next unit needs, and sends every other report
// as the described run did.
struct LEAN_CASE {
    const char* pszName;
    uint8_t btMode;  // 1 byte, 2 word
    uint16_t wStart;
    uint16_t wLength;
    uint32_t dwEepromSize;
};

constexpr LEAN_CASE kLeanCases[] = {
    {"ByteModeWholeBlock", 1, 0x000, 256, VTQ_SIM::kEeprom24C02Size},  // 4, 5, 6, 7
    {"ByteModeAcross0x40", 1, 0x030, 0x20, VTQ_SIM::kEeprom24C02Size},
    {"ByteModeIntoTheNextBlock", 1, 0x0F0, 0x20, VTQ_SIM::kEeprom24C04Size},  // 7 back to 4
    {"ByteModeOneByte", 1, 0x041, 1, VTQ_SIM::kEeprom24C02Size},
    {"WordModeWholeBlock", 2, 0x000, 256, VTQ_SIM::kEeprom24C02Size},  // 0, 1
};

void PrintTo(const LEAN_CASE& c, std::ostream* os) { *os << c.pszName; }

class I2CLean : public I2CRig, public ::testing::WithParamInterface<LEAN_CASE> {
protected:
    static std::vector<REG_OP> Without(const std::vector<REG_OP>& ops, uint16_t address)
    {
        std::vector<REG_OP> out;
        for (const auto& op : ops)
            if (op.wAddress != address)
                out.push_back(op);
        return out;
    }
};

TEST_P(I2CLean, SkipsOnlyTheAddrWidthAccessesThatChangeNothing)
{
    const LEAN_CASE& c = GetParam();
    Plug(1, c.dwEepromSize);
    const bool bWord = c.btMode == 2;
    // Bits 0 to 2 of 0x0008 for each unit: byte mode 4 plus A bits 6 to 7, word mode A bit 7.
    std::vector<uint8_t> needs;
    for (uint32_t a = c.wStart; a < uint32_t(c.wStart) + c.wLength; a += bWord ? 2 : 1)
        needs.push_back(static_cast<uint8_t>(bWord ? (a & 0xFF) >> 7 : 4 + ((a & 0xFF) >> 6)));
    std::vector<REG_OP> leanExpected;
    uint8_t held = 0xA8;
    for (size_t i = 0; i < needs.size(); ++i) {
        if (i > 0 && needs[i] == needs[i - 1])
            continue;
        leanExpected.push_back(R(kAddrWidth, held));
        held = static_cast<uint8_t>(0xA8 | needs[i]);
        leanExpected.push_back(W(kAddrWidth, held));
    }

    std::vector<uint8_t> data(c.wLength);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(0x5A ^ i);
    for (const bool write : {false, true}) {
        std::vector<REG_OP> ops[2];
        for (const bool lean : {false, true}) {
            // The same start: the reads of these registers give what the last run left.
            m_pChip->PokeRegister(kAddrWidth, 0xA8);
            m_pChip->PokeRegister(kControl, 0x00);
            m_pChip->PokeRegister(kSlave, 0x50);
            m_Backend.ClearRecords();
            m_Hid.SetLean(lean);
            std::vector<uint8_t> buf(c.wLength);
            if (write) {
                ASSERT_EQ(Write(c.btMode, c.wStart, data.data(), c.wLength), 0);
                for (uint32_t i = 0; i < c.wLength; ++i)
                    ASSERT_EQ(m_pChip->Eeprom().Peek(c.wStart + i), data[i]) << lean << " " << i;
            } else {
                ASSERT_EQ(Read(c.btMode, c.wStart, buf.data(), c.wLength), 0);
                for (uint32_t i = 0; i < c.wLength; ++i)
                    ASSERT_EQ(buf[i], Eeprom(c.wStart + i)) << lean << " " << i;
            }
            ops[lean] = Ops();
        }
        const char* what = write ? "write" : "read";
        EXPECT_EQ(OpsOn(ops[0], kAddrWidth).size(), 2 * needs.size()) << what << ": described, every unit";
        EXPECT_EQ(OpsOn(ops[1], kAddrWidth), leanExpected) << what;
        EXPECT_EQ(Without(ops[1], kAddrWidth), Without(ops[0], kAddrWidth)) << what << ": every other report";
    }
    m_Hid.SetLean(false);
}

INSTANTIATE_TEST_SUITE_P(Cases, I2CLean, ::testing::ValuesIn(kLeanCases),
                         [](const auto& tpi) { return std::string(tpi.param.pszName); });

// Another program may change 0x0008 between two transfers: a lean transfer sets it at
// its first unit whatever the last one left there.
TEST_F(I2CRig, LeanTrustsNoAddrWidthLeftByAnEarlierTransfer)
{
    Plug(1, VTQ_SIM::kEeprom24C02Size);
    m_Hid.SetLean(true);
    const uint8_t first = 0x11, second = 0x22;
    ASSERT_EQ(Write(1, 0x00, &first, 1), 0);  // leaves bits 0 to 2 at 4
    m_pChip->PokeRegister(kAddrWidth, 0xAF);
    m_Backend.ClearRecords();
    ASSERT_EQ(Write(1, 0x01, &second, 1), 0);  // needs 4 again
    EXPECT_EQ(OpsOn(Ops(), kAddrWidth), (std::vector<REG_OP>{R(kAddrWidth, 0xAF), W(kAddrWidth, 0xAC)}));
    EXPECT_EQ(m_pChip->Eeprom().Peek(0x01), second);
    EXPECT_EQ(m_pChip->Eeprom().Peek(0xC1), Eeprom(0xC1)) << "not where the bits left behind point";

    m_pChip->PokeRegister(kAddrWidth, 0xAF);
    m_Backend.ClearRecords();
    uint8_t back = 0;
    ASSERT_EQ(Read(1, 0x01, &back, 1), 0);
    EXPECT_EQ(back, second);
    EXPECT_EQ(OpsOn(Ops(), kAddrWidth), (std::vector<REG_OP>{R(kAddrWidth, 0xAF), W(kAddrWidth, 0xAC)}));
    m_Hid.SetLean(false);
}

}  // namespace
}  // namespace DEVLIB_TEST

/*
 * Checks that three kinds of bank survive the trip from image bytes to typed values and back: the
 * 32-byte AGC/IR bank, the 16-byte EQ records and the 32-byte I2C records. The list tests start
 * from a default image, switch a list on through bytes 0x8D to 0x8F, place records, parse them and
 * build them into a separate buffer for comparison. The two lists end differently: an EQ record
 * that carries the last mark still belongs to its list, while an I2C record that carries the end
 * mark does not.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "ImageTestSupport.h"
#include "image/AgcIrMgr.h"
#include "image/EQGainMgr.h"
#include "image/I2CInitMgr.h"

using namespace VTQ_IMAGE;
using namespace VTQ_IMAGE_TEST;

TEST(AgcIrBank, NewBankDefaultsAndClear)
{
    CAgcIrMgr agc;
    EXPECT_FALSE(agc.GetExist());
    agc.LoadAgcIrDefault();
    uint8_t b[kAgcIrBankSize];
    agc.GetBytes(b);
    const uint8_t kExpected[kAgcIrBankSize] = {0xFD, 0x46, 0x33, 0x41, 0x03, 0xFC, 0x08, 0x5C, 0x0B, 0x07, 0x33,
                                               0x00, 0x0C, 0x76, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA,
                                               0xDC, 0xFE, 0x16, 0x00, 0x10, 0x32, 0x54, 0x76, 0x00, 0xFF};
    EXPECT_EQ(0, std::memcmp(b, kExpected, kAgcIrBankSize));
    agc.ClearAgcIr();
    agc.GetBytes(b);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[31], 0x7F);  // bits 6..0 are always written as ones
}

TEST(AgcIrBank, ParseAndBuildRewriteOnlyBytes10And31)
{
    std::vector<uint8_t> image(64);
    // Each value from 0xC0 to 0xFF has bits 7..6 set, so the clearing of those bits in bank byte
    // 10 is visible: 0xC0 + 26 = 0xDA must come out as 0x1A.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>(0xC0 + i);
    // Only bit 7 is set here, so the 0xFF expected below needs that bit kept and bits 6..0 forced
    // to ones.
    image[16 + 31] = 0x80;
    CAgcIrMgr agc;
    agc.ParseAgcIr(image.data(), 16);
    std::vector<uint8_t> out(64, 0xEE);
    agc.BuildAgcIr(out.data(), 16);
    for (size_t i = 0; i < 32; ++i) {
        uint8_t expected = image[16 + i];
        if (i == 10)
            expected &= 0x3F;
        if (i == 31)
            expected = 0xFF;
        EXPECT_EQ(out[16 + i], expected) << i;
    }
    // The bytes just before and just after the bank keep their 0xEE, so a build at offset 16
    // writes 16 to 47 and does not spill over.
    EXPECT_EQ(out[15], 0xEE);
    EXPECT_EQ(out[48], 0xEE);
}

TEST(AgcIrBank, IrEnableAndNecGpoKeepTheirNeighbours)
{
    CAgcIrMgr agc;
    agc.LoadAgcIrDefault();
    std::vector<uint8_t> image(32);
    agc.BuildAgcIr(image.data(), 0);
    // The GPO number is the low nibble of byte 11 and the IR enable is bit 0 of byte 30. The other
    // bits are set to a pattern first, so a setter that overwrites the whole byte would lose the
    // 0xA0 or the 0xFE.
    image[11] = 0xA0;
    image[30] = 0xFE;
    agc.ParseAgcIr(image.data(), 0);
    agc.SetNecIrGpoNum(0x0B);
    agc.SetIrEnable(1);
    uint8_t b[kAgcIrBankSize];
    agc.GetBytes(b);
    EXPECT_EQ(b[11], 0xAB);
    EXPECT_EQ(b[30], 0xFF);
    EXPECT_EQ(agc.GetNecIrGpoNum(), 0x0B);
    agc.SetNecIrGpoNum(0);
    agc.SetIrEnable(0);
    agc.GetBytes(b);
    EXPECT_EQ(b[11], 0xA0);
    EXPECT_EQ(b[30], 0xFE);
}

TEST(EqBank, TwelveBitValuesPackAcrossNibbles)
{
    _EQ_EXTEND_BANK bank{};
    bank.wValue0 = 0xABC;
    bank.wValue1 = 0x123;
    bank.bLast = 1;
    uint8_t b[kEqBankSize];
    // The first value puts its low eight bits, 0xBC, in byte 0 and its top nibble, 0xA, in the low
    // half of byte 1. The second puts its low nibble, 3, in the high half of byte 1 and the
    // remaining 0x12 in byte 2. The last mark is bit 7 of byte 15.
    EncodeEqBank(bank, b);
    EXPECT_EQ(b[0], 0xBC);
    EXPECT_EQ(b[1], 0x3A);
    EXPECT_EQ(b[2], 0x12);
    EXPECT_EQ(b[15], 0x80);
}

TEST(EqBank, DecodeThenEncodeKeepsEveryBitButByte15Low)
{
    std::mt19937 rng(16);
    for (int round = 0; round < 100; ++round) {
        uint8_t in[kEqBankSize];
        for (uint8_t& v : in)
            v = static_cast<uint8_t>(rng());
        _EQ_EXTEND_BANK bank{};
        DecodeEqBank(in, bank);
        uint8_t out[kEqBankSize];
        EncodeEqBank(bank, out);
        for (size_t i = 0; i < 15; ++i)
            ASSERT_EQ(out[i], in[i]) << "byte " << i;
        ASSERT_EQ(out[15], in[15] & 0x80);
    }
}

TEST(EqBank, ParseTakesTheListUpToTheLastMark)
{
    std::vector<uint8_t> image = DefaultImage(kRomBufferSize);
    // Bit 0 of 0x8D says the list is present, and 0x8E holds its start in units of 16 bytes: 0x12
    // * 16 = 0x120.
    image[0x8D] |= 0x01;
    image[0x8E] = 0x12;
    PutEqRecord(image, 0x120, 0x11, false);
    PutEqRecord(image, 0x130, 0x22, true);
    PutEqRecord(image, 0x140, 0x33, false);
    CEQGainMgr eq;
    EXPECT_EQ(eq.ParseEqBanks(image.data(), kRomBufferSize), 0);
    EXPECT_TRUE(eq.GetExist());
    ASSERT_EQ(eq.Banks().size(), 2u);
    EXPECT_EQ(eq.Banks()[0].first, L"EQ Extern Bank0");
    EXPECT_EQ(eq.Banks()[1].first, L"EQ Extern Bank1");
    _EQ_EXTEND_BANK b{};
    EXPECT_EQ(eq.GetEqBank(1, b), 0);
    EXPECT_EQ(b.bLast, 1);
    // Index 2 is one past the end and returns 1, because the record at 0x140 lies behind the mark
    // and was not taken.
    EXPECT_EQ(eq.GetEqBank(2, b), 1);

    std::vector<uint8_t> out(kMaxImageSize, 0xEE);
    uint32_t size = 0;
    eq.BuildEqBanks(out.data(), 0x120, size);
    EXPECT_EQ(size, 32u);
    for (size_t i = 0x120; i < 0x140; ++i) {
        const bool bByte15 = (i - 0x120) % 16 == 15;
        ASSERT_EQ(out[i], bByte15 ? (image[i] & 0x80) : image[i]) << i;
    }
    EXPECT_EQ(out[0x140], 0xEE);
}

TEST(EqBank, FlagClearMeansAbsentAndTheFillerEndsAnUnmarkedList)
{
    std::vector<uint8_t> image = DefaultImage(kRomBufferSize);
    image[0x8E] = 0x10;
    PutEqRecord(image, 0x100, 0x11, false);
    PutEqRecord(image, 0x110, 0x22, true);
    CEQGainMgr eq;
    // The default 0x8D is 0x10, with bit 0 clear, so two well-formed records at the start address
    // are still ignored.
    eq.ParseEqBanks(image.data(), kRomBufferSize);
    EXPECT_FALSE(eq.GetExist());
    EXPECT_TRUE(eq.Banks().empty());

    image[0x8D] |= 0x01;
    image[0x110 + 15] = 0x00;  // no last mark: the 0xFF record at 0x120 ends the list
    eq.ClearEqBanks();
    eq.ParseEqBanks(image.data(), kRomBufferSize);
    ASSERT_EQ(eq.Banks().size(), 3u);
    // The filler record has bit 7 of byte 15 set like any last record, so it is counted as the
    // third bank, and its first twelve bits read as 0xFFF.
    EXPECT_EQ(eq.Banks()[2].second.wValue0, 0xFFF);
}

TEST(EqBank, NeverReadsARecordPastTheImage)
{
    // The list starts at 1008 in a 1024-byte image and has no last mark: only the record
    // at 1008-1023 is inside.
    std::vector<uint8_t> image = DefaultImage(1024);
    image[0x8D] |= 0x01;
    image[0x8E] = 0x3F;
    // Zeros leave bit 7 of byte 15 clear in the record, so nothing but the image size can stop the
    // parser.
    std::fill(image.begin() + 0x100, image.end(), 0x00);
    CEQGainMgr eq;
    eq.ParseEqBanks(image.data(), static_cast<uint32_t>(image.size()));
    EXPECT_TRUE(eq.GetExist());
    EXPECT_EQ(eq.Banks().size(), 1u);
}

TEST(I2CBank, ParseStopsAtTheFirstEndMarkAndKeepsBytesRaw)
{
    std::vector<uint8_t> image = DefaultImage(kRomBufferSize);
    image[0x8F] = 0x90;
    PutRecord32(image, 0x100, 0x01, false);
    PutRecord32(image, 0x120, 0x41, false);
    PutRecord32(image, 0x140, 0x81, true);
    CI2CInitMgr i2c;
    EXPECT_EQ(i2c.ParseI2CBanks(image.data(), kRomBufferSize), 0);
    uint32_t n = 0;
    i2c.GetI2CBankCount(n);
    // The record at 0x140 only ends the list. It is not a bank, so two remain.
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(i2c.Banks()[0].first, L"I2C Initial Bank0");
    EXPECT_EQ(i2c.Banks()[1].first, L"I2C Initial Bank1");
    _I2C_INIT_BANK bank{};
    EXPECT_EQ(i2c.GetI2CBank(1, bank), 0);
    EXPECT_EQ(0, std::memcmp(bank.btData, image.data() + 0x120, 32));
    EXPECT_EQ(i2c.GetI2CBank(2, bank), 1);

    uint8_t out[64];
    uint32_t size = 0;
    i2c.BuildI2CBanks(out, sizeof out, size);
    EXPECT_EQ(size, 64u);
    EXPECT_EQ(0, std::memcmp(out, image.data() + 0x100, 64));
    // Two records need 64 bytes. With 63 the builder reports size 0 and does not fall back to the
    // one record that would fit.
    i2c.BuildI2CBanks(out, 63, size);  // no room: nothing written
    EXPECT_EQ(size, 0u);
}

TEST(I2CBank, AnEndMarkAt0x100GivesAnEmptyButPresentList)
{
    std::vector<uint8_t> image = DefaultImage(kRomBufferSize);
    image[0x8F] = 0x90;
    PutRecord32(image, 0x100, 0x01, true);
    CI2CInitMgr i2c;
    i2c.ParseI2CBanks(image.data(), kRomBufferSize);
    EXPECT_TRUE(i2c.GetExist());
    EXPECT_TRUE(i2c.Banks().empty());

    // 0x80 differs from 0x90 only in bit 4, so that bit decides whether the list is present, even
    // with the same records behind it.
    image[0x8F] = 0x80;
    i2c.ParseI2CBanks(image.data(), kRomBufferSize);
    EXPECT_FALSE(i2c.GetExist());
}

/*
 * These tests cover how an image is taken apart into a record and its optional banks, and how it
 * is composed again. Load puts bytes into a state and applies them, which fills the I2C, AGC/IR
 * and EQ holders; BuildOutputImage then lays the banks out from 0x100 in that order. Composing
 * rewrites some bits and refuses layouts that do not fit, and the room check answers beforehand
 * whether an AGC/IR bank can be added. The recording view stands in for the window and keeps the
 * order of the calls made to it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ImageTestSupport.h"
#include "common/Trace.h"
#include "image/ImageState.h"

using namespace VTQ_IMAGE;
using namespace VTQ_IMAGE_TEST;

namespace {

// 512 bytes: two I2C initial banks, the AGC/IR bank at 0x140 and two EQ extern banks at
// 0x160, with the bits that composing rewrites deliberately "wrong".
std::vector<uint8_t> FullBankImage()
{
    std::vector<uint8_t> image = DefaultImage(512);
    image[0x8D] |= 0x01;
    // 0xD6 is 1101 0110: the low six bits are 0x16, or 22, and 22 x 16 = 352 = 0x160, where the EQ
    // banks start.
    image[0x8E] = 0xD6;  // bits 7..6 belong to someone else; 0x16 x 16 = 0x160
    // Bit 7 lets the 32-byte banks be read at all, and bit 4 announces the AGC/IR bank.
    image[0x8F] = 0x90;
    PutRecord32(image, 0x100, 0x01, false);
    PutRecord32(image, 0x120, 0x31, false);
    // The 32-byte records are read as I2C banks until one carries the end mark; that one, set here
    // with true, is the AGC/IR bank.
    PutRecord32(image, 0x140, 0x61, true);
    image[0x140 + 10] = 0xC5;  // bits 7..6 are not kept
    image[0x140 + 31] = 0x80;  // bits 6..0 are written as ones
    PutEqRecord(image, 0x160, 0x05, false);
    PutEqRecord(image, 0x170, 0x09, true);
    image[0x160 + 15] = 0x7F;  // bits 6..0 are written as 0
    return image;
}

// Composes into a buffer prefilled with 0xEE and returns only the bytes that belong to the image.
// The check is an EXPECT because ASSERT macros cannot be used in a function that returns a value,
// so the result comes back even when the code is not the expected one.
std::vector<uint8_t> Build(CImageState& state, int expected = COMPOSE_OK)
{
    std::vector<uint8_t> out(kMaxImageSize, 0xEE);
    EXPECT_EQ(state.BuildOutputImage(out.data()), expected);
    out.resize(state.m_dwImageSize);
    return out;
}

void AddI2CBanks(CImageState& state, int n)
{
    for (int i = 0; i < n; ++i) {
        _I2C_INIT_BANK bank{};
        std::memset(bank.btData, i, sizeof bank.btData);
        state.m_I2CInit.AddI2CBank(bank);
    }
}

void AddEqBanks(CImageState& state, int n)
{
    for (int i = 0; i < n; ++i) {
        _EQ_EXTEND_BANK bank{};
        bank.wValue0 = static_cast<uint16_t>(i);
        // Only the final bank of the row carries the end mark.
        bank.bLast = i == n - 1;
        state.m_EQGain.AddEqBank(bank);
    }
}

}  // namespace

TEST(ApplyLoadedImage, ValidImageFillsControlsThenAgcIrLast)
{
    CImageState state;
    CRecordingView view;
    VTQ_COMMON::CTraceCapture trace;
    Load(state, DefaultImage(256), view);
    // The order matters to the window: the controls are filled first and the AGC/IR part is
    // refreshed last.
    EXPECT_EQ(view.m_vCalls, (std::vector<std::string>{"fill", "agc"}));
    EXPECT_EQ(view.m_FilledWith.btPlayVolume, 53);
    EXPECT_EQ(state.m_RecInternalOpt.wPID, 0x4620);
    EXPECT_EQ(state.m_RecLoadedOpt.wPID, 0x4620);
    EXPECT_FALSE(state.m_bReadAGCFromOutSide);
    EXPECT_TRUE(trace.Contains("m_bReadAGCFromOutSide = 0"));
}

TEST(ApplyLoadedImage, BadSignatureIsReportedAndStillTakenIn)
{
    CImageState state;
    CRecordingView view;
    std::vector<uint8_t> image = DefaultImage(256);
    // Clearing bit 6 breaks the signature. The view then gets a message in place of the fill, yet
    // the AGC/IR call still follows and the record is still taken in.
    image[0x01] = 0x21;  // bit 6 clear
    // The PID is stored low byte first, so changing 0x1A turns 0x4620 into 0x4699.
    image[0x1A] = 0x99;
    Load(state, image, view);
    EXPECT_EQ(view.m_vCalls, (std::vector<std::string>{"msg 61", "agc"}));
    EXPECT_EQ(state.m_RecLoadedOpt.wPID, 0x4699);
    EXPECT_EQ(state.m_RecInternalOpt.btOptions, 0x21);
}

TEST(ApplyLoadedImage, ImageSizeNeverExceeds2048)
{
    CImageState state;
    CRecordingView view;
    // The two directions treat an oversized image differently: applying cuts 5000 down to 2048,
    // while composing refuses it.
    state.m_dwImageSize = 5000;
    state.ApplyLoadedImage(view);
    EXPECT_EQ(state.m_dwImageSize, kMaxImageSize);
    state.m_dwImageSize = 5000;
    std::vector<uint8_t> out(kMaxImageSize);
    EXPECT_EQ(state.BuildOutputImage(out.data()), COMPOSE_IMAGE_TOO_LONG);
}

TEST(Banks, AllKindsSurviveLoadAndSaveApartFromTheRewrittenBits)
{
    const std::vector<uint8_t> image = FullBankImage();
    CImageState state;
    CRecordingView view;
    VTQ_COMMON::CTraceCapture trace;
    Load(state, image, view);
    EXPECT_TRUE(trace.Contains("m_bReadAGCFromOutSide = 1"));
    EXPECT_EQ(state.m_I2CInit.Banks().size(), 2u);
    EXPECT_EQ(state.m_EQGain.Banks().size(), 2u);
    EXPECT_TRUE(state.m_AgcIr.GetExist());

    // The expected result is the input with only the rewritten bits changed: 0xC5 becomes 0x05,
    // 0x80 becomes 0xFF and 0x7F becomes 0x00. Bit 7 of the last byte survives in both kinds of
    // bank, as it is the end mark.
    std::vector<uint8_t> expected = image;
    expected[0x140 + 10] &= 0x3F;
    expected[0x140 + 31] = 0xFF;
    expected[0x160 + 15] = 0x00;
    expected[0x170 + 15] &= 0x80;
    const std::vector<uint8_t> out = Build(state);
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(out[i], expected[i]) << "byte 0x" << std::hex << i;
    uint32_t n = 0;
    state.GetBanksSize(n);
    // Two I2C banks, one AGC/IR bank and two EQ banks take 64 + 32 + 32 = 128 bytes.
    EXPECT_EQ(n, 2u * 32 + 32 + 2 * 16);
}

TEST(Banks, WithoutBit7Of0x8FNoBankIsTakenAndComposeClearsBit4)
{
    std::vector<uint8_t> image = FullBankImage();
    image[0x8D] &= 0xFE;
    // Bit 4 is left set on purpose: without bit 7 it must not be enough to take an AGC/IR bank in.
    image[0x8F] = 0x10;
    CImageState state;
    CRecordingView view;
    Load(state, image, view);
    EXPECT_TRUE(state.m_I2CInit.Banks().empty());
    EXPECT_FALSE(state.m_AgcIr.GetExist());
    std::vector<uint8_t> out = Build(state);
    EXPECT_EQ(out[0x8F], 0x00);
    for (size_t i = 0x100; i < 0x200; ++i)
        ASSERT_EQ(out[i], 0xFF) << i;  // not composed: unused
    // Bits 7..6 of 0x8E stay; bits 5..0 record 0x100 / 16.
    EXPECT_EQ(out[0x8E], 0xD0);

    // The same state is composed a second time, which shows that bit 4 follows the bank being
    // switched on and not the byte that was loaded.
    state.m_AgcIr.LoadAgcIrDefault();
    state.m_AgcIr.SetExist(true);
    out = Build(state);
    EXPECT_EQ(out[0x8F], 0x10);
    EXPECT_EQ(out[0x100 + 3], 0x41);
}

TEST(Banks, OneNewAgcIrBankIn512BytesFillsTheRestWith0xFF)
{
    std::vector<uint8_t> image = DefaultImage(256);
    image.resize(512, 0x00);  // unused bytes that are not yet 0xFF
    CImageState state;
    CRecordingView view;
    Load(state, image, view);
    state.m_dwReadRomSize = 512;
    state.m_AgcIr.LoadAgcIrDefault();
    state.m_AgcIr.SetExist(true);
    VTQ_COMMON::CTraceCapture trace;
    const std::vector<uint8_t> out = Build(state);
    EXPECT_EQ(out[0x100], 0xFD);
    EXPECT_EQ(out[0x11F], 0xFF);
    // The EQ position is recorded even though there are no EQ banks: 0x100 + 32 = 0x120, and 0x120
    // / 16 = 0x12.
    EXPECT_EQ(out[0x8E] & 0x3F, 0x12);
    EXPECT_EQ(out[0x8F] & 0x10, 0x10);
    for (size_t i = 0x120; i < 0x200; ++i)
        ASSERT_EQ(out[i], 0xFF) << i;
    // 512 - 256 - 32 = 224 bytes are left over and filled with 0xFF, the zeros set above included.
    EXPECT_TRUE(trace.Contains("nNotUsedSize = 224"));
}

TEST(Banks, AnAgcIrBankTakenFromAnImageIsComposedWithItsOwnBytes)
{
    std::vector<uint8_t> image = DefaultImage(512);
    image[0x8F] = 0x90;
    PutRecord32(image, 0x100, 0x21, true);  // the AGC/IR bank, no I2C bank before it
    CImageState state;
    CRecordingView view;
    Load(state, image, view);
    // The flag comes from bit 7 of 0x8F and says nothing about the number of banks, so it can be
    // true while the collection is empty.
    EXPECT_TRUE(state.m_I2CInit.GetExist());
    EXPECT_TRUE(state.m_I2CInit.Banks().empty());
    const std::vector<uint8_t> out = Build(state);
    std::vector<uint8_t> expected(image.begin() + 0x100, image.begin() + 0x120);
    expected[10] &= 0x3F;
    expected[31] = 0xFF;
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 0x100, out.begin() + 0x120), expected);
}

// Mended: banks that would run past the image are refused before anything is written.
TEST(ComposeRefusals, BanksPastTheEndOrTheImageSizeAreRefusedUntouched)
{
    // 56 I2C initial banks fill a 24C16 image up to 2047; the AGC/IR bank after them
    // would start at 2048.
    std::vector<uint8_t> image = DefaultImage(2048);
    image[0x8F] = 0x90;
    // 256 + 56 x 32 = 2048, so the I2C banks alone use up the image. None has the end mark, so all
    // 56 count as I2C banks, while bit 4 of 0x8F still asks for an AGC/IR bank.
    for (int i = 0; i < 56; ++i)
        PutRecord32(image, 0x100 + 32 * static_cast<size_t>(i), static_cast<uint8_t>(i), false);
    CImageState state;
    CRecordingView view;
    Load(state, image, view);
    ASSERT_EQ(state.m_I2CInit.Banks().size(), 56u);
    std::vector<uint8_t> out(kMaxImageSize, 0xEE);
    // ComposeBanks is called directly so that nothing else writes to the buffer; a single byte
    // other than 0xEE would mean that the size check came too late.
    EXPECT_EQ(state.ComposeBanks(out.data()), COMPOSE_BANKS_TOO_LONG);
    for (uint8_t b : out)
        ASSERT_EQ(b, 0xEE);

    // A bank in a 256-byte image has no room either.
    CImageState small;
    small.LoadDefaultImage();
    small.m_AgcIr.LoadAgcIrDefault();
    small.m_AgcIr.SetExist(true);
    Build(small, COMPOSE_BANKS_TOO_LONG);
}

TEST(ComposeRefusals, EqPositionMustFitSixBits)
{
    struct CASE {
        int nI2C;
        bool bAgc;
        int nEq;
        int nResult;
    };
    // The position is stored divided by 16 in six bits, so 63 x 16 = 1008 is the highest that can
    // be recorded. With 22 I2C banks and the AGC/IR bank, EQ starts at 256 + 704 + 32 = 992; one
    // more I2C bank makes it 1024, which is refused. The last case would be at 1056 but has no EQ
    // bank, so it passes.
    const CASE cases[] = {
        {22, true, 1, COMPOSE_OK},                                     // EQ at 992 = 62 x 16
        {23, false, 1, COMPOSE_OK},                                    // 992 without the AGC/IR bank
        {23, true, 1, COMPOSE_EQ_OFFSET},                              // 1024 = 64 x 16
        {24, false, 2, COMPOSE_EQ_OFFSET}, {24, true, 0, COMPOSE_OK},  // no EQ bank: nothing to record
    };
    for (const CASE& c : cases) {
        CImageState state;
        state.LoadDefaultImage();
        state.m_dwImageSize = 2048;
        state.m_dwReadRomSize = 2048;
        AddI2CBanks(state, c.nI2C);
        AddEqBanks(state, c.nEq);
        state.m_AgcIr.LoadAgcIrDefault();
        state.m_AgcIr.SetExist(c.bAgc);
        std::vector<uint8_t> out(kMaxImageSize);
        ASSERT_EQ(state.BuildOutputImage(out.data()), c.nResult) << c.nI2C << " " << c.bAgc << " " << c.nEq;
        if (c.nResult != COMPOSE_OK)
            continue;
        const uint32_t dwEq = 0x100 + 32u * static_cast<uint32_t>(c.nI2C) + (c.bAgc ? 32u : 0u);
        if (dwEq / 16 <= 0x3F)
            EXPECT_EQ(out[0x8E], 0x00 | (dwEq / 16));
        else
            EXPECT_EQ(out[0x8E], 0x10);  // left as it was
    }
}

TEST(AgcRoom, TheQuestionFollowsTheEepromTypeAndTheBanksHeld)
{
    struct CASE {
        uint32_t dwRomSize;
        int nI2C;
        int nEq;
        EAgcRoom eRoom;
        uint32_t dwNewSize;
    };
    // The total needed is 256 + 32 for the AGC/IR bank + 32 for each I2C bank + 16 for each EQ
    // bank. Fifty EQ banks need 1088, so the question skips 1024 and offers 2048. With 1024, 23
    // and 1 the total is 1040, but a larger EEPROM would not help because EQ would start at 1024,
    // so the answer is none and the size stays.
    const CASE cases[] = {
        {256, 0, 0, AGC_ROOM_ASK_GROW, 512},
        {512, 0, 0, AGC_ROOM_FITS, 512},
        {512, 0, 14, AGC_ROOM_FITS, 512},  // 256 + 32 + 224 = 512
        {512, 0, 15, AGC_ROOM_ASK_GROW, 1024},
        {512, 0, 50, AGC_ROOM_ASK_GROW, 2048},  // 1024 would not hold them either
        {1024, 15, 16, AGC_ROOM_FITS, 1024},
        {1024, 15, 17, AGC_ROOM_ASK_GROW, 2048},
        {2048, 55, 0, AGC_ROOM_FITS, 2048},
        {2048, 55, 1, AGC_ROOM_NONE, 2048},
        {2048, 22, 1, AGC_ROOM_FITS, 2048},  // EQ position 0x3E0 still fits byte 0x8E
        {2048, 23, 1, AGC_ROOM_NONE, 2048},  // EQ position 0x400 would not
        {2048, 40, 0, AGC_ROOM_FITS, 2048},  // without EQ banks the position does not matter
        {1024, 23, 1, AGC_ROOM_NONE, 1024},
        {300, 0, 0, AGC_ROOM_FITS, 300},  // no EEPROM type: never asks
    };
    for (const CASE& c : cases) {
        CImageState state;
        state.LoadDefaultImage();
        state.m_dwReadRomSize = c.dwRomSize;
        AddI2CBanks(state, c.nI2C);
        AddEqBanks(state, c.nEq);
        state.m_AgcIr.SetExist(true);  // the window switches the bank on before it asks
        // Starts at 0, which no case expects, so the check also proves that the size is filled in
        // when nothing has to grow.
        uint32_t dwNew = 0;
        EXPECT_EQ(state.CheckAgcRoom(dwNew), c.eRoom) << c.dwRomSize << " " << c.nI2C << " " << c.nEq;
        EXPECT_EQ(dwNew, c.dwNewSize) << c.dwRomSize << " " << c.nI2C << " " << c.nEq;
    }
}

TEST(CleanAllData, EmptiesTheCollectionsButNotTheAgcIrBank)
{
    CImageState state;
    CRecordingView view;
    // This image holds all three kinds of bank, so the empty collections below are the work of
    // CleanAllData. A caller that wants the AGC/IR bank gone as well has to switch it off itself.
    Load(state, FullBankImage(), view);
    state.CleanAllData();
    EXPECT_FALSE(state.m_I2CInit.GetExist());
    EXPECT_FALSE(state.m_EQGain.GetExist());
    EXPECT_TRUE(state.m_I2CInit.Banks().empty());
    EXPECT_TRUE(state.m_EQGain.Banks().empty());
    EXPECT_TRUE(state.m_AgcIr.GetExist());
}

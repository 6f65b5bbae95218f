/*
 * Pins the layout of the 256-byte configuration block by decoding it to a record, changing fields,
 * encoding it again and looking at single bytes. Encoding goes over a block that already has
 * content, because bits the record does not own must stay as they were. The product and
 * manufacturer texts share one area, 0x22 to 0x59, with the second placed directly after the
 * first, so their lengths decide where text is found. The last test covers the buffer that holds a
 * whole image.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "ImageTestSupport.h"
#include "image/GenConfig.h"
#include "image/RecordEdits.h"
#include "image/RomDataMgr.h"

using namespace VTQ_IMAGE;
using namespace VTQ_IMAGE_TEST;

namespace {

GEN_CONFIG Decode(const uint8_t* image)
{
    CGenConfigMgr mgr;
    mgr.ParseGenConfig(image);
    GEN_CONFIG rec{};
    mgr.GetGenConfig(rec);
    return rec;
}

// The block is read as well as written: the caller must fill it first, since bits outside the
// record are taken over from it.
void Encode(const GEN_CONFIG& rec, uint8_t* image)
{
    CGenConfigMgr mgr;
    mgr.SetGenConfig(rec);
    mgr.BuildGenConfig(image);
}

// Takes exactly n bytes, zeros included, so a zero inside the expected text makes the comparison
// fail instead of cutting it short.
std::string Text(const uint8_t* bytes, size_t n) { return std::string(reinterpret_cast<const char*>(bytes), n); }

}  // namespace

TEST(DefaultImage, DecodesToTheDefaultFields)
{
    const GEN_CONFIG r = Decode(GetDefaultImage());
    EXPECT_EQ(r.btSignature, 0xC7);
    EXPECT_EQ(r.btOptions, 0x61);
    EXPECT_TRUE(IsValidSignature(r));
    EXPECT_EQ(r.btProductEnable, 1);
    EXPECT_EQ(r.btSerialEnable, 0);
    EXPECT_EQ(r.btManufacturerEnable, 0);
    EXPECT_EQ(r.btMicBoostControl, 0);
    EXPECT_EQ(r.btMicBoostDefault, 1);
    EXPECT_EQ(r.btMonitorMute, 1);
    EXPECT_EQ(r.btPlayTermType, 3);
    EXPECT_EQ(r.btPlayTermSubType, 1);
    EXPECT_EQ(r.btRecTermType, 2);
    EXPECT_EQ(r.btRecTermSubType, 1);
    EXPECT_EQ(r.btRec2TermType, 2);
    EXPECT_EQ(r.btRec2TermSubType, 1);
    EXPECT_EQ(r.btPlayVolume, 53);
    EXPECT_EQ(r.btRecordVolume, 40);
    EXPECT_EQ(r.btMixerVolume, 1);
    // Stored as 0xF8 at 0xC9: the low six bits, 0x38, exclusive-or 0x0D give 0x35, which is 53.
    EXPECT_EQ(r.btMaxPowerGain, 53);
    EXPECT_EQ(r.btHpfR, 0);
    EXPECT_EQ(r.btHpfL, 1);
    EXPECT_EQ(r.btGainA, 1);
    EXPECT_EQ(r.btGainB, 4);
    EXPECT_EQ(r.btGainC, 2);
    EXPECT_EQ(r.wVID, VTQ_DEFAULT_VID);
    EXPECT_EQ(r.wPID, 0x4620);
    for (uint8_t b : r.btSerial)
        EXPECT_EQ(b, 0);
    // A length byte counts one more than the characters: 28 characters give 29.
    EXPECT_EQ(r.btProductLen, 29);
    // This length covers 28 bytes, 0x3E to 0x59, but the text has 27 characters. The zero at 0x59
    // ends it.
    EXPECT_EQ(r.btManufacturerLen, 29);
    EXPECT_EQ(ProductText(r), "USB PnP Audio Device(EEPROM)");
    EXPECT_EQ(ManufacturerText(r), "Vantor Quell Audio Co.,Ltd.");
}

TEST(DefaultImage, StringAreaAndBankBytesSitWhereTheLayoutSays)
{
    const uint8_t* p = GetDefaultImage();
    EXPECT_EQ(Text(p + 0x22, 28), "USB PnP Audio Device(EEPROM)");
    EXPECT_EQ(Text(p + 0x3E, 27), "Vantor Quell Audio Co.,Ltd.");
    // 0x59 is the last byte of the string area and 0x5A the first one after it.
    EXPECT_EQ(p[0x59], 0x00);
    EXPECT_EQ(p[0x5A], 0xFF);
    // With bit 0 of 0x8D and bit 4 of 0x8F clear, the default image has neither an EQ list nor an
    // I2C list.
    EXPECT_EQ(p[0x8D], 0x10);
    EXPECT_EQ(p[0x8E], 0x10);
    EXPECT_EQ(p[0x8F], 0x80);
    EXPECT_EQ(p[0xB5], 0x74);
    EXPECT_EQ(p[0xC9], 0xF8);
    EXPECT_EQ(p[0x02], 0xEC);
    EXPECT_EQ(p[0xFF], 0x00);
    EXPECT_EQ(p[0xFC], 0x80);
}

TEST(DefaultImage, EncodingAndComposingReproducesThe256Bytes)
{
    CImageState state;
    state.LoadDefaultImage();
    uint8_t out[kMaxImageSize];
    ASSERT_EQ(state.BuildOutputImage(out), COMPOSE_OK);
    EXPECT_EQ(0, std::memcmp(out, GetDefaultImage(), 256));
}

// Every bit outside the string area that the record does not own must come back
// unchanged, and every bit it owns must decode to the same record again.
TEST(GenConfigCodec, EncodingADecodedBlockKeepsEveryByteOutsideTheStrings)
{
    // The fixed seed repeats the same blocks on every run, so a failing round can be reproduced.
    std::mt19937 rng(4620);
    for (int round = 0; round < 50; ++round) {
        uint8_t image[256];
        for (uint8_t& b : image)
            b = static_cast<uint8_t>(rng());
        const GEN_CONFIG rec = Decode(image);
        uint8_t again[256];
        std::memcpy(again, image, sizeof again);
        Encode(rec, again);
        for (size_t i = 0; i < 256; ++i) {
            // The string area is left out because encoding lays the texts out afresh and fills the
            // rest with zeros, so random bytes there need not come back.
            if (i >= 0x22 && i <= 0x59)
                continue;
            ASSERT_EQ(again[i], image[i]) << "round " << round << " byte 0x" << std::hex << i;
        }
    }
}

TEST(GenConfigCodec, HpfRIsStoredInvertedAndPowerExclusiveOrD)
{
    uint8_t image[256];
    std::memcpy(image, GetDefaultImage(), 256);
    GEN_CONFIG rec = Decode(image);
    rec.btHpfR = 1;
    rec.btHpfL = 0;
    rec.btMaxPowerGain = 53;
    Encode(rec, image);
    // Bit 5 is the inverted one: a field value of 1 stores 0. Bit 4 is stored as it is, so both
    // bits are 0 for opposite field values.
    EXPECT_EQ(image[0xB5] & 0x20, 0);
    EXPECT_EQ(image[0xB5] & 0x10, 0);
    EXPECT_EQ(image[0xC9] & 0x3F, 0x38);
    EXPECT_EQ(image[0xC9] & 0xC0, 0xC0);  // bits the record does not own
    rec.btMaxPowerGain = 0;
    Encode(rec, image);
    // A gain of 0 is not stored as 0: 0 exclusive-or 0x0D leaves 0x0D, and decoding applies the
    // same step to get 0 back.
    EXPECT_EQ(image[0xC9] & 0x3F, 0x0D);
    EXPECT_EQ(Decode(image).btMaxPowerGain, 0);
    EXPECT_EQ(Decode(image).btHpfR, 1);
}

TEST(GenConfigCodec, VolumeCodesSpanTheirByteBoundaries)
{
    uint8_t image[256];
    std::memcpy(image, GetDefaultImage(), 256);
    GEN_CONFIG rec = Decode(image);
    rec.btPlayVolume = 0x2A;    // 10 1010: bits 1..0 to 0x0D, 5..2 to 0x0E low
    rec.btRecordVolume = 0x35;  // 11 0101: bits 3..0 to 0x0E high, 5..4 to 0x0F low
    rec.btMixerVolume = 0x3F;
    Encode(rec, image);
    EXPECT_EQ(image[0x0D], 0x80);  // 0x40 with bits 7..6 = 10
    // The high nibble is 5, the low four bits of 0x35, and the low nibble is 0xA, bits 5..2 of
    // 0x2A.
    EXPECT_EQ(image[0x0E], 0x5A);
    // Record volume bits 5..4 are 11 and fill the two low bits, and the six ones of the mixer
    // volume fill the rest.
    EXPECT_EQ(image[0x0F], 0xFF);
    const GEN_CONFIG back = Decode(image);
    EXPECT_EQ(back.btPlayVolume, 0x2A);
    EXPECT_EQ(back.btRecordVolume, 0x35);
    EXPECT_EQ(back.btMixerVolume, 0x3F);
}

TEST(GenConfigStrings, ShortStringsFollowEachOtherAndZerosFillTheRest)
{
    uint8_t image[256];
    std::memcpy(image, GetDefaultImage(), 256);
    GEN_CONFIG rec = Decode(image);
    SetRecordStrings(rec, "AB", "xyz");
    Encode(rec, image);
    EXPECT_EQ(Text(image + 0x22, 5), "ABxyz");
    // The default texts were longer, so these zeros show that their remains are wiped up to the
    // end of the area.
    for (size_t i = 0x27; i <= 0x59; ++i)
        ASSERT_EQ(image[i], 0) << i;
    // The lengths sit in the upper six bits, as characters plus one: 2 + 1 = 3 at 0x08 and 3 + 1 =
    // 4 at 0x07. The two low bits belong to something else and must be kept.
    EXPECT_EQ(image[0x08] >> 2, 3);
    EXPECT_EQ(image[0x07] >> 2, 4);
    EXPECT_EQ(image[0x07] & 3, 0x74 & 3);
    const GEN_CONFIG back = Decode(image);
    EXPECT_EQ(ProductText(back), "AB");
    EXPECT_EQ(ManufacturerText(back), "xyz");
}

TEST(GenConfigStrings, A29CharacterProductPutsTheManufacturerAt0x3F)
{
    const std::string product(29, 'P');
    const std::string manufacturer = "MMMMMMMMMMmmmmmmmmmm";  // 20
    uint8_t image[256];
    std::memcpy(image, GetDefaultImage(), 256);
    GEN_CONFIG rec = Decode(image);
    SetRecordStrings(rec, product, manufacturer);
    Encode(rec, image);
    // The product takes 0x22 to 0x3E, so the manufacturer starts at 0x22 + 29 = 0x3F and its 20
    // characters end at 0x52.
    EXPECT_EQ(Text(image + 0x3F, 20), manufacturer);
    EXPECT_EQ(image[0x53], 0);
    const GEN_CONFIG back = Decode(image);
    EXPECT_EQ(back.btProductLen, 30);
    EXPECT_EQ(ProductText(back), product);
    // 27 bytes 0x3F-0x59 are taken; the zeros after the 20 characters end the text.
    EXPECT_EQ(ManufacturerText(back), manufacturer);
}

// Mended: a manufacturer length byte above 29 next to a short product is read directly
// after the product, where the encoder wrote it, and never past 0x59.
TEST(GenConfigStrings, LongManufacturerNextToShortProductIsReadWhereItWasWritten)
{
    const std::string product = "Prod";       // L = 5
    const std::string manufacturer(40, 'm');  // M = 41
    uint8_t image[256];
    std::memcpy(image, GetDefaultImage(), 256);
    GEN_CONFIG rec = Decode(image);
    SetRecordStrings(rec, product, manufacturer);
    Encode(rec, image);
    // Four product characters fill 0x22 to 0x25, so the 40 characters start at 0x26.
    EXPECT_EQ(Text(image + 0x26, 40), manufacturer);
    const GEN_CONFIG back = Decode(image);
    EXPECT_EQ(ProductText(back), product);
    EXPECT_EQ(ManufacturerText(back), manufacturer);

    // A length byte claiming more than the area holds stops at 0x59.
    image[0x07] = static_cast<uint8_t>((63 << 2) | (image[0x07] & 3));
    // The length 63 claims 62 characters, but only 52 bytes lie from 0x26 to 0x59. Filling them
    // all leaves no zero to end the text, so the area's end has to.
    std::memset(image + 0x26, 'q', 0x59 - 0x26 + 1);
    const GEN_CONFIG cut = Decode(image);
    EXPECT_EQ(ManufacturerText(cut), std::string(0x59 - 0x26 + 1, 'q'));
}

TEST(GenConfigStrings, LengthBytesOfZeroAndOversizedProductsStayInsideTheArea)
{
    uint8_t image[256];
    std::memcpy(image, GetDefaultImage(), 256);
    // Length byte 0: both strings empty on decode.
    image[0x07] &= 0x03;
    image[0x08] &= 0x03;
    const GEN_CONFIG empty = Decode(image);
    EXPECT_EQ(ProductText(empty), "");
    EXPECT_EQ(ManufacturerText(empty), "");

    // Encoding with a product length byte of 0 must not put the manufacturer before 0x22.
    GEN_CONFIG rec = empty;
    std::memcpy(rec.szManufacturer, "abc", 4);
    // A start computed as 0x22 plus length minus one would be 0x21 for length 0, which is the last
    // serial byte, so its value is kept for comparison.
    const uint8_t btSerialLast = image[0x21];
    Encode(rec, image);
    EXPECT_EQ(image[0x21], btSerialLast);
    EXPECT_EQ(Text(image + 0x22, 3), "abc");

    // A product length byte of 63 takes at most the 56 bytes of the area.
    std::memcpy(image, GetDefaultImage(), 256);
    image[0x08] = static_cast<uint8_t>((63 << 2) | (image[0x08] & 3));
    const GEN_CONFIG big = Decode(image);
    // The text runs through both default strings, 28 + 27 = 55 characters, and nothing of the area
    // is left for the manufacturer.
    EXPECT_EQ(ProductText(big).size(), 55u);  // 0x59 is 0x00 in the default image
    EXPECT_EQ(ManufacturerText(big), "");
}

TEST(RomDataMgr, SetRomDataFillsTheRestWith0xFF)
{
    CRomDataMgr rom;
    rom.SetRomData(GetDefaultImage(), 256);
    EXPECT_EQ(0, std::memcmp(rom.Data(), GetDefaultImage(), 256));
    for (size_t i = 256; i < kRomBufferSize; ++i)
        ASSERT_EQ(rom.Data()[i], 0xFF) << i;
    uint8_t out[kMaxImageSize];
    rom.GetRomData(out);
    // Only 256 bytes were set, yet the copy fills the output up to its last byte, with 0xFF beyond
    // the data.
    EXPECT_EQ(out[kMaxImageSize - 1], 0xFF);
    EXPECT_EQ(out[0], 0xC7);
}

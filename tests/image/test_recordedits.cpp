/*
 * These tests cover the edits made to a configuration record: serial number, hex identifiers,
 * strings and the device lists. Each starts from the record parsed out of the default image,
 * changes it and checks the fields. A rejected input must leave the record or output value exactly
 * as it was.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "image/RecordEdits.h"
#include "image/RomDataMgr.h"

using namespace VTQ_IMAGE;

namespace {

GEN_CONFIG DefaultRecord()
{
    CGenConfigMgr mgr;
    mgr.ParseGenConfig(GetDefaultImage());
    GEN_CONFIG rec{};
    mgr.GetGenConfig(rec);
    return rec;
}

std::array<uint8_t, 6> Serial(const GEN_CONFIG& rec)
{
    std::array<uint8_t, 6> a{};
    std::memcpy(a.data(), rec.btSerial, 6);
    return a;
}

}  // namespace

TEST(RecordEdits, SerialDigitsAreStoredRightAligned)
{
    struct CASE {
        const char* pszDigits;
        std::array<uint8_t, 6> btSerial;
    };
    // Digits pair up from the right: "123" becomes 01 23 in the last two bytes, with zeros before
    // them.
    const CASE cases[] = {
        {"123", {0, 0, 0, 0, 0x01, 0x23}},
        {"", {0, 0, 0, 0, 0, 0}},
        {"abcdef012345", {0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45}},
        {"F", {0, 0, 0, 0, 0, 0x0F}},
    };
    for (const CASE& c : cases) {
        GEN_CONFIG rec = DefaultRecord();
        // The 0x77 filling shows that unused leading bytes are really set to zero.
        std::memset(rec.btSerial, 0x77, 6);
        ASSERT_TRUE(SetSerialFromHex(rec, c.pszDigits)) << c.pszDigits;
        EXPECT_EQ(Serial(rec), c.btSerial) << c.pszDigits;
    }
    GEN_CONFIG rec = DefaultRecord();
    std::memset(rec.btSerial, 0x77, 6);
    EXPECT_FALSE(SetSerialFromHex(rec, "1234567890123"));  // 13 digits
    EXPECT_FALSE(SetSerialFromHex(rec, "12 3"));
    EXPECT_FALSE(SetSerialFromHex(rec, "12G"));
    EXPECT_EQ(Serial(rec), (std::array<uint8_t, 6>{0x77, 0x77, 0x77, 0x77, 0x77, 0x77}));
    // Twelve digits and the terminating zero.
    char szText[13];
    SetSerialFromHex(rec, "ab0012");
    FormatSerial(rec, szText);
    EXPECT_STREQ(szText, "000000AB0012");
}

TEST(RecordEdits, HexIdentifiers)
{
    uint16_t w = 0x5555;
    EXPECT_TRUE(ParseHex16("1A3", w));
    EXPECT_EQ(w, 0x01A3);
    EXPECT_TRUE(ParseHex16("ffff", w));
    EXPECT_EQ(w, 0xFFFF);
    // Empty text is valid and means 0, whereas a "0x" prefix is an error here.
    EXPECT_TRUE(ParseHex16("", w));
    EXPECT_EQ(w, 0);
    w = 0x5555;
    EXPECT_FALSE(ParseHex16("1A 3", w));
    EXPECT_FALSE(ParseHex16("12345", w));
    EXPECT_FALSE(ParseHex16("0x12", w));
    EXPECT_EQ(w, 0x5555);
}

TEST(RecordEdits, StringsAreLaidOutAsTheEditorDoes)
{
    GEN_CONFIG rec = DefaultRecord();
    SetRecordStrings(rec, "Mic", "Acme");
    // The stored length is the number of characters plus one.
    EXPECT_EQ(rec.btProductLen, 4);
    EXPECT_EQ(rec.btManufacturerLen, 5);
    EXPECT_EQ(ProductText(rec), "Mic");
    EXPECT_EQ(ManufacturerText(rec), "Acme");
    // The two texts stand back to back without a separator, so only the lengths tell where one
    // ends.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(rec.szStrings)), "MicAcme");
    EXPECT_EQ(rec.szStrings[7], 0);
    EXPECT_EQ(rec.btProductEnable, 1);  // enable bits are the caller's

    // Two 56-character texts: each is kept whole, the combined area stops at 64 bytes.
    const std::string p(56, 'p'), m(60, 'm');
    SetRecordStrings(rec, p, m);
    EXPECT_EQ(ProductText(rec), p);
    EXPECT_EQ(ManufacturerText(rec), std::string(56, 'm'));
    EXPECT_EQ(rec.btManufacturerLen, 57);
    // After 56 product characters only 8 bytes are left, so an 'm' fills the last one and no
    // terminating zero fits in the area.
    EXPECT_EQ(rec.szStrings[63], 'm');

    // Space to tilde is allowed; control characters and bytes above 0x7E are not.
    EXPECT_TRUE(IsPrintableAscii("Audio Co.,Ltd. ~"));
    EXPECT_FALSE(IsPrintableAscii("tab\there"));
    EXPECT_FALSE(IsPrintableAscii("caf\xC3\xA9"));
}

TEST(RecordEdits, DeviceListPicksSetTheirPairs)
{
    GEN_CONFIG rec = DefaultRecord();
    ASSERT_TRUE(SetPlayDevice(rec, 1));
    EXPECT_EQ(rec.btPlayTermType, 4);
    EXPECT_EQ(rec.btPlayTermSubType, 2);
    EXPECT_EQ(rec.btRecTermType, 2);  // the play list never touches the record pairs
    EXPECT_EQ(rec.btRecTermSubType, 1);

    ASSERT_TRUE(SetRecordDevice(rec, 2));
    EXPECT_EQ(rec.btRecTermType, 2);
    EXPECT_EQ(rec.btRecTermSubType, 5);
    EXPECT_EQ(rec.btRec2TermSubType, 1);  // only Headset sets the second input pair
    ASSERT_TRUE(SetRecordDevice(rec, 1));
    EXPECT_EQ(rec.btRec2TermType, 4);
    EXPECT_EQ(rec.btRec2TermSubType, 2);
    EXPECT_EQ(rec.btPlayTermSubType, 2);

    const GEN_CONFIG before = rec;
    // Both indexes lie outside the list, and the whole record is compared to show that no field
    // was set before the refusal.
    EXPECT_FALSE(SetPlayDevice(rec, 3));
    EXPECT_FALSE(SetRecordDevice(rec, -1));
    EXPECT_EQ(0, std::memcmp(&before, &rec, sizeof rec));
}

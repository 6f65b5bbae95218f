// What an image asks of a board's USB identity, what a chip starts with, and how a
// board that came back is told apart from the image.
#include <gtest/gtest.h>

#include <cstring>

#include "image/GenConfig.h"
#include "image/RomDataMgr.h"
#include "image/UsbIdentity.h"

namespace {

using namespace VTQ_IMAGE;

// Returns a copy, so a test can patch bytes without touching the shared default image.
std::vector<uint8_t> DefaultImage()
{
    const uint8_t* image = GetDefaultImage();
    return std::vector<uint8_t>(image, image + kGenConfigSize);
}

TEST(UsbIdentity, TheDefaultImageEnablesOnlyItsProduct)
{
    const USB_IDENTITY id = ImageIdentity(DefaultImage().data());
    EXPECT_EQ(id.wVID, VTQ_DEFAULT_VID);
    EXPECT_EQ(id.wPID, 0x4620);
    EXPECT_TRUE(id.bHasProduct);
    EXPECT_EQ(id.strProduct, "USB PnP Audio Device(EEPROM)");
    EXPECT_FALSE(id.bHasManufacturer);
    EXPECT_FALSE(id.bHasSerial);
}

TEST(UsbIdentity, TheSerialIsTwelveHexDigitsAndTheManufacturerFollowsTheProduct)
{
    std::vector<uint8_t> image = DefaultImage();
    image[0x01] |= 0x06;  // serial and manufacturer on
    // Each byte becomes two upper-case hex digits, in order and with leading zeros kept. The
    // manufacturer text needs no patch: the default image already holds it and only leaves it
    // switched off.
    const uint8_t serial[6] = {0x00, 0x00, 0x0A, 0xBC, 0xDE, 0x2A};
    std::memcpy(&image[0x1C], serial, 6);
    const USB_IDENTITY id = ImageIdentity(image.data());
    EXPECT_EQ(id.strSerial, "00000ABCDE2A");
    EXPECT_EQ(id.strManufacturer, "Vantor Quell Audio Co.,Ltd.");
}

TEST(UsbIdentity, AChipStartsWithItsBuiltInIdentityWithoutAValidSignature)
{
    std::vector<uint8_t> image = DefaultImage();
    // Moves the PID's low byte off the default 4620, so the next check shows that the value comes
    // from this image.
    image[0x1A] = 0x21;  // PID 4621
    EXPECT_EQ(BootIdentity(image.data()).wPID, 0x4621);
    // Each pair is an offset and a value that spoils the signature, which takes in both byte 0x00
    // and byte 0x01.
    for (const auto& broken : {std::pair<size_t, uint8_t>{0x00, 0xC6}, {0x01, 0x41}, {0x01, 0x21}}) {
        // A fresh copy for each case keeps exactly one byte wrong at a time.
        std::vector<uint8_t> bad = image;
        bad[broken.first] = broken.second;
        const USB_IDENTITY id = BootIdentity(bad.data());
        EXPECT_EQ(id.wPID, kBuiltInPid) << broken.first;
        EXPECT_EQ(id.strProduct, kBuiltInProduct);
        EXPECT_FALSE(id.bHasSerial);
    }
}

TEST(UsbIdentity, DifferencesNameEachFieldThatCameBackWrong)
{
    USB_IDENTITY wanted;
    wanted.wVID = 0x3A70;
    wanted.wPID = 0x4621;
    wanted.bHasProduct = true;
    wanted.strProduct = "Board";
    wanted.bHasSerial = true;
    wanted.strSerial = "00000000002A";
    USB_IDENTITY seen = wanted;
    EXPECT_TRUE(IdentityDifferences(wanted, seen).empty());
    // A string the image leaves off is not compared.
    seen.bHasManufacturer = true;
    seen.strManufacturer = "Other";
    EXPECT_TRUE(IdentityDifferences(wanted, seen).empty());

    seen.wPID = 0x4620;
    seen.strProduct = "Other";
    // Only the flag is cleared and strSerial keeps its text, so the flag alone decides that the
    // serial counts as absent below.
    seen.bHasSerial = false;
    // The manufacturer still differs but stays uncompared, which leaves three entries, in the
    // order PID, product, serial.
    const std::vector<std::string> diffs = IdentityDifferences(wanted, seen);
    ASSERT_EQ(diffs.size(), 3u);
    EXPECT_EQ(diffs[0], "PID 4620, not 4621");
    EXPECT_EQ(diffs[1], "product \"Other\", not \"Board\"");
    EXPECT_EQ(diffs[2], "serial absent, not \"00000000002A\"");
    // The description follows what the board shows: it names the manufacturer that the comparison
    // passed over and omits the serial.
    EXPECT_EQ(DescribeIdentity(seen), "3A70:4620 manufacturer \"Other\" product \"Other\"");
}

}  // namespace

#include <gtest/gtest.h>

#include <vector>

#include "platform/hidraw/ReportDescriptor.h"

using namespace VTQ_PLATFORM;

namespace {

// Vendor page, one application collection with an input and an output report of
// `count` bytes, optionally numbered with report ID 1. The collection's usage comes as
// a page and a usage, or as one 32-bit extended usage (a complete 4-byte item).
std::vector<uint8_t> VendorDescriptor(uint8_t count, bool numbered, bool extendedUsage = false)
{
    std::vector<uint8_t> d = extendedUsage ? std::vector<uint8_t>{0x0B, 0x01, 0x00, 0x00, 0xFF, 0xA1, 0x01}
                                           : std::vector<uint8_t>{0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (numbered)
        d.insert(d.end(), {0x85, 0x01});
    d.insert(d.end(), {0x75, 0x08, 0x95, count, 0x81, 0x02, 0x95, count, 0x91, 0x02, 0xC0});
    return d;
}

}  // namespace

TEST(ReportDescriptor, ChipReportTypesGiveTheirLengths)
{
    struct {
        uint8_t count;
        bool numbered;
        uint32_t expected;
        bool extendedUsage;
    } const cases[] = {
        {4, false, 5, false},  // report type 0: 5-byte reports, no report ID
        {3, true, 4, false},   // report type 1
        {7, true, 8, false},   // report type 2
        {7, true, 8, true},    // report type 2 under a 4-byte usage item
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> d = VendorDescriptor(c.count, c.numbered, c.extendedUsage);
        REPORT_LENGTHS lengths;
        ASSERT_TRUE(ParseReportLengths(d.data(), d.size(), lengths));
        EXPECT_EQ(lengths.dwInputLength, c.expected);
        EXPECT_EQ(lengths.dwOutputLength, c.expected);
        EXPECT_EQ(lengths.bNumbered, c.numbered);
    }
}

TEST(ReportDescriptor, KeyboardBitsAddUpPerReport)
{
    const uint8_t keyboard[] = {
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // 8 modifier bits
        0x75, 0x08, 0x95, 0x01, 0x81, 0x01,                                      // reserved byte
        0x75, 0x01, 0x95, 0x05, 0x91, 0x02,                                      // 5 LED bits
        0x75, 0x03, 0x95, 0x01, 0x91, 0x01,                                      // padding
        0x75, 0x08, 0x95, 0x06, 0x81, 0x00,                                      // 6 key codes
        0xC0,
    };
    REPORT_LENGTHS lengths;
    ASSERT_TRUE(ParseReportLengths(keyboard, sizeof keyboard, lengths));
    EXPECT_EQ(lengths.dwInputLength, 9u);
    EXPECT_EQ(lengths.dwOutputLength, 2u);
}

TEST(ReportDescriptor, LongestNumberedReportWinsAndPushPopRestores)
{
    const uint8_t d[] = {
        0x85, 0x01, 0x75, 0x08, 0x95, 0x02, 0x91, 0x02,  // output report 1: 2 bytes
        0xA4,                                            // push
        0x85, 0x02, 0x95, 0x06, 0x91, 0x02,              // output report 2: 6 bytes
        0xB4,                                            // pop: report 1, count 2 again
        0x81, 0x02,                                      // input report 1: 2 bytes
    };
    REPORT_LENGTHS lengths;
    ASSERT_TRUE(ParseReportLengths(d, sizeof d, lengths));
    EXPECT_EQ(lengths.dwOutputLength, 7u);
    EXPECT_EQ(lengths.dwInputLength, 3u);
}

TEST(ReportDescriptor, MalformedDescriptorsAreRefused)
{
    const std::vector<std::vector<uint8_t>> bad = {
        {0x95},                    // item data runs past the end
        {0x27, 0x01, 0x02},        // four-byte item cut short
        {0xB4},                    // pop without push
        {0xFE, 0x05, 0x00, 0x01},  // long item cut short
    };
    for (const auto& d : bad) {
        REPORT_LENGTHS lengths;
        EXPECT_FALSE(ParseReportLengths(d.data(), d.size(), lengths));
    }
    REPORT_LENGTHS empty;
    EXPECT_TRUE(ParseReportLengths(nullptr, 0, empty));
    EXPECT_EQ(empty.dwInputLength, 0u);
    EXPECT_EQ(empty.dwOutputLength, 0u);
}

TEST(ReportDescriptor, LengthsPerTopLevelCollection)
{
    // A consumer collection with a 16-byte input report (ID 2), then the chip's
    // vendor collection of report type 2 (ID 1): the collections' caps differ from
    // the maximum over the whole descriptor.
    std::vector<uint8_t> d = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x85, 0x02, 0x75, 0x08, 0x95,
                              0x10, 0x81, 0x02, 0xA1, 0x02, 0x95, 0x01, 0x81, 0x02, 0xC0, 0xC0};
    const std::vector<uint8_t> chip = VendorDescriptor(7, true);
    d.insert(d.end(), chip.begin(), chip.end());

    std::vector<REPORT_LENGTHS> collections;
    ASSERT_TRUE(ParseCollectionLengths(d.data(), d.size(), collections));
    ASSERT_EQ(collections.size(), 2u);
    EXPECT_EQ(collections[0].dwInputLength, 18u) << "a nested collection counts for its top-level one";
    EXPECT_EQ(collections[0].dwOutputLength, 0u);
    EXPECT_EQ(collections[1].dwInputLength, 8u);
    EXPECT_EQ(collections[1].dwOutputLength, 8u);
    EXPECT_TRUE(collections[1].bNumbered);

    REPORT_LENGTHS whole;
    ASSERT_TRUE(ParseReportLengths(d.data(), d.size(), whole));
    EXPECT_EQ(whole.dwInputLength, 18u);
    EXPECT_EQ(whole.dwOutputLength, 8u);

    // Reports outside every collection, and a malformed tail.
    const std::vector<uint8_t> bare = {0x75, 0x08, 0x95, 0x04, 0x81, 0x02};
    ASSERT_TRUE(ParseCollectionLengths(bare.data(), bare.size(), collections));
    ASSERT_EQ(collections.size(), 1u);
    EXPECT_EQ(collections[0].dwInputLength, 5u);
    const std::vector<uint8_t> cut = {0xA1, 0x01, 0x95};
    EXPECT_FALSE(ParseCollectionLengths(cut.data(), cut.size(), collections));
}

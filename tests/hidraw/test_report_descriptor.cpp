#include <gtest/gtest.h>

#include <vector>

#include "platform/hidraw/ReportDescriptor.h"

using namespace VTQ_PLATFORM;

namespace {

// Vendor page, one application collection with an input and an output report of
// `count` bytes, optionally numbered with report ID 1.
std::vector<uint8_t> VendorDescriptor(uint8_t count, bool numbered)
{
    std::vector<uint8_t> d = {0x06, 0x00, 0xFF, 0x09, 0x01, 0xA1, 0x01};
    if (numbered)
        d.insert(d.end(), {0x85, 0x01});
    d.insert(d.end(), {0x75, 0x08, 0x95, count, 0x81, 0x02, 0x95, count, 0x91, 0x02, 0xC0});
    return d;
}

}  // namespace

TEST(ReportDescriptor, ChipReportTypesGiveTheirLengths)
{
    struct { uint8_t count; bool numbered; uint32_t expected; } const cases[] = {
        {4, false, 5},  // report type 0: 5-byte reports, no report ID
        {3, true, 4},   // report type 1
        {7, true, 8},   // report type 2
    };
    for (const auto& c : cases) {
        const std::vector<uint8_t> d = VendorDescriptor(c.count, c.numbered);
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
        0x05, 0x01, 0x09, 0x06, 0xA1, 0x01,
        0x75, 0x01, 0x95, 0x08, 0x81, 0x02,  // 8 modifier bits
        0x75, 0x08, 0x95, 0x01, 0x81, 0x01,  // reserved byte
        0x75, 0x01, 0x95, 0x05, 0x91, 0x02,  // 5 LED bits
        0x75, 0x03, 0x95, 0x01, 0x91, 0x01,  // padding
        0x75, 0x08, 0x95, 0x06, 0x81, 0x00,  // 6 key codes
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

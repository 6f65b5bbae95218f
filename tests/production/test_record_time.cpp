// The record's UTC times: written and read back, and the --since forms.
#include <gtest/gtest.h>

#include "production/RecordTime.h"

namespace {

using namespace VTQ_PRODUCTION;

TEST(RecordTime, FormatsAndReadsBack)
{
    EXPECT_EQ(FormatUtcMs(1), "1970-01-01T00:00:00.001Z");
    // A leap day in a century year that is a leap year. The value one millisecond lower, in the
    // loop below, falls on 28 February and tests the other side of that edge.
    EXPECT_EQ(FormatUtcMs(951782400000), "2000-02-29T00:00:00.000Z");
    // Zero means that no time was set, so it becomes empty text and not the start of 1970; the
    // smallest real time is 1.
    EXPECT_EQ(FormatUtcMs(0), "");
    for (int64_t ms : {int64_t(1), int64_t(951782399999), int64_t(1798000003456), int64_t(4102444800000)}) {
        int64_t back = 0;
        ASSERT_TRUE(ParseUtcTime(FormatUtcMs(ms), back)) << FormatUtcMs(ms);
        EXPECT_EQ(back, ms);
    }
}

TEST(RecordTime, SinceForms)
{
    struct CASE {
        const char* pszText;
        bool bOk;
        int64_t qwMs;
    } cases[] = {
        {"2026-12-21", true, 1797811200000},
        {"2026-12-21T09:30", true, 1797811200000 + 9 * 3600000 + 30 * 60000},
        {"2026-12-21 09:30:05", true, 1797811200000 + 9 * 3600000 + 30 * 60000 + 5000},
        {"2026-12-21T09:30:05.120Z", true, 1797811200000 + 9 * 3600000 + 30 * 60000 + 5120},
        {"2024-02-29", true, 1709164800000},
        {"2023-02-29", false, 0},
        {"2026-13-01", false, 0},
        {"2026-12-21T24:00", false, 0},
        {"2026-12-21T09", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
        {"2026-12-21T09:30:05.1", false, 0},
        {"2026-12-21x", false, 0},
    };
    for (const CASE& c : cases) {
        // The start value of -1 exposes a parse that reports success without setting the result.
        // After a refusal the value is not checked.
        int64_t ms = -1;
        EXPECT_EQ(ParseUtcTime(c.pszText, ms), c.bOk) << c.pszText;
        if (c.bOk) {
            EXPECT_EQ(ms, c.qwMs) << c.pszText;
        }
    }
}

}  // namespace

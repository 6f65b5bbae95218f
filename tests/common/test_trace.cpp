/*
 * Checks that tracing is on only while a sink is set, that a capture collects lines without their
 * line end, and that captures nest.
 */
#include <gtest/gtest.h>

#include "common/Trace.h"

using namespace VTQ_COMMON;

TEST(Trace, OffByDefaultAndCapturedWhileACaptureLives)
{
    // Drops any sink set earlier in the same process, which would make the next check fail.
    SetTraceSink({});
    EXPECT_FALSE(TraceEnabled());
    {
        CTraceCapture capture;
        EXPECT_TRUE(TraceEnabled());
        Trace("m_bReadAGCFromOutSide = %d", 1);
        Trace("line with end\n");
        ASSERT_EQ(capture.Lines().size(), 2u);
        EXPECT_EQ(capture.Lines()[0], "m_bReadAGCFromOutSide = 1");
        EXPECT_EQ(capture.Lines()[1], "line with end");
        EXPECT_TRUE(capture.Contains("AGCFrom"));
        EXPECT_FALSE(capture.Contains("absent"));
    }
    EXPECT_FALSE(TraceEnabled());
}

TEST(Trace, NestedCapturesRestoreTheOuterOne)
{
    CTraceCapture outer;
    {
        CTraceCapture inner;
        Trace("inner");
        EXPECT_EQ(inner.Lines().size(), 1u);
    }
    Trace("outer");
    ASSERT_EQ(outer.Lines().size(), 1u);
    EXPECT_EQ(outer.Lines()[0], "outer");
}

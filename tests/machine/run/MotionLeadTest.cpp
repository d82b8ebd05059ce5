// The motion lead: computed from the board's packet period and whether the
// sending thread runs real-time, never above 200 ms; and its growth when a
// run finds itself late.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "machine/connection/MotionLead.h"

namespace {

struct TLeadCase
{
    const char* Board;
    double PacketPeriodMs;
    int32_t OrdinaryUs;  // the thread runs with ordinary scheduling
    int32_t RealtimeUs;  // the thread was granted real-time scheduling
};

// Two packet periods + 1 ms + 50 ms (ordinary) or 20 ms (real-time).
TEST(MotionLead, TheLeadPerBoardAndScheduling)
{
    const TLeadCase cases[] = {
        {"1 tick per 5 ms packet (STB4100)", 5.0, 61000, 31000},
        {"4 ticks per 2 ms packet", 2.0, 55000, 25000},
        {"a packet of 1 ms", 1.0, 53000, 23000},
        {"20 ticks of 3 ms per packet", 60.0, 171000, 141000},
        {"a period of 60.24 ms counts whole µs", 60.24, 171480, 141480},
        {"a fractional µs is dropped", 2.0004, 55000, 25000},
        {"74.5 ms reaches the ceiling with ordinary scheduling", 74.5, 200000, 170000},
        {"90 ms reaches it either way", 90.0, 200000, 200000},
        {"a period longer than the ceiling", 500.0, 200000, 200000},
        {"a huge period", 1e300, 200000, 200000},
        {"no period (0)", 0.0, 200000, 200000},
        {"a negative period", -5.0, 200000, 200000},
        {"not a number", std::nan(""), 200000, 200000},
        {"infinite", INFINITY, 200000, 200000},
    };
    for (const TLeadCase& c : cases) {
        EXPECT_EQ(MotionLeadUs(c.PacketPeriodMs, false), c.OrdinaryUs) << c.Board;
        EXPECT_EQ(MotionLeadUs(c.PacketPeriodMs, true), c.RealtimeUs) << c.Board;
        // Whatever the board, the lead covers two packets and the truncated
        // ms, and never exceeds the ceiling.
        EXPECT_LE(MotionLeadUs(c.PacketPeriodMs, false), MaxMotionLeadUs) << c.Board;
        if (c.PacketPeriodMs > 0.0 && c.PacketPeriodMs < 90.0) {
            EXPECT_GE(MotionLeadUs(c.PacketPeriodMs, true), 2 * c.PacketPeriodMs * 1000 + 1000) << c.Board;
        }
    }
}

// Each growth doubles the lead up to 200 ms; only the first is told, in
// plain words naming what happened and the new lead.
TEST(MotionLead, GrowthDoublesUpToTheCeilingAndIsToldOnce)
{
    TMotionLead lead;
    lead.Start(31000);
    EXPECT_EQ(lead.Us(), 31000);
    EXPECT_EQ(lead.Grow(false, 17400), "The motion thread woke up 17 ms late; the lead is now 62 ms.");
    EXPECT_EQ(lead.Us(), 62000);
    EXPECT_EQ(lead.Grow(true, 0), "");
    EXPECT_EQ(lead.Us(), 124000);
    EXPECT_EQ(lead.Grow(true, 0), "");
    EXPECT_EQ(lead.Us(), 200000);
    EXPECT_EQ(lead.Grow(true, 0), "");
    EXPECT_EQ(lead.Us(), 200000);

    // A new run starts from its computed lead and tells its first growth again.
    lead.Start(55000);
    EXPECT_EQ(lead.Us(), 55000);
    EXPECT_EQ(lead.Grow(true, 300000), "The motion queue ran dry; the lead is now 110 ms.");
    EXPECT_EQ(lead.Us(), 110000);

    // Out-of-range starts are held within 1 µs .. 200 ms.
    lead.Start(900000);
    EXPECT_EQ(lead.Us(), 200000);
    lead.Start(0);
    EXPECT_EQ(lead.Us(), 1);
}

}  // namespace

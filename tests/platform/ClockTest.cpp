/*
 * Checks the swappable clock and the event: a manual clock installed by SetClock moves only on
 * SleepMs, and an event stays set until ResetEvent.
 */
#include <gtest/gtest.h>

#include "platform/Clock.h"
#include "platform/Sync.h"

TEST(Clock, ManualClockAdvancesOnlyWhenTold)
{
    TManualClock clock;
    SetClock(&clock);
    const int64_t start = GetClock().Now();
    EXPECT_EQ(GetClock().Now(), start);
    GetClock().SleepMs(2.5);
    // SleepMs(2.5) adds 2,500,000 ticks, so one millisecond is 1,000,000 ticks here.
    EXPECT_EQ(GetClock().Now() - start, 2500000);
    EXPECT_DOUBLE_EQ(GetClock().TicksToMs(GetClock().Now() - start), 2.5);
    SetClock(nullptr);
    const int64_t a = GetClock().Now();
    const int64_t b = GetClock().Now();
    EXPECT_GE(b, a);
}

TEST(Sync, ManualResetEventStaysSetUntilReset)
{
    TEvent event;
    EXPECT_FALSE(event.WaitFor(0));
    event.SetEvent();
    EXPECT_TRUE(event.WaitFor(0));
    EXPECT_TRUE(event.WaitFor(0));
    event.ResetEvent();
    EXPECT_FALSE(event.IsSet());
}

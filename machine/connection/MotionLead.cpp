// The motion lead (see MotionLead.h).

#include "machine/connection/MotionLead.h"

#include <algorithm>
#include <cmath>

#include <pthread.h>
#include <sched.h>

// Worked example: a 4.5 ms packet period without real-time scheduling gives periodUs 4500 and a
// lead of 2 × 4500 + 1000 + 50000 = 60000 µs.
int32_t MotionLeadUs(double packetPeriodMs, bool realtime)
{
    // A NaN, an infinity, zero or a negative period all take this branch.
    if (!std::isfinite(packetPeriodMs) || !(packetPeriodMs > 0.0))
        return MaxMotionLeadUs;
    // Whole µs, as the runner counts its period; anything longer than the
    // ceiling gives the ceiling.
    const double periodUs = std::min(std::trunc(packetPeriodMs * 1000.0), double(MaxMotionLeadUs));
    const double allowance = realtime ? RealtimeWakeUpAllowanceUs : OrdinaryWakeUpAllowanceUs;
    const double lead = 2.0 * periodUs + 1000.0 + allowance;
    // With a 100 ms period the sum passes 200000 µs, so the ceiling is returned.
    return int32_t(std::min(lead, double(MaxMotionLeadUs)));
}

bool RaiseThreadToRealtime(int priority)
{
    sched_param param{};
    param.sched_priority = std::clamp(priority, sched_get_priority_min(SCHED_FIFO), sched_get_priority_max(SCHED_FIFO));
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

void TMotionLead::Start(int32_t leadUs)
{
    // A lead of at least 1 µs keeps the doubling in Grow effective; a zero lead would stay zero.
    FUs = std::clamp(leadUs, int32_t(1), MaxMotionLeadUs);
    FGrown = false;
}

std::string TMotionLead::Grow(bool ranDry, int64_t lateUs)
{
    // The lead doubles on every call, for example 60000, 120000, then 200000 µs, but only the
    // first growth since Start returns a message.
    FUs = int32_t(std::min<int64_t>(int64_t(FUs) * 2, MaxMotionLeadUs));
    if (FGrown)
        return {};
    FGrown = true;
    std::string text =
        ranDry ? "The motion queue ran dry" : "The motion thread woke up " + std::to_string(lateUs / 1000) + " ms late";
    // Both figures are truncated to whole ms, so 2500 µs reads as 2 ms.
    text += "; the lead is now " + std::to_string(FUs / 1000) + " ms.";
    return text;
}

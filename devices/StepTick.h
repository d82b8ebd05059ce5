#pragma once
// One controller tick of motion and the packet of ticks a driver encodes.
//
// The boards execute, per tick, a signed step count on each of six motor
// channels (X, Y, Z, A, B, C; the sign is the direction). The planner produces
// ticks, the runner and the jog engine collect them into a packet and the
// current driver's SendMotion encodes the packet into its board's reports.

#include <array>
#include <cstdint>

struct TStepTick
{
    std::array<int16_t, 6> Steps{};  // X, Y, Z, A, B, C; steps in this tick, signed
};
static_assert(sizeof(TStepTick) == 12, "six int16 step counts, no padding");

// The largest ticks-per-packet of any driver: the runner and the jog engine
// keep a buffer of this many ticks, and some boards always send all of them
// whatever the tick count of the packet.
constexpr int MaxTicksPerPacket = 30;

// A packet as handed to SendMotion: the first GetTicksPerPacket records carry
// the motion; the rest are zero. Drivers may read all records safely.
using TPacketTicks = std::array<TStepTick, MaxTicksPerPacket>;

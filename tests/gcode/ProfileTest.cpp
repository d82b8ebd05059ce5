// Speed profile and ticks of one line record: profiles that start and end at
// any speed, cover their length exactly without a tick above the peak, and
// ticks whose axes add up to their steps.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "gcode/SpeedProfile.h"

namespace {

std::vector<TStepTick> AllTicks(TTickMaker& maker)
{
    std::vector<TStepTick> ticks(static_cast<size_t>(maker.Count()));
    int32_t filled = 0;
    while (!maker.AtEnd())
        filled += maker.Fill(ticks.data() + filled, 1000);
    EXPECT_EQ(filled, maker.Count());
    return ticks;
}

// The profile's speeds, tick by tick.
std::vector<double> Speeds(const TSpeedProfile& profile)
{
    std::vector<double> speeds;
    for (int64_t k = 1; k <= profile.Count; ++k)
        speeds.push_back(profile.Speed(k));
    return speeds;
}

struct TShapeCase
{
    const char* Name;
    double Length;
    double Entry;
    double Exit;
    double Top;
    double Accel;
};

// Every shape: from rest to rest, cruising and not, entered and left at speed,
// slowing down through a record, speeding up through one, a record shorter
// than one tick at its speed.
const TShapeCase ShapeCases[] = {
    {"rest to rest with a cruise", 1000, 0, 0, 10, 0.5},     {"rest to rest, a triangle", 50, 0, 0, 10, 0.5},
    {"flowing through at top speed", 320, 8, 8, 8, 0.1},     {"entered fast, left at rest", 400, 9, 0, 10, 0.25},
    {"entered at rest, left fast", 400, 0, 9, 10, 0.25},     {"slowing from one speed to another", 200, 10, 4, 10, 0.5},
    {"dipping between two fast joints", 30, 6, 6, 6.5, 0.3}, {"a chord shorter than a tick's travel", 3, 5, 5, 6, 0.1},
    {"a single step from rest", 1, 0, 0, 10, 0.05},          {"a slow crawl", 5000, 0, 0, 0.01, 0.001},
};

class ProfileShapeTest : public ::testing::TestWithParam<TShapeCase>
{};

// Ticks of the continuous ramps: from v0 to v1 at acceleration a, no faster than vmax.
double ContinuousTicks(double length, double v0, double v1, double vmax, double a)
{
    const double peak = std::sqrt(a * length + 0.5 * (v0 * v0 + v1 * v1));
    if (peak <= vmax)
        return (2.0 * peak - v0 - v1) / a;
    const double ramps = (2.0 * vmax * vmax - v0 * v0 - v1 * v1) / (2.0 * a);
    return (2.0 * vmax - v0 - v1) / a + (length - ramps) / vmax;
}

TEST_P(ProfileShapeTest, CoversItsLengthWithinTheLimitsFromEntryToExit)
{
    const TShapeCase& c = GetParam();
    // A record handed over at speed passes the tail of its last tick on to
    // the next record; one that ends at rest closes its last tick.
    const bool carries = c.Exit > 0.0;
    const TSpeedProfile profile = BuildSpeedProfile(c.Length, c.Entry, c.Exit, c.Top, c.Accel, 0.0, carries);
    const double duration = ContinuousTicks(c.Length, c.Entry, c.Exit, c.Top, c.Accel);
    EXPECT_NEAR(profile.Duration, duration, 1e-9 * std::max(1.0, duration)) << "the time of the continuous ramps";
    EXPECT_EQ(profile.Count, static_cast<int64_t>(carries ? std::floor(profile.Duration) : std::ceil(profile.Duration)))
        << "a tick per boundary passed, and the closing one";
    const std::vector<double> speeds = Speeds(profile);
    double sum = 0.0;
    for (double speed : speeds)
        sum += speed;
    const double tail = c.Length - profile.Position(profile.Count);
    EXPECT_NEAR(sum + tail, c.Length, 1e-6 * c.Length) << "the speeds and the tail cover the length";
    if (carries) {
        // The tail is the time left in the last tick at about the exit speed.
        const double left = profile.Duration - static_cast<double>(profile.Count);
        EXPECT_NEAR(tail, c.Exit * left, 0.5 * c.Accel * left * left + 1e-6);
        EXPECT_NEAR(profile.NextPhase(), left, 1e-9);
    } else {
        EXPECT_NEAR(tail, 0.0, 1e-9);
        EXPECT_EQ(profile.NextPhase(), 0.0);
    }
    if (speeds.empty()) {
        EXPECT_LT(profile.Duration, 1.0) << "only a record inside one tick makes none";
        return;
    }

    // Joints: the first tick within half an acceleration of the entry speed,
    // the last whole tick of a record handed over at speed within one and a
    // half of the exit speed (it ends up to a tick before the record does).
    const double tolerance = 0.5 * c.Accel + 1e-9;
    if (c.Length >= c.Entry) {
        EXPECT_NEAR(speeds.front(), c.Entry, tolerance);
    }
    if (carries && c.Length >= c.Exit) {
        EXPECT_NEAR(speeds.back(), c.Exit, 3.0 * tolerance);
    }
    double before = speeds.front();
    for (double speed : speeds) {
        EXPECT_LE(speed, c.Top + 1e-9) << "no tick above the top speed";
        EXPECT_LE(std::fabs(speed - before), c.Accel + 1e-9) << "no change beyond the acceleration";
        before = speed;
    }
    const TSpeedProfile faster = BuildSpeedProfile(c.Length, c.Entry, c.Exit, c.Top * 1.5, c.Accel, 0.0, carries);
    EXPECT_LE(faster.Count, profile.Count);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProfileShapeTest, ::testing::ValuesIn(ShapeCases),
                         [](const ::testing::TestParamInfo<TShapeCase>& tested) {
                             std::string name = tested.param.Name;
                             std::replace_if(
                                 name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

TEST(ProfileTest, RestToRestMatchesTheContinuousRamps)
{
    // 1000 steps at 10 steps per tick with 0.5 per tick: 20 ticks up
    // (100 steps), 80 cruising, 20 down; braking starts at tick 100.
    const TSpeedProfile profile = BuildSpeedProfile(1000, 0, 0, 10, 0.5);
    EXPECT_EQ(profile.Count, 120);
    EXPECT_EQ(profile.BrakeTick, 100);
    EXPECT_NEAR(profile.Peak, 10.0, 1e-9);
    EXPECT_NEAR(profile.Speed(1), 0.25, 1e-12);
    EXPECT_NEAR(profile.Speed(60), 10.0, 1e-12);
    EXPECT_NEAR(profile.Speed(120), 0.25, 1e-12);
}

TEST(ProfileTest, LongSlowMoveIsPlannedWithoutMaterialisingIt)
{
    // G1 X1000000 at the lowest speed: 320 million steps at 0.001 per tick.
    const TSpeedProfile profile = BuildSpeedProfile(320000000.0, 0, 0, 0.001, 0.001);
    EXPECT_GE(profile.Count, 320000000000LL);
    EXPECT_LE(profile.Count, 320000000003LL);
    std::array<int32_t, 6> steps{320000000, 0, 0, 0, 0, 0};
    TTickMaker maker(steps, profile);
    maker.Seek(profile.Count - 5);
    std::vector<TStepTick> rest(5);
    EXPECT_EQ(maker.Fill(rest.data(), 5), 5);
    EXPECT_EQ(maker.Position(0), 320000000);
    EXPECT_TRUE(maker.AtEnd());
}

struct TLimitsCase
{
    const char* Name;
    std::array<int32_t, 6> Steps;
    std::array<double, 6> Accel;
    std::array<double, 6> Speed;
    double Length;
    double TopSpeed;
    double PathAccel;
};

TEST(ProfileTest, MoveLimitsAlongThePath)
{
    const std::array<double, 6> even{1, 1, 1, 1, 1, 1};
    const std::array<double, 6> fast{10, 10, 10, 10, 10, 10};
    const TLimitsCase cases[] = {
        {"straight", {0, -100, 0, 0, 0, 0}, even, fast, 100, 10, 1},
        // The feed holds for the path, not for each axis of a diagonal.
        {"diagonal", {300, 400, 0, 0, 0, 0}, even, fast, 500, 10, 1},
        // A slow Z holds the path to what keeps Z within its own limit.
        {"slow Z", {300, 0, 400, 0, 0, 0}, {1, 1, 0.2, 1, 1, 1}, {10, 10, 2, 10, 10, 10}, 500, 2.5, 0.25},
        // A limit of the board's tick above the speed table.
        {"board limit", {1000, 0, 0, 0, 0, 0}, even, {300, 300, 300, 300, 300, 300}, 1000, 254, 1},
        {"no motion", {0, 0, 0, 0, 0, 0}, even, fast, 0, 0, 0},
    };
    for (const TLimitsCase& c : cases) {
        const TMoveLimits limits = MoveLimits(c.Steps.data(), c.Accel.data(), c.Speed.data(), 254);
        EXPECT_NEAR(limits.Length, c.Length, 1e-9) << c.Name;
        EXPECT_NEAR(limits.Speed, c.TopSpeed, 1e-9) << c.Name;
        EXPECT_NEAR(limits.Accel, c.PathAccel, 1e-9) << c.Name;
    }
}

// Random moves of up to six axes, entered and left at random speeds: every
// axis' ticks add up to its steps with its sign, no tick carries more than
// the board takes, and a minor axis' counts change by at most one step beyond
// its share of the path's speed change.
TEST(ProfileTest, RandomMovesAddUpWithTheirSignsAndWithinTheLimit)
{
    std::mt19937 random(20261213);
    for (int round = 0; round < 3000; ++round) {
        const double limit = static_cast<double>(1 + random() % ((random() & 1) != 0 ? 10 : 300));
        std::array<int32_t, 6> steps{};
        std::array<double, 6> accel{};
        std::array<double, 6> speed{};
        for (int axis = 0; axis < 6; ++axis) {
            if (random() % 3 != 0)
                steps[axis] = static_cast<int32_t>(random() % ((random() & 1) != 0 ? 40 : 20000)) - 10;
            accel[axis] = 0.001 + std::uniform_real_distribution<double>(0.0, 1.5)(random);
            speed[axis] = std::uniform_real_distribution<double>(0.001, limit)(random);
        }
        const TMoveLimits limits = MoveLimits(steps.data(), accel.data(), speed.data(), limit);
        if (limits.Length <= 0.0)
            continue;
        const double v0 = std::uniform_real_distribution<double>(0.0, limits.Speed)(random);
        // Handed over at speed (the tail goes on) or ending at rest.
        const bool carries = random() % 2 != 0;
        const double v1 = carries ? std::uniform_real_distribution<double>(0.0, limits.Speed)(random) : 0.0;
        // The plan enters a record no faster than it can stop (or slow to its exit) in.
        if (v0 * v0 > v1 * v1 + 2.0 * limits.Accel * limits.Length)
            continue;
        const double phase = std::uniform_real_distribution<double>(0.0, 1.0)(random);
        const TSpeedProfile profile =
            BuildSpeedProfile(limits.Length, v0, v1, limits.Speed, limits.Accel, phase, carries && v1 > 0.0);
        if (profile.Count > 200000)
            continue;
        TTickMaker maker(steps, profile);
        const std::vector<TStepTick> ticks = AllTicks(maker);
        const TTickCarry out = maker.CarryOut();
        for (int axis = 0; axis < 6; ++axis) {
            int64_t sum = 0;
            int before = 0;
            const double share = std::fabs(steps[axis]) / limits.Length;
            for (size_t k = 0; k < ticks.size(); ++k) {
                const int count = ticks[k].Steps[axis];
                sum += count;
                ASSERT_LE(std::abs(count), limit) << "round " << round << " axis " << axis;
                if (steps[axis] != 0) {
                    ASSERT_GE(count * (steps[axis] > 0 ? 1 : -1), 0) << "round " << round;
                }
                // (A first tick begun by records before holds only part of a tick.)
                if (k > 1 || (k == 1 && phase == 0.0)) {
                    ASSERT_LE(std::abs(count - before), std::ceil(share * limits.Accel + 1e-9) + 1)
                        << "round " << round << " axis " << axis << " tick " << k;
                }
                before = count;
            }
            ASSERT_EQ(sum + out.Steps[axis], steps[axis]) << "round " << round << " axis " << axis;
            if (!profile.Carries) {
                ASSERT_EQ(out.Steps[axis], 0);
            } else {
                ASSERT_LE(std::abs(out.Steps[axis]), limit + 1) << "no more than a tick's steps are handed on";
            }
        }
    }
}

TEST(ProfileTest, SeekLandsWhereFillingLands)
{
    const std::array<int32_t, 6> steps{5000, -1234, 77, 0, 0, 3};
    const std::array<double, 6> table{0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
    const std::array<double, 6> speed{7, 7, 7, 7, 7, 7};
    const TMoveLimits limits = MoveLimits(steps.data(), table.data(), speed.data(), 254);
    const TSpeedProfile profile = BuildSpeedProfile(limits.Length, 2, 1, limits.Speed, limits.Accel, 0.25, true);
    for (int64_t at : {int64_t{1}, int64_t{17}, profile.BrakeTick, profile.Count - 1}) {
        TTickMaker filled(steps, profile);
        std::vector<TStepTick> ticks(static_cast<size_t>(at));
        filled.Fill(ticks.data(), static_cast<int32_t>(at));
        TTickMaker sought(steps, profile);
        sought.Seek(at);
        for (int axis = 0; axis < 6; ++axis)
            EXPECT_EQ(sought.Position(axis), filled.Position(axis)) << at << " " << axis;
    }
}

// Records in a row, each handed over at speed to the next: the ticks flow
// across the joints. Chords of a slowly turning path (some shorter than one
// tick's travel), joint speeds planned as the continuous plan does, each
// record started at the part of the tick the ones before left. The program
// takes the continuous time rounded up to a whole tick, every axis ends on
// its steps, each record's ticks add up to its steps with what it takes in
// and hands on, and the path speed changes from one tick to the next by no
// more than the acceleration plus a step of rounding per moving axis, at
// the joints as inside the records.
TEST(ProfileTest, RecordsInARowFlowAcrossTheirJoints)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 200; ++round) {
        const double top = 0.5 + unit(random) * 12.0;
        const double accel = 0.02 + unit(random) * 0.6;
        const int count = 2 + static_cast<int>(unit(random) * 60);
        std::vector<std::array<int32_t, 6>> steps(static_cast<size_t>(count));
        std::vector<TMoveLimits> limits(static_cast<size_t>(count));
        const std::array<double, 6> accelTable{accel, accel, accel, accel, accel, accel};
        const std::array<double, 6> speedTable{top, top, top, top, top, top};
        double heading = unit(random) * 6.28;
        for (size_t i = 0; i < steps.size(); ++i) {
            const double length = unit(random) < 0.4 ? 1.0 + unit(random) * top : 1.0 + unit(random) * 300.0;
            heading += (unit(random) - 0.5) * 0.4;
            steps[i] = {static_cast<int32_t>(std::lround(length * std::cos(heading))),
                        static_cast<int32_t>(std::lround(length * std::sin(heading))),
                        static_cast<int32_t>(unit(random) < 0.2 ? 1 : 0),
                        0,
                        0,
                        0};
            if (steps[i][0] == 0 && steps[i][1] == 0)
                steps[i][0] = 1;
            limits[i] = MoveLimits(steps[i].data(), accelTable.data(), speedTable.data(), 254);
        }
        // Joint speeds: as fast as both records and their lengths allow.
        std::vector<double> joint(steps.size() + 1, 0.0);
        for (size_t j = 1; j < steps.size(); ++j)
            joint[j] = std::min(limits[j - 1].Speed, limits[j].Speed);
        for (size_t j = steps.size(); j-- > 0;)
            joint[j] =
                std::min(joint[j], std::sqrt(joint[j + 1] * joint[j + 1] + 2.0 * limits[j].Accel * limits[j].Length));
        for (size_t j = 0; j < steps.size(); ++j)
            joint[j + 1] =
                std::min(joint[j + 1], std::sqrt(joint[j] * joint[j] + 2.0 * limits[j].Accel * limits[j].Length));

        double phase = 0.0;
        double duration = 0.0;
        TTickCarry carry;
        std::vector<TStepTick> all;
        std::array<int64_t, 6> totals{};
        std::array<int64_t, 6> expected{};
        for (size_t i = 0; i < steps.size(); ++i) {
            const TMoveLimits& m = limits[i];
            const bool carries = joint[i + 1] > 0.0;
            const TSpeedProfile profile =
                BuildSpeedProfile(m.Length, joint[i], joint[i + 1], m.Speed, m.Accel, phase, carries);
            duration += ContinuousTicks(m.Length, joint[i], joint[i + 1], m.Speed, m.Accel);
            phase = profile.NextPhase();
            TTickMaker maker(steps[i], profile, carry);
            const std::vector<TStepTick> ticks = AllTicks(maker);
            const TTickCarry out = maker.CarryOut();
            for (int axis = 0; axis < 6; ++axis) {
                int64_t sum = 0;
                for (const TStepTick& tick : ticks)
                    sum += tick.Steps[axis];
                ASSERT_EQ(sum + out.Steps[axis] - carry.Steps[axis], steps[i][axis])
                    << "round " << round << " record " << i << " axis " << axis;
                totals[axis] += sum;
                expected[axis] += steps[i][axis];
            }
            all.insert(all.end(), ticks.begin(), ticks.end());
            carry = out;
        }
        EXPECT_TRUE(carry.Empty()) << "the last record ends at rest and hands nothing on";
        EXPECT_EQ(totals, expected) << "round " << round;
        EXPECT_GE(static_cast<double>(all.size()), duration - 1e-6) << "round " << round;
        EXPECT_LE(static_cast<double>(all.size()), duration + 1.0 + 1e-6) << "round " << round;

        double before = 0.0;
        TStepTick previous{};
        for (size_t k = 0; k < all.size(); ++k) {
            double squares = 0.0;
            int axes = 0;
            for (int axis = 0; axis < 6; ++axis) {
                squares += static_cast<double>(all[k].Steps[axis]) * all[k].Steps[axis];
                axes += all[k].Steps[axis] != 0 || previous.Steps[axis] != 0 ? 1 : 0;
            }
            const double speed = std::sqrt(squares);
            ASSERT_LE(std::fabs(speed - before), std::ceil(accel) + std::sqrt(std::max(axes, 1)) + 1e-9)
                << "round " << round << " tick " << k << " of " << all.size();
            before = speed;
            previous = all[k];
        }
    }
}

// A record held back by a slow axis (X: one step, low acceleration) between
// records of a fast one (Y alone, a tick's worth of acceleration): where a
// fast record brakes in its tail, the slow one's first tick must follow it
// to the joint speed. Held to the slow record's acceleration, the count
// stayed near the fast record's, swung about the path for the rest of the
// record, and the swing went on in the hand-over: the next fast record's
// first tick went beyond the board's steps per tick.
TEST(ProfileTest, ASlowRecordBetweenFastOnesKeepsItsSpeedAndTheBoardsLimit)
{
    constexpr double StepLimit = 254.0;
    constexpr double Slow = 186.25;
    struct TRecord
    {
        std::array<int32_t, 6> Steps;
        double Entry, Exit, Top, Accel;
    };
    const TRecord fastIn{{0, 7451, 0, 0, 0, 0}, StepLimit, Slow, StepLimit, StepLimit};
    const TRecord slow{{1, 7450, 0, 0, 0, 0}, Slow, Slow, Slow, 7.45};
    const TRecord fastOut{{0, 7451, 0, 0, 0, 0}, Slow, StepLimit, StepLimit, StepLimit};
    std::vector<TRecord> records{{{0, 7451, 0, 0, 0, 0}, 0.0, StepLimit, StepLimit, StepLimit}};
    for (int i = 0; i < 6; ++i)
        records.insert(records.end(), {fastIn, slow, fastOut});
    records.push_back({{0, 7451, 0, 0, 0, 0}, StepLimit, 0.0, StepLimit, StepLimit});

    double phase = 0.0;
    TTickCarry carry;
    for (size_t i = 0; i < records.size(); ++i) {
        const TRecord& record = records[i];
        const bool carries = record.Exit > 0.0;
        const TSpeedProfile profile =
            BuildSpeedProfile(record.Steps[1], record.Entry, record.Exit, record.Top, record.Accel, phase, carries);
        phase = profile.NextPhase();
        TTickMaker maker(record.Steps, profile, carry);
        const std::vector<TStepTick> ticks = AllTicks(maker);
        for (size_t k = 0; k < ticks.size(); ++k) {
            ASSERT_LE(std::abs(ticks[k].Steps[1]), StepLimit) << "record " << i << " tick " << k;
            // A slow record runs at its own constant speed after its first tick.
            if (record.Steps[0] != 0 && k > 0 && k + 1 < ticks.size()) {
                EXPECT_NEAR(ticks[k].Steps[1], Slow, 1.0) << "record " << i << " tick " << k;
            }
        }
        carry = maker.CarryOut();
    }
    EXPECT_TRUE(carry.Empty());
}

// A record entered at the board's top speed while its count still lags
// behind (its first ticks held to the change a tick allows, from a slower
// tick before): the count catches up, but never beyond the board's steps
// per tick; what is held back goes out in the following ticks, and the
// record still makes its steps. Without the limit the catch-up rides on top
// of the top speed.
TEST(ProfileTest, ACountCatchingUpAtTopSpeedStaysWithinTheBoardsLimit)
{
    struct TCase
    {
        const char* Board;
        int32_t Limit;
        double Accel;  // steps per tick per tick
        int32_t LastTick;  // the count of the tick before the record
    };
    const TCase cases[] = {
        {"steep ramp, 480 steps per tick", 480, 125.0, 54},
        {"gentle ramp, 254 steps per tick", 254, 0.3, 251},
    };
    for (const TCase& c : cases) {
        const std::array<int32_t, 6> steps{0, 7451, 0, 0, 0, 0};
        const double top = c.Limit;
        const TSpeedProfile profile = BuildSpeedProfile(7451, top, top, top, c.Accel, 0.0, true);
        TTickCarry carry;
        carry.LastKnown = true;
        carry.Last[1] = c.LastTick;
        int most[2] = {0, 0};
        for (int limited = 0; limited < 2; ++limited) {
            TTickMaker maker(steps, profile, carry, limited != 0 ? c.Limit : 0);
            int64_t sum = 0;
            for (const TStepTick& tick : AllTicks(maker)) {
                most[limited] = std::max(most[limited], std::abs(int(tick.Steps[1])));
                sum += tick.Steps[1];
            }
            EXPECT_EQ(sum + maker.CarryOut().Steps[1], steps[1]) << c.Board;
        }
        EXPECT_GT(most[0], c.Limit) << c.Board << ": the case does not catch up on top of the top speed";
        EXPECT_LE(most[1], c.Limit) << c.Board;
    }
}

// A tail handed on from records that fell behind their path may hold more
// than the board takes in one tick: it is spread over the first ticks of the
// next record (all of it by the tick that closes the record), or handed on
// again when the record is too short to take it.
TEST(ProfileTest, ATailBeyondTheBoardsLimitIsSpreadOverTheNextTicks)
{
    constexpr int32_t Limit = 480;
    struct TCase
    {
        const char* Name;
        int32_t Steps;
        int32_t Tail;
        bool Carries;
    };
    const TCase cases[] = {
        {"a long record that hands on at speed", 14902, 674, true},
        {"a long record that ends at rest", 14902, 674, false},
        {"a tail against the record's direction", 14902, -700, true},
        {"a record too short to take the tail", 300, 1500, true},
    };
    for (const TCase& c : cases) {
        const std::array<int32_t, 6> steps{0, c.Steps, 0, 0, 0, 0};
        const double exit = c.Carries ? 300.0 : 0.0;
        const TSpeedProfile profile = BuildSpeedProfile(c.Steps, 300.0, exit, Limit, 125.0, 0.4, c.Carries);
        TTickCarry carry;
        carry.Steps[1] = c.Tail;
        carry.Last[1] = 300;
        carry.LastKnown = true;
        TTickMaker maker(steps, profile, carry, Limit);
        int64_t sum = 0;
        const std::vector<TStepTick> ticks = AllTicks(maker);
        for (size_t k = 0; k < ticks.size(); ++k) {
            // A closing tick takes whatever is left, however much.
            if (c.Carries || k + 1 < ticks.size()) {
                EXPECT_LE(std::abs(int(ticks[k].Steps[1])), Limit) << c.Name << ", tick " << k;
            }
            sum += ticks[k].Steps[1];
        }
        EXPECT_EQ(sum + maker.CarryOut().Steps[1], int64_t{c.Steps} + c.Tail) << c.Name;
        if (!c.Carries) {
            EXPECT_TRUE(maker.CarryOut().Empty()) << c.Name;
        }
    }
}

}  // namespace

// Speed profile and ticks of one line record: profiles that start and end at
// any speed, cover their length exactly without a tick above the peak, and
// ticks whose axes add up to their steps.

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_P(ProfileShapeTest, CoversItsLengthWithinTheLimitsFromEntryToExit)
{
    const TShapeCase& c = GetParam();
    const TSpeedProfile profile = BuildSpeedProfile(c.Length, c.Entry, c.Exit, c.Top, c.Accel);
    ASSERT_GT(profile.Count, 0);
    const std::vector<double> speeds = Speeds(profile);
    double sum = 0.0;
    for (double speed : speeds)
        sum += speed;
    EXPECT_NEAR(sum, c.Length, 1e-6 * c.Length) << "the speeds cover the length";
    EXPECT_NEAR(profile.Position(profile.Count - 1), c.Length - speeds.back(), 1e-6 * c.Length);

    // Joints: the first tick within half an acceleration of the entry speed,
    // the last within half an acceleration of the exit speed (where the
    // record is long enough to shed the difference).
    const double tolerance = 0.5 * c.Accel + 1e-9;
    if (c.Length >= c.Entry)
        EXPECT_NEAR(speeds.front(), c.Entry, tolerance);
    if (c.Length >= c.Exit)
        EXPECT_NEAR(speeds.back(), c.Exit, tolerance);
    double before = speeds.front();
    for (double speed : speeds) {
        EXPECT_LE(speed, c.Top + 1e-9) << "no tick above the top speed";
        EXPECT_LE(std::fabs(speed - before), c.Accel + 1e-9) << "no change beyond the acceleration";
        before = speed;
    }
    // The tick count is the fewest: one tick fewer at the top speed would not do.
    EXPECT_EQ(profile.Count, ProfileTickCount(c.Length, c.Entry, c.Exit, c.Top, c.Accel));
    const TSpeedProfile faster = BuildSpeedProfile(c.Length, c.Entry, c.Exit, c.Top * 1.5, c.Accel);
    EXPECT_LE(faster.Count, profile.Count);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ProfileShapeTest, ::testing::ValuesIn(ShapeCases),
                         [](const ::testing::TestParamInfo<TShapeCase>& info) {
                             std::string name = info.param.Name;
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
        const double v1 = std::uniform_real_distribution<double>(0.0, limits.Speed)(random);
        const TSpeedProfile profile = BuildSpeedProfile(limits.Length, v0, v1, limits.Speed, limits.Accel);
        if (profile.Count > 200000)
            continue;
        TTickMaker maker(steps, profile);
        const std::vector<TStepTick> ticks = AllTicks(maker);
        for (int axis = 0; axis < 6; ++axis) {
            int64_t sum = 0;
            int before = 0;
            const double share = std::fabs(steps[axis]) / limits.Length;
            for (size_t k = 0; k < ticks.size(); ++k) {
                const int count = ticks[k].Steps[axis];
                sum += count;
                ASSERT_LE(std::abs(count), limit) << "round " << round << " axis " << axis;
                if (steps[axis] != 0)
                    ASSERT_GE(count * (steps[axis] > 0 ? 1 : -1), 0) << "round " << round;
                if (k > 0)
                    ASSERT_LE(std::abs(count - before), std::ceil(share * limits.Accel + 1e-9) + 1)
                        << "round " << round << " axis " << axis << " tick " << k;
                before = count;
            }
            ASSERT_EQ(sum, steps[axis]) << "round " << round << " axis " << axis;
        }
    }
}

TEST(ProfileTest, SeekLandsWhereFillingLands)
{
    const std::array<int32_t, 6> steps{5000, -1234, 77, 0, 0, 3};
    const std::array<double, 6> table{0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
    const std::array<double, 6> speed{7, 7, 7, 7, 7, 7};
    const TMoveLimits limits = MoveLimits(steps.data(), table.data(), speed.data(), 254);
    const TSpeedProfile profile = BuildSpeedProfile(limits.Length, 2, 1, limits.Speed, limits.Accel);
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

}  // namespace

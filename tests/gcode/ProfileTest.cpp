// Speed profile and ticks of one line record.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "gcode/SpeedProfile.h"

namespace {

// Tick speeds (steps per tick) of the dominant axis, walked with the cursor.
std::vector<int64_t> ProfileTicks(const TSpeedProfile& profile)
{
    std::vector<int64_t> ticks;
    TProfileCursor cursor(profile);
    int64_t before = 0;
    while (!cursor.AtEnd()) {
        const int64_t position = cursor.Next();
        ticks.push_back(position - before);
        before = position;
    }
    return ticks;
}

// The same profile built the plain way, as arrays with the extra ticks
// inserted into them: a second reading that the cursor's state machine must
// agree with.
std::vector<int64_t> ReferenceTicks(bool accelerate, bool brake, int64_t c, double e, double f, int64_t& brakeTick)
{
    auto floorK = [e](int64_t k) { return static_cast<int64_t>(std::floor(static_cast<double>(k) * e)); };
    const int64_t L = (e < f && e > 0 && f >= 1) ? static_cast<int64_t>(f / e) : 0;
    int64_t u = 0;
    if ((accelerate || brake) && L > 0)
        for (int64_t k = 1; k <= L; ++k)
            u += floorK(k);
    const int64_t M = c - ((accelerate && brake) ? 2 * u : ((accelerate || brake) ? u : 0));
    std::vector<int64_t> up;
    std::vector<int64_t> cruise;
    std::vector<int64_t> down;
    if (M < 0) {
        const int64_t A = (accelerate && brake) ? c / 2 : (accelerate ? c : 0);
        const int64_t B = (accelerate && brake) ? c / 2 : (accelerate ? 0 : c);
        auto fit = [&](int64_t budget, int64_t& ticks, int64_t& sum) {
            ticks = 0;
            sum = 0;
            if (floorK(1) >= budget)
                return;
            while (sum + floorK(ticks + 1) < budget)
                sum += floorK(++ticks);
        };
        int64_t i = 0, h = 0, ib = 0, m = 0;
        fit(A, i, h);
        fit(B, ib, m);
        const int64_t rem = c - h - m;
        if (h == 0 && m == 0 && rem >= 2) {
            // Ramps that move nothing: one step per tick between them.
            std::vector<int64_t> all(static_cast<size_t>(i), 0);
            all.insert(all.end(), static_cast<size_t>(rem), 1);
            all.insert(all.end(), static_cast<size_t>(ib), 0);
            brakeTick = i + rem;
            return all;
        }
        int64_t o = 0, q = 0;
        if (accelerate && brake) {
            if (i == 0)
                o = rem;
            else if (rem > i * e) {
                o = rem / 2;
                q = rem - o;
            } else if (rem > e) {
                o = static_cast<int64_t>(e);
                q = rem - o;
            } else
                o = rem;
        } else if (accelerate)
            o = rem;
        else
            q = rem;
        for (int64_t k = 1; k <= i; ++k)
            up.push_back(floorK(k));
        if (o != 0) {
            size_t at = up.size();
            if ((o >= 1 && o <= e) || i == 0)
                at = 0;
            else
                for (size_t s = 0; s < up.size(); ++s)
                    if ((s == 0 ? 0 : up[s - 1]) <= o && up[s] >= o) {
                        at = s;
                        break;
                    }
            up.insert(up.begin() + static_cast<std::ptrdiff_t>(at), o);
        }
        for (int64_t j = ib; j >= 1; --j)
            down.push_back(floorK(j));
        if (q != 0) {
            size_t at = down.size();
            if (q >= (ib + 1) * e)
                at = 0;
            else
                for (int64_t j = ib; j >= 1; --j)
                    if (j * e <= q) {
                        at = static_cast<size_t>(ib - j + 1);
                        break;
                    }
            down.insert(down.begin() + static_cast<std::ptrdiff_t>(at), q);
        }
        brakeTick = static_cast<int64_t>(up.size());
    } else {
        const int64_t Q = static_cast<int64_t>(std::floor(M / f));
        const int64_t R = std::max<int64_t>(0, static_cast<int64_t>(std::floor(M - Q * f)));
        if (!accelerate && !brake) {
            const bool spread = Q > 0 && R > 0 && f / (static_cast<double>(R) / Q) < 2;
            const int64_t n = Q + ((spread || (Q == 0 && R > 0)) ? 1 : 0);
            // f + R/n (f - (f - R)/n when spread), the fraction of a step
            // Q x f leaves over included: the steps over the ticks.
            const double fp = n > 0 ? static_cast<double>(M) / static_cast<double>(n) : f;
            int64_t before = 0;
            for (int64_t j = 0; j < n; ++j) {
                const int64_t p = j + 1 == n ? M : static_cast<int64_t>(std::floor((j + 1) * fp));
                cruise.push_back(p - before);
                before = p;
            }
            brakeTick = n;
        } else {
            if (accelerate) {
                for (int64_t k = 1; k <= L; ++k)
                    up.push_back(floorK(k));
                if (R > 0) {
                    size_t at = up.size();
                    if (R < e)
                        at = 0;
                    else
                        for (size_t s = 0; s < up.size(); ++s)
                            if ((s == 0 ? 0 : up[s - 1]) <= R && up[s] > R) {
                                at = s;
                                break;
                            }
                    up.insert(up.begin() + static_cast<std::ptrdiff_t>(at), R);
                }
            }
            int64_t upEnd = 0;
            for (int64_t s : up)
                upEnd += s;
            if (brake) {
                for (int64_t j = L; j >= 1; --j)
                    down.push_back(floorK(j));
                if (!accelerate && R > 0) {
                    size_t at = down.size();
                    for (int64_t j = L; j >= 1; --j)
                        if (j * e <= R) {
                            at = static_cast<size_t>(L - j);
                            break;
                        }
                    down.insert(down.begin() + static_cast<std::ptrdiff_t>(at), R);
                }
            }
            // The cruise covers exactly the steps the ramps leave, at that
            // distance over its ticks.
            int64_t downSteps = 0;
            for (int64_t s : down)
                downSteps += s;
            const int64_t distance = c - upEnd - downSteps;
            const double speed = Q > 0 ? static_cast<double>(distance) / static_cast<double>(Q) : f;
            int64_t before = upEnd;
            for (int64_t x = 1; x <= Q; ++x) {
                const int64_t p = x == Q ? upEnd + distance : static_cast<int64_t>(std::floor(x * speed + upEnd));
                cruise.push_back(p - before);
                before = p;
            }
            brakeTick = Q + static_cast<int64_t>(up.size());
        }
    }
    std::vector<int64_t> all = up;
    all.insert(all.end(), cruise.begin(), cruise.end());
    all.insert(all.end(), down.begin(), down.end());
    // The last position is c.
    int64_t sum = 0;
    for (size_t s = 0; s + 1 < all.size(); ++s)
        sum += all[s];
    if (!all.empty())
        all.back() = c - sum;
    return all;
}

int64_t Sum(const std::vector<int64_t>& values)
{
    int64_t sum = 0;
    for (int64_t v : values)
        sum += v;
    return sum;
}

std::vector<TStepTick> AllTicks(TTickMaker& maker)
{
    std::vector<TStepTick> ticks(static_cast<size_t>(maker.Count()));
    size_t at = 0;
    while (!maker.AtEnd())
        at += static_cast<size_t>(maker.Fill(ticks.data() + at, 7));  // odd chunks on purpose
    EXPECT_EQ(at, ticks.size());
    return ticks;
}

}  // namespace

TEST(ProfileTest, RampCruiseAndBrakeOfALongMove)
{
    // c = 1000, e = 0.5, f = 10, both ramps: L = 20, u = 100, M = 800.
    const TSpeedProfile profile = BuildSpeedProfile(true, true, 1000, 0.5, 10.0);
    EXPECT_EQ(profile.Count, 120);
    EXPECT_EQ(profile.BrakeTick, 100);
    const std::vector<int64_t> ticks = ProfileTicks(profile);
    ASSERT_EQ(ticks.size(), 120u);
    EXPECT_EQ(std::vector<int64_t>(ticks.begin(), ticks.begin() + 6), (std::vector<int64_t>{0, 1, 1, 2, 2, 3}));
    for (size_t k = 20; k < 100; ++k)
        EXPECT_EQ(ticks[k], 10) << "cruise tick " << k;
    for (size_t k = 0; k < 20; ++k)
        EXPECT_EQ(ticks[100 + k], ticks[19 - k]) << "braking mirrors the ramp-up";
    EXPECT_EQ(Sum(ticks), 1000);
}

TEST(ProfileTest, ShortMoveRampsUpAndStraightDown)
{
    // c = 50: budgets 25 and 25, nine ramp ticks of 20 steps each side,
    // rem = 10 split into o = 5 and q = 5.
    const TSpeedProfile profile = BuildSpeedProfile(true, true, 50, 0.5, 10.0);
    EXPECT_EQ(ProfileTicks(profile),
              (std::vector<int64_t>{0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 4, 4, 3, 3, 2, 2, 1, 1, 0}));
    EXPECT_EQ(profile.BrakeTick, 10);
}

TEST(ProfileTest, SmallProfilesByTheirRules)
{
    struct TCase
    {
        bool accelerate, brake;
        int64_t c;
        double e, f;
        std::vector<int64_t> ticks;
        int64_t brakeTick;
    };
    const TCase cases[] = {
        // A one-step move with both ramps is a single tick.
        {true, true, 1, 0.5, 10.0, {1}, 1},
        // Constant speed, no left-over steps.
        {false, false, 40, 0.5, 4.0, {4, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 10},
        // Constant speed: one left-over step spread over nine ticks.
        {false, false, 37, 0.5, 4.0, {4, 4, 4, 4, 4, 4, 4, 4, 5}, 9},
        // Constant speed: left-overs above half a tick get a tick of their own.
        {false, false, 7, 0.5, 4.0, {3, 4}, 2},
        // Fewer steps than one tick's worth: one tick.
        {false, false, 3, 0.5, 4.0, {3}, 1},
        // Ramp-up only: R = 1 goes before the first speed above it.
        {true, false, 37, 0.5, 4.0, {0, 1, 1, 1, 2, 2, 3, 3, 4, 4, 4, 4, 4, 4}, 14},
        // Braking only: R = 1 goes before the first braking speed at or below it.
        {false, true, 37, 0.5, 4.0, {4, 4, 4, 4, 4, 4, 3, 3, 2, 2, 1, 1, 1, 0}, 5},
        // R below e starts the ramp-up, which then starts again at e.
        {true, true, 37, 2.5, 8.0, {1, 2, 5, 7, 8, 7, 5, 2}, 5},
        // Braking only with R below e: it is the last tick.
        {false, true, 31, 2.5, 8.0, {8, 8, 7, 5, 2, 1}, 2},
    };
    for (const TCase& test : cases) {
        const TSpeedProfile profile = BuildSpeedProfile(test.accelerate, test.brake, test.c, test.e, test.f);
        EXPECT_EQ(ProfileTicks(profile), test.ticks) << "c=" << test.c << " e=" << test.e << " f=" << test.f;
        EXPECT_EQ(profile.BrakeTick, test.brakeTick) << "c=" << test.c;
    }
}

TEST(ProfileTest, CursorAgreesWithArraysBuiltThePlainWay)
{
    std::mt19937 random(20240607);
    for (int round = 0; round < 4000; ++round) {
        const bool accelerate = (random() & 1) != 0;
        const bool brake = (random() & 2) != 0;
        const int64_t c = 1 + static_cast<int64_t>(random() % (round < 2000 ? 300 : 5000));
        const double e = std::floor(std::uniform_real_distribution<double>(0.0001, 6.0)(random) * 10000) / 10000;
        const double f = std::floor(std::uniform_real_distribution<double>(0.001, 40.0)(random) * 10000) / 10000;
        int64_t brakeTick = 0;
        const std::vector<int64_t> expected = ReferenceTicks(accelerate, brake, c, e, f, brakeTick);
        const TSpeedProfile profile = BuildSpeedProfile(accelerate, brake, c, e, f);
        ASSERT_EQ(ProfileTicks(profile), expected)
            << "accelerate=" << accelerate << " brake=" << brake << " c=" << c << " e=" << e << " f=" << f;
        ASSERT_EQ(profile.BrakeTick, brakeTick) << "c=" << c << " e=" << e << " f=" << f;
    }
}

TEST(ProfileTest, SeekLandsWhereSteppingLands)
{
    const TSpeedProfile profiles[] = {
        BuildSpeedProfile(true, true, 1000, 0.5, 10.0),
        BuildSpeedProfile(true, true, 50, 0.5, 10.0),
        BuildSpeedProfile(false, true, 999, 0.37, 7.3),
        BuildSpeedProfile(false, false, 12345, 0.5, 3.3),
    };
    for (const TSpeedProfile& profile : profiles) {
        TProfileCursor stepper(profile);
        std::vector<int64_t> positions{0};
        while (!stepper.AtEnd())
            positions.push_back(stepper.Next());
        for (int64_t index = 0; index <= profile.Count; index += 1 + index / 3) {
            TProfileCursor cursor(profile);
            EXPECT_EQ(cursor.Seek(index), positions[static_cast<size_t>(index)]) << "index " << index;
            if (!cursor.AtEnd()) {
                EXPECT_EQ(cursor.Next(), positions[static_cast<size_t>(index) + 1]);
            }
        }
    }
}

TEST(ProfileTest, LongSlowMoveIsPlannedWithoutMaterialisingIt)
{
    // G1 X1000 F0 at 320 pulses per mm: 320000 steps at 0.001 step per tick.
    const TSpeedProfile profile = BuildSpeedProfile(true, true, 320000, 0.001, 0.001);
    EXPECT_EQ(profile.Count, 320000000);
    TProfileCursor cursor(profile);
    EXPECT_EQ(cursor.Seek(profile.Count - 1000), 319999);
    int64_t last = 0;
    while (!cursor.AtEnd())
        last = cursor.Next();
    EXPECT_EQ(last, 320000);
}

TEST(ProfileTest, DominantAxisAndItsShareOfADiagonal)
{
    const std::array<double, 6> accel{0.0533, 0.0533, 0.0533, 0.0533, 0.0533, 0.0533};
    const std::array<double, 6> speed{4.0, 4.0, 4.0, 4.0, 4.0, 4.0};
    EXPECT_EQ(FindDominantMotion({7, 7, 0, 0, 0, 0}, accel, speed).Axis, 0);
    EXPECT_EQ(FindDominantMotion({7, -8, 0, 0, 0, 0}, accel, speed).Axis, 1);
    EXPECT_EQ(FindDominantMotion({0, 0, 0, 0, 0, 0}, accel, speed).Steps, 0);

    // 100 X and 100 Y: both values × 100 / √20000 ≈ 0.7071, floored to 0.0001.
    const TDominantMotion diagonal = FindDominantMotion({100, 100, 0, 0, 0, 0}, accel, speed);
    EXPECT_DOUBLE_EQ(diagonal.Speed, 2.8284);
    EXPECT_DOUBLE_EQ(diagonal.Accel, 0.0376);
    // A straight move keeps the table values; a speed below 0.001 is raised to it.
    const TDominantMotion straight = FindDominantMotion({0, 0, -100, 0, 0, 0}, accel, {0, 0, 0.0001, 0, 0, 0});
    EXPECT_EQ(straight.Axis, 2);
    EXPECT_DOUBLE_EQ(straight.Speed, 0.001);
    EXPECT_DOUBLE_EQ(straight.Accel, 0.001);
}

TEST(ProfileTest, MinorAxesFollowInProportion)
{
    const std::array<int32_t, 6> steps{1000, -333, 7, 0, 0, 1};
    const std::array<double, 6> accel{0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
    const std::array<double, 6> speed{10, 10, 10, 10, 10, 10};
    const TDominantMotion motion = FindDominantMotion(steps, accel, speed);
    TTickMaker maker(steps, motion, BuildSpeedProfile(true, true, motion.Steps, motion.Accel, motion.Speed));
    const std::vector<TStepTick> ticks = AllTicks(maker);
    std::array<int64_t, 6> sums{};
    std::array<int64_t, 6> done{};
    int64_t dominant = 0;
    for (const TStepTick& tick : ticks) {
        dominant += tick.Steps[0];
        for (int axis = 0; axis < 6; ++axis) {
            sums[axis] += tick.Steps[axis];
            done[axis] += std::abs(tick.Steps[axis]);
        }
        // Each axis is where the dominant position says, rounded up.
        EXPECT_EQ(done[1], static_cast<int64_t>(std::ceil(static_cast<float>(dominant * 333.0 / 1000.0))));
    }
    EXPECT_EQ(sums, (std::array<int64_t, 6>{1000, -333, 7, 0, 0, 1}));
}

TEST(ProfileTest, RandomMovesAddUpWithTheirSignsAndWithinTheLimit)
{
    std::mt19937 random(77);
    constexpr double boardLimit = 254.0;  // the base device's steps per tick
    for (int round = 0; round < 900; ++round) {
        std::array<int32_t, 6> steps{};
        const int scale = round % 3 == 0 ? 50 : (round % 3 == 1 ? 5000 : 2000000);
        for (int32_t& s : steps)
            if (random() % 3 != 0)
                s = static_cast<int32_t>(std::uniform_int_distribution<int>(-scale, scale)(random));
        std::array<double, 6> accel{};
        std::array<double, 6> speed{};
        for (int axis = 0; axis < 6; ++axis) {
            accel[axis] = ClampPlannerValue(
                FloorPlannerValue(std::exp(std::uniform_real_distribution<double>(-7, 3)(random))), boardLimit);
            // A third of the rounds run near the board's limit, where the
            // last tick of a cruise must be split to stay within it.
            const double raw = round % 3 == 2 ? boardLimit - std::uniform_real_distribution<double>(0, 2)(random)
                                              : std::exp(std::uniform_real_distribution<double>(-7, 6)(random));
            speed[axis] = ClampPlannerValue(FloorPlannerValue(raw), boardLimit);
        }
        const bool accelerate = (random() & 1) != 0;
        const bool brake = (random() & 2) != 0;
        const TDominantMotion motion = FindDominantMotion(steps, accel, speed);
        const TSpeedProfile profile =
            BuildSpeedProfile(accelerate, brake, motion.Steps, motion.Accel, motion.Speed, boardLimit);
        if (profile.Count > 20000)
            continue;  // slow and long: covered by the planning test above
        TTickMaker maker(steps, motion, profile);
        std::array<int64_t, 6> sums{};
        std::vector<TStepTick> chunk(1000);
        while (!maker.AtEnd()) {
            const int32_t filled = maker.Fill(chunk.data(), static_cast<int32_t>(chunk.size()));
            for (int32_t k = 0; k < filled; ++k)
                for (int axis = 0; axis < 6; ++axis) {
                    const int16_t tick = chunk[static_cast<size_t>(k)].Steps[axis];
                    sums[axis] += tick;
                    ASSERT_TRUE(tick == 0 || (tick < 0) == (steps[axis] < 0)) << "axis " << axis << " round " << round;
                    ASSERT_LE(std::abs(tick), boardLimit) << "axis " << axis << " round " << round;
                }
        }
        for (int axis = 0; axis < 6; ++axis)
            ASSERT_EQ(sums[axis], steps[axis]) << "axis " << axis << " round " << round;
    }
}

TEST(ProfileTest, HugeMovesKeepWholeStepsBeyondSinglePrecision)
{
    // 40 million steps on X and a minor Y: above 2^24 single precision would
    // round positions to even steps and make ticks of 4 and more.
    const std::array<int32_t, 6> steps{40000000, 39999999, 0, 0, 0, 0};
    const std::array<double, 6> table{1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const TDominantMotion motion = FindDominantMotion(steps, table, table);
    TTickMaker maker(steps, motion, BuildSpeedProfile(false, false, motion.Steps, motion.Accel, motion.Speed));
    maker.Seek(maker.Count() - 2000);
    std::vector<TStepTick> chunk(2000);
    ASSERT_EQ(maker.Fill(chunk.data(), 2000), 2000);
    std::array<int64_t, 2> sums{};
    // 0.7071 step per tick: one step or none, and the last tick takes the
    // fraction of a step the cruise leaves over.
    for (size_t k = 0; k < chunk.size(); ++k)
        for (int axis = 0; axis < 2; ++axis) {
            EXPECT_LE(chunk[k].Steps[axis], k + 1 < chunk.size() ? 1 : 2);
            sums[axis] += chunk[k].Steps[axis];
        }
    EXPECT_NEAR(static_cast<double>(sums[0]), 2000 * 0.7071, 2.0);
    EXPECT_NEAR(static_cast<double>(sums[1]), 2000 * 0.7071, 2.0);
}

// What every driver must do the same way, run over every family driver and
// the base object: an empty history answers nothing; a report identical to
// the newest record is not stored again; pins and axes outside a board's
// range are refused; the history walk finds where an input changed; a board
// that powered up at zero gets the saved position its Connect was handed; the
// spindle value is scaled to the board's range; the ticks of a packet move the
// simulated board by exactly their steps; and a reader and a poller on two
// threads at once leave the board nothing to reject (run under
// ThreadSanitizer too).
//
// A check that means nothing for a family (its protocol cannot show it) is
// named in the entry's NotMeaningful with the reason; the test then says so
// and skips for that family.
//
// JOINING THE SUITE. A new driver joins with one line in Entries() below:
//
//     Family<TDevXxx, sim::TSimXxx>("Xxx", DeviceIndexXxx, {first input pin, last},
//                                   {first output pin, last}, inversion axes,
//                                   axes carried, spindle full scale),
//
// where
//  - TDevXxx is constructible from a history capacity (the tests keep a small
//    one), or sim::TTestDriver<TDevXxx> is specialised to make it with the
//    simulated board's protocol tables;
//  - sim::TSimXxx is the family's simulated board and implements sim::ISimFamilyBoard
//    (tests/sim/SimFamilyBoard.h; deriving from sim::TSimFamilyBoard gives most of it);
//  - the pins are the input pins GetInput answers and the output pins
//    SetOutput accepts, the inversion axes the axes 0..n-1 SetDirInvert and
//    SetStepInvert accept, the axes carried the motor channels X.. the board
//    moves and reports, and the full scale the board's spindle value for
//    50,000.
// The suite brings each driver to its first stored record the same way:
// Connect (with the settings as they stand), then status reports of an
// all-zero board with a saved position of zeros, until GetPosition answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "config/Settings.h"
#include "devices/Ddumxv1Driver.h"
#include "devices/Ddxmxv5Driver.h"
#include "devices/Driver.h"
#include "devices/Lf77Driver.h"
#include "devices/Nvumskv1Driver.h"
#include "devices/Nvxmxv2Driver.h"
#include "devices/Rnrmv4Driver.h"
#include "devices/Stb4100Driver.h"
#include "devices/Stb5100Driver.h"
#include "devices/WixhcDriver.h"
#include "platform/Clock.h"
#include "sim/SimClock.h"
#include "sim/SimFamilyBoard.h"
#include "sim/SimDDUMxV1.h"
#include "sim/SimDDxMxV5.h"
#include "sim/SimHost.h"
#include "sim/SimLF77.h"
#include "sim/SimNVUMSKV1.h"
#include "sim/SimNVxMxV2.h"
#include "sim/SimRNRMV4.h"
#include "sim/SimSTB4100.h"
#include "sim/SimSTB5100.h"
#include "sim/SimWiXHC.h"

namespace {

constexpr int SmallHistory = 256;

struct TPinRange
{
    int First = 0;
    int Last = -1;  // empty when below First
};

struct TConformanceEntry
{
    std::string Name;
    int RegistryIndex = DeviceIndexBase;
    std::function<std::unique_ptr<TBaseDevice>()> MakeDriver;
    std::function<std::unique_ptr<sim::ISimFamilyBoard>()> MakeSim;  // empty for the base object
    TPinRange Inputs;
    TPinRange Outputs;
    int InvertAxes = 0;
    int AxesCarried = 0;
    int SpindleFullScale = 0;
    // Checks that mean nothing for this family, by test name, with the reason
    // (the test says so and skips rather than leaving the family out).
    std::map<std::string, std::string> NotMeaningful;
    // False for a board whose motion report is fixed: packets move nothing.
    bool PacketsMove = true;
};

template <class TDriver, class TBoardSim>
TConformanceEntry Family(std::string name, int registryIndex, TPinRange inputs, TPinRange outputs, int invertAxes,
                         int axesCarried, int spindleFullScale)
{
    return {std::move(name),
            registryIndex,
            [] { return sim::TTestDriver<TDriver>::Make(SmallHistory); },
            [] { return std::make_unique<TBoardSim>(); },
            inputs,
            outputs,
            invertAxes,
            axesCarried,
            spindleFullScale,
            {},
            true};
}

TConformanceEntry BaseObject()
{
    return {"Base", DeviceIndexBase, [] { return std::make_unique<TBaseDevice>(); }, {}, {}, {}, 0, 0, 0, {}, true};
}

// The LF77's reports are fixed tables of the board: no inversion, output,
// spindle or step count is carried, so the checks of those mean nothing here.
TConformanceEntry LF77()
{
    TConformanceEntry entry = Family<TDevLF77, sim::TSimLF77Board>("LF77", DeviceIndexLF77, {1, 16}, {1, 16}, 6, 6, 0);
    entry.NotMeaningful = {
        {"PinsAndAxesOutsideTheBoardAreRefused",
         "LF77: its fixed reports carry no inversion or outputs; every axis and output pin 1..16 is accepted and "
         "nothing is sent, so there is no board range to refuse against"},
        {"SpindleValueIsScaledToTheBoardsRange",
         "LF77: its fixed reports carry no spindle value; the value is only kept for GetSpindlePwm"},
        {"TicksOfAKnownPacketMoveTheBoardByExactlyTheirSteps",
         "LF77: every packet is the board's one fixed motion report, whatever its ticks"},
    };
    entry.PacketsMove = false;
    return entry;
}

// One line per driver.
std::vector<TConformanceEntry> Entries()
{
    return {
        BaseObject(),
        Family<TDevDDUMxV1, sim::TSimDDUMxV1>("DDUMxV1", DeviceIndexDDUMxV1, {1, 32}, {0, 31}, 6, 6, 255),
        Family<TDevDDxMxV5, sim::TSimDDxMxV5>("DDxMxV5", DeviceIndexDDxMxV5, {0, 31}, {0, 31}, 7, 6, 255),
        Family<TDevSTB4100, sim::TSimSTB4100>("STB4100", DeviceIndexSTB4100, {1, 16}, {1, 4}, 4, 4, 1023),
        Family<TDevWiXHC, sim::TSimWiXHC>("WiXHC", DeviceIndexWiXHC, {0, 15}, {1, 16}, 6, 6, 65535),
        Family<TDevNVUMSKV1, sim::TSimNVUMSKV1>("NVUMSKV1", DeviceIndexNVUMSKV1, {0, 31}, {0, 30}, 8, 6, 2303),
        Family<TDevNVxMxV2, sim::TSimNVxMxV2>("NVxMxV2", DeviceIndexNVxMxV2, {0, 31}, {1, 32}, 8, 6, 100),
        Family<TDevRNRMV4, sim::TSimRNRMV4>("RNRMV4", DeviceIndexRNRMV4, {1, 16}, {1, 8}, 6, 5, 1023),
        Family<TDevSTB5100, sim::TSimSTB5100>("STB5100", DeviceIndexSTB5100, {1, 24}, {1, 16}, 8, 5, 103),
        LF77(),
    };
}

class DriverConformance : public ::testing::TestWithParam<TConformanceEntry>
{
protected:
    void SetUp() override
    {
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const auto reason = GetParam().NotMeaningful.find(test.substr(0, test.find('/')));
        if (reason != GetParam().NotMeaningful.end())
            GTEST_SKIP() << reason->second;
        RestoreDefaultSettings();
        SavedDevicePosition = {};
        SetClock(&FClock);
        Driver = GetParam().MakeDriver();
        if (GetParam().MakeSim) {
            Sim = GetParam().MakeSim();
            Sim->SetAutoStatus(false);
            Host.AttachBoard(&Sim->Board());
        }
    }

    void TearDown() override
    {
        if (Sim) {
            EXPECT_TRUE(Sim->Board().Errors().empty()) << ::testing::PrintToString(Sim->Board().Errors());
        }
        Host.AttachBoard(nullptr);
        SetClock(nullptr);
        RestoreDefaultSettings();
    }

    const TConformanceEntry& Entry() const { return GetParam(); }
    bool IsBase() const { return !Sim; }

    // The board sends one status report, the driver digests it.
    sim::TSimDelivery Report()
    {
        Sim->SendStatus();
        return Sim->Board().Deliver(*Driver);
    }

    // Connects and feeds status reports of the all-zero board until the
    // driver has stored its first record.
    bool Settle()
    {
        Driver->Connect(ReadConnectSettings());
        TMotorPosition position;
        for (int i = 0; i < 8; ++i) {
            Report();
            if (Driver->GetPosition(position))
                return true;
        }
        return false;
    }

    // values on the axes the board carries, zeros on the rest.
    TMotorPosition Carried(const TMotorPosition& values) const
    {
        TMotorPosition carried{};
        std::copy_n(values.begin(), Entry().AxesCarried, carried.begin());
        return carried;
    }

    sim::TLogCapture Log;
    sim::TRecordingHost Host;
    std::unique_ptr<TBaseDevice> Driver;
    std::unique_ptr<sim::ISimFamilyBoard> Sim;
    TManualClock FClock;
};

TEST_P(DriverConformance, RegisteredAtItsIndex)
{
    CreateDeviceRegistry();
    TBaseDevice* registered = GetRegisteredDevice(Entry().RegistryIndex);
    ASSERT_NE(registered, nullptr);
    EXPECT_EQ(typeid(*registered), typeid(*Driver));
    EXPECT_EQ(Driver->GetName(), FamilyName(Entry().RegistryIndex));
    const auto ids = Driver->GetUsbIds();
    const auto familyIds = FamilyUsbIds(Entry().RegistryIndex);
    EXPECT_TRUE(std::equal(ids.begin(), ids.end(), familyIds.begin(), familyIds.end()));
    EXPECT_GE(Driver->GetTicksPerPacket(), 1);
    EXPECT_LE(Driver->GetTicksPerPacket(), MaxTicksPerPacket);
    EXPECT_GE(Driver->GetMaxStepsPerTick(), 1);
    EXPECT_GT(Driver->GetPacketPeriodMs(), 0.0);
}

// The family record the driver answers from names the same pins, axes and
// spindle scale the board really has (an empty range stays empty).
TEST_P(DriverConformance, CapabilitiesDescribeTheBoard)
{
    const TDeviceCapabilities& capabilities = Driver->Capabilities();
    EXPECT_EQ(&capabilities, &FamilyCapabilities(Entry().RegistryIndex));
    EXPECT_EQ(capabilities.Axes, Entry().AxesCarried);
    EXPECT_EQ(capabilities.SpindleFullScale, Entry().SpindleFullScale);

    const auto sameRange = [](int first, int last, TPinRange expected) {
        if (expected.Last < expected.First)
            return last < first;
        return first == expected.First && last == expected.Last;
    };
    EXPECT_TRUE(sameRange(capabilities.Inputs.First, capabilities.Inputs.Last, Entry().Inputs))
        << "inputs " << capabilities.Inputs.First << ".." << capabilities.Inputs.Last;
    EXPECT_TRUE(sameRange(capabilities.FirstOutputPin, capabilities.LastOutputPin, Entry().Outputs))
        << "outputs " << capabilities.FirstOutputPin << ".." << capabilities.LastOutputPin;
}

TEST_P(DriverConformance, EmptyHistoryAnswersNothing)
{
    TMotorPosition position{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(Driver->GetPosition(position));
    EXPECT_EQ(position, TMotorPosition{});
    for (int pin = Entry().Inputs.First; pin <= Entry().Inputs.Last; ++pin) {
        EXPECT_FALSE(Driver->GetInput(pin)) << "pin " << pin;
        TMotorPosition found{9, 9, 9, 9, 9, 9};
        EXPECT_FALSE(Driver->FindInputState(pin, false, found)) << "pin " << pin;
        EXPECT_EQ(found, (TMotorPosition{9, 9, 9, 9, 9, 9}));
    }
    EXPECT_FALSE(Driver->IsEmergencyStop());
}

TEST_P(DriverConformance, IdenticalReportIsStoredOnceAndTheWalkFindsTheChange)
{
    if (IsBase()) {
        bool positionsChanged = true;
        bool inputsChanged = true;
        const std::vector<uint8_t> report(64, 0x5A);
        Driver->ProcessReport(report, positionsChanged, inputsChanged);
        EXPECT_FALSE(positionsChanged || inputsChanged);
        TMotorPosition found{};
        EXPECT_FALSE(Driver->FindInputState(1, true, found));
        return;
    }
    ASSERT_TRUE(Settle());
    const int pin = Entry().Inputs.First;
    const TMotorPosition first = Carried({101, -202, 303, -404, 505, -606});
    const TMotorPosition second = Carried({1001, 2002, -3003, 4004, -5005, 6006});

    Sim->SetAxisCounters(first);
    Sim->SetInputPin(pin, true);
    sim::TSimDelivery delivery = Report();
    EXPECT_TRUE(delivery.PositionsChanged);
    EXPECT_TRUE(delivery.InputsChanged);
    delivery = Report();  // the same state again
    EXPECT_FALSE(delivery.PositionsChanged);
    EXPECT_FALSE(delivery.InputsChanged);

    Sim->SetAxisCounters(second);
    Sim->SetInputPin(pin, false);
    Report();
    TMotorPosition position;
    ASSERT_TRUE(Driver->GetPosition(position));
    EXPECT_EQ(position, second);
    EXPECT_FALSE(Driver->GetInput(pin));

    TMotorPosition found{};
    EXPECT_TRUE(Driver->FindInputState(pin, true, found));
    EXPECT_EQ(found, first);
    EXPECT_TRUE(Driver->FindInputState(pin, false, found));
    EXPECT_EQ(found, second);
    const int neverOn = Entry().Inputs.Last;
    TMotorPosition untouched{7, 7, 7, 7, 7, 7};
    EXPECT_FALSE(Driver->FindInputState(neverOn, true, untouched));
    EXPECT_EQ(untouched, (TMotorPosition{7, 7, 7, 7, 7, 7}));
}

TEST_P(DriverConformance, PinsAndAxesOutsideTheBoardAreRefused)
{
    const TConformanceEntry& entry = Entry();
    for (int axis : {-1, entry.InvertAxes, 99}) {
        EXPECT_FALSE(Driver->SetDirInvert(axis, true)) << "axis " << axis;
        EXPECT_FALSE(Driver->SetStepInvert(axis, true)) << "axis " << axis;
    }
    for (int axis = 0; axis < entry.InvertAxes; ++axis) {
        EXPECT_TRUE(Driver->SetDirInvert(axis, true)) << "axis " << axis;
        EXPECT_TRUE(Driver->SetStepInvert(axis, false)) << "axis " << axis;
    }
    for (int pin : {entry.Outputs.First - 1, std::max(entry.Outputs.Last, 0) + 1, -100, 1000}) {
        EXPECT_FALSE(Driver->SetOutput(pin, true)) << "output " << pin;
        EXPECT_FALSE(Driver->GetOutput(pin)) << "output " << pin;
    }
    for (int pin = entry.Outputs.First; pin <= entry.Outputs.Last; ++pin) {
        EXPECT_TRUE(Driver->SetOutput(pin, true)) << "output " << pin;
        EXPECT_TRUE(Driver->GetOutput(pin)) << "output " << pin;
    }
    if (IsBase())
        return;

    ASSERT_TRUE(Settle());
    for (int pin = -1; pin <= 40; ++pin)
        Sim->SetInputPin(pin, true);
    Report();
    for (int pin = entry.Inputs.First; pin <= entry.Inputs.Last; ++pin)
        EXPECT_TRUE(Driver->GetInput(pin)) << "input " << pin;
    for (int pin : {entry.Inputs.First - 1, entry.Inputs.Last + 1, -100, 1000}) {
        EXPECT_FALSE(Driver->GetInput(pin)) << "input " << pin;
        TMotorPosition found{};
        EXPECT_FALSE(Driver->FindInputState(pin, true, found)) << "input " << pin;
        EXPECT_FALSE(Driver->FindInputState(pin, false, found)) << "input " << pin;
    }
}

// A board that powered up at zero is brought to the position saved at the
// last disconnection: the one its Connect was handed, not whatever the
// settings record holds by the time the reports come in (the reader thread
// reads no settings).
TEST_P(DriverConformance, RestoresTheSavedPositionItWasConnectedWith)
{
    if (IsBase()) {
        EXPECT_FALSE(Driver->Connect(ReadConnectSettings()));
        EXPECT_EQ(Host.SentCount(), 0);
        return;
    }
    // The board's answers reach the driver while it waits in Connect, as the
    // reader thread would hand them over.
    sim::TSleepCountingClock answering;
    answering.SetSleepHook([this] { Sim->Board().Deliver(*Driver); });
    SetClock(&answering);
    const TMotorPosition saved = {1200, -3400, 560, -78, 900, -10};
    TConnectSettings settings = ReadConnectSettings();
    settings.SavedPosition = saved;
    EXPECT_TRUE(Driver->Connect(settings));
    SavedDevicePosition = {-1, -2, -3, -4, -5, -6};

    const TMotorPosition expected = Carried(saved);
    TMotorPosition position{};
    for (int i = 0; i < 8 && position != expected; ++i) {
        Report();
        Driver->GetPosition(position);
    }
    EXPECT_EQ(position, expected);
    SetClock(&FClock);
}

// The board's value for a spindle value: full scale from 50,000 on, nothing
// for none, else value × full scale / 50,000 truncated (exact in 64 bits).
int BoardSpindleValue(int value, int fullScale)
{
    if (value >= 50000)
        return fullScale;
    if (value <= 0)
        return 0;
    return int(int64_t(value) * fullScale / 50000);
}

TEST_P(DriverConformance, SpindleValueIsScaledToTheBoardsRange)
{
    for (int value : {0, 1, 499, 25000, 32767, 32768, 32769, 49999, 50000, 60000, -5}) {
        SCOPED_TRACE(value);
        if (IsBase()) {
            EXPECT_FALSE(Driver->SetSpindlePwm(value));
            EXPECT_EQ(Driver->GetSpindlePwm(), 0);
            continue;
        }
        EXPECT_TRUE(Driver->SetSpindlePwm(value));
        EXPECT_EQ(Driver->GetSpindlePwm(), value);
        Driver->Poll();
        EXPECT_EQ(Sim->SpindleOutput(), BoardSpindleValue(value, Entry().SpindleFullScale));
    }
    if (IsBase()) {
        EXPECT_EQ(Host.SentCount(), 0);
    }
}

TEST_P(DriverConformance, TicksOfAKnownPacketMoveTheBoardByExactlyTheirSteps)
{
    if (IsBase()) {
        TPacketTicks ticks{};
        ticks[0].Steps = {1, 2, 3, 4, 5, 6};
        EXPECT_FALSE(Driver->SendMotion(ticks, 1));
        EXPECT_EQ(Host.SentCount(), 0);
        return;
    }
    ASSERT_TRUE(Settle());
    const int ticksPerPacket = Driver->GetTicksPerPacket();
    const int most = Driver->GetMaxStepsPerTick();
    std::array<int64_t, MotorAxisCount> sums{};
    for (int packet = 0; packet < 5; ++packet) {
        TPacketTicks ticks{};
        for (int t = 0; t < ticksPerPacket; ++t) {
            auto& steps = ticks[size_t(t)].Steps;
            // The full range on X and Y, small counts of both signs, zeros
            // and repeats elsewhere.
            steps = {int16_t((packet + t) % 2 ? most : -most),
                     int16_t(t == 0 ? -most : most - t),
                     int16_t(t % 3 - 1),
                     int16_t(packet - 2),
                     0,
                     int16_t(t % 2 ? 5 : -5)};
            for (size_t axis = 0; axis < sums.size(); ++axis)
                sums[axis] += steps[axis];
        }
        EXPECT_TRUE(Driver->SendMotion(ticks, ticksPerPacket)) << "packet " << packet;
    }
    TMotorPosition expected{};
    for (size_t axis = 0; axis < expected.size(); ++axis)
        expected[axis] = int32_t(sums[axis]);
    expected = Carried(expected);
    EXPECT_EQ(Sim->AxisCounters(), expected);

    Report();
    TMotorPosition position;
    ASSERT_TRUE(Driver->GetPosition(position));
    EXPECT_EQ(position, expected);
}

// The reader thread digests status reports while the status poll and a jog
// send at once: the board must see every numbered report in order, and the
// driver's state must be free of races (this case runs under ThreadSanitizer).
TEST_P(DriverConformance, ReaderAndPollerOnTwoThreads)
{
    if (IsBase()) {
        std::thread poller([this] {
            for (int i = 0; i < 200; ++i)
                Driver->Poll();
        });
        bool positionsChanged = false;
        bool inputsChanged = false;
        for (int i = 0; i < 200; ++i)
            Driver->ProcessReport(std::vector<uint8_t>(64, uint8_t(i)), positionsChanged, inputsChanged);
        poller.join();
        EXPECT_EQ(Host.SentCount(), 0);
        return;
    }
    ASSERT_TRUE(Settle());
    // A board away from zero: no driver is still restoring a position.
    const TMotorPosition start = Carried({1000, 2000, 3000, 4000, 5000, 6000});
    Sim->SetAxisCounters(start);
    Report();
    constexpr int Rounds = 300;
    const int pin = Entry().Inputs.First;
    std::atomic<bool> stop{false};

    std::thread reader([&] {
        for (int i = 0; i < Rounds; ++i) {
            Sim->SetInputPin(pin, i % 2 == 0);
            Sim->SendStatus();
            Sim->Board().Deliver(*Driver);
            TMotorPosition found;
            Driver->FindInputState(pin, true, found);
        }
        stop.store(true);
    });
    int packets = 0;
    TPacketTicks ticks{};
    for (int t = 0; t < Driver->GetTicksPerPacket(); ++t)
        ticks[size_t(t)].Steps = {1, 0, 0, 0, 0, 0};
    while (!stop.load() || packets < 10) {
        Driver->Poll();
        Driver->SetOutput(Entry().Outputs.First, packets % 2 == 0);
        Driver->SendMotion(ticks, Driver->GetTicksPerPacket());
        TMotorPosition position;
        Driver->GetPosition(position);
        Driver->GetInput(pin);
        ++packets;
    }
    reader.join();

    TMotorPosition expected = start;
    if (Entry().PacketsMove)
        expected[0] += packets * Driver->GetTicksPerPacket();
    EXPECT_EQ(Sim->AxisCounters(), expected);
}

INSTANTIATE_TEST_SUITE_P(AllDrivers, DriverConformance, ::testing::ValuesIn(Entries()),
                         [](const ::testing::TestParamInfo<TConformanceEntry>& tested) { return tested.param.Name; });

}  // namespace

// A program loaded on a worker thread while the GUI thread publishes new
// settings is parsed, compiled, planned and checked with the settings as
// they stood when its Load began, read under the settings lock (this file
// also runs under ThreadSanitizer).

#include <condition_variable>
#include <mutex>
#include <thread>

#include "WalkTestSupport.h"
#include "config/SettingsCopy.h"

namespace {

// Two sets of settings that differ in everything the interpreter reads:
// the axis rows (pulses, speed, acceleration, an axis switched off), a
// slave axis, the spindle and the default speeds.
TSettingsCopy SettingsA()
{
    TSettingsCopy copy;
    ReadSettingsCopy(copy);
    copy.Axes[axX].PulsesPerMm = 320.0;
    copy.Axes[axY].PulsesPerMm = 200.0;
    copy.Axes[axX].Velocity = 3000.0;
    copy.Axes[axX].Acceleration = 20.0;
    copy.Axes[axB].Enabled = 1;
    copy.Slaves[axX].Enabled = 0;
    copy.Spindle.MaxSpeed = 20000;
    copy.Spindle.Acceleration = 50;
    copy.General.WorkSpeed = 900;
    copy.General.RapidSpeed = 2000;
    return copy;
}

TSettingsCopy SettingsB()
{
    TSettingsCopy copy = SettingsA();
    copy.Axes[axX].PulsesPerMm = 400.0;
    copy.Axes[axY].PulsesPerMm = 160.0;
    copy.Axes[axX].Velocity = 1200.0;
    copy.Axes[axX].Acceleration = 5.0;
    copy.Axes[axB].Enabled = 0;
    copy.Slaves[axX].Enabled = 1;
    copy.Slaves[axX].SlaveIndex = axC;
    copy.Spindle.MaxSpeed = 12000;
    copy.Spindle.Acceleration = 20;
    copy.General.WorkSpeed = 300;
    copy.General.RapidSpeed = 800;
    return copy;
}

const std::vector<std::string> Lines = {
    "G0 X5 Y5 B10", "M3 S8000", "G1 X20 Y-3", "G2 X30 Y-3 I5 J0", "G81 X2 Y2 Z-2 R1", "G80", "G1 X0 Y0 B0 F600", "M5",
};

// Everything Load made of the program: blocks, records and those of its
// expansions, in order, and the estimate.
struct TLoadedProgram
{
    std::vector<TGCodeBlock> Blocks;
    std::vector<TGCodeLineData> Records;
    int64_t TotalTimeMs = 0;

    bool operator==(const TLoadedProgram&) const = default;
};

void Collect(const TGCodeProgram& program, TLoadedProgram& loaded)
{
    for (int32_t i = 0; i < program.BlockCount(); ++i)
        loaded.Blocks.push_back(program.BlockAt(i));
    for (int32_t i = 0; i < program.LineCount(); ++i) {
        loaded.Records.push_back(program.LineRecords[static_cast<size_t>(i)]);
        if (const TGCodeProgram* sub = program.SubProgramAt(i))
            Collect(*sub, loaded);
    }
}

TLoadedProgram Load(const TDevicePosition* start)
{
    TGCodeProgram program;
    program.Lines = Lines;
    TLoadedProgram loaded;
    loaded.TotalTimeMs = program.Load(&program.Lines, start, true, true);
    Collect(program, loaded);
    return loaded;
}

// The machine a worker's Load asks: where the controller stands (asked
// right after Load read the settings, before parsing) and the spindle
// value (asked as the plan begins, after compiling). Each question waits
// until the GUI thread has published the other set of settings.
class TPublishingMachine : public TTestMachine
{
public:
    bool GetCoordinates(TDevicePosition& steps, int system) override
    {
        AwaitPublication();
        return TTestMachine::GetCoordinates(steps, system);
    }
    int GetSpindleValue() override
    {
        AwaitPublication();
        return TTestMachine::GetSpindleValue();
    }

    // GUI thread: publishes whenever the worker asks, until the worker is done.
    void PublishOnRequest(const TSettingsCopy& a, const TSettingsCopy& b)
    {
        std::unique_lock<std::mutex> lock(Mutex);
        for (;;) {
            Changed.wait(lock, [this] { return Asked > Published || Done; });
            if (Asked == Published && Done)
                return;
            PublishSettingsCopy(Published % 2 == 0 ? b : a);
            ++Published;
            Changed.notify_all();
        }
    }
    void Finish()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        Done = true;
        Changed.notify_all();
    }
    int Publications()
    {
        std::lock_guard<std::mutex> lock(Mutex);
        return Published;
    }

private:
    void AwaitPublication()
    {
        std::unique_lock<std::mutex> lock(Mutex);
        const int wanted = ++Asked;
        Changed.notify_all();
        Changed.wait(lock, [&] { return Published >= wanted; });
    }

    std::mutex Mutex;
    std::condition_variable Changed;
    int Asked = 0;
    int Published = 0;
    bool Done = false;
};

class SettingsSnapshot : public WalkTestBase
{};

TEST_F(SettingsSnapshot, WorkerLoadKeepsTheSettingsItStartedWith)
{
    const TSettingsCopy a = SettingsA();
    const TSettingsCopy b = SettingsB();
    const TDevicePosition origin{};
    PublishSettingsCopy(b);
    const TLoadedProgram expectedB = Load(&origin);
    PublishSettingsCopy(a);
    const TLoadedProgram expectedA = Load(&origin);
    // The two sets give different programs, so a load that mixed them
    // would match neither.
    ASSERT_NE(expectedA.Blocks, expectedB.Blocks);
    ASSERT_NE(expectedA.Records, expectedB.Records);
    ASSERT_NE(expectedA.TotalTimeMs, expectedB.TotalTimeMs);
    EXPECT_TRUE(LogLines().empty());

    // Without a start position the load asks the controller where it
    // stands; the controller's position is the origin.
    TPublishingMachine machine;
    machine.HasPosition = true;
    SetInterpreterMachine(&machine);
    TLoadedProgram loaded;
    std::thread worker([&] {
        loaded = Load(nullptr);
        machine.Finish();
    });
    machine.PublishOnRequest(a, b);
    worker.join();
    SetInterpreterMachine(&Machine);

    // B was published before parsing and A again before the plan (and more
    // as the walks asked again): the program is A's throughout.
    EXPECT_GE(machine.Publications(), 2);
    EXPECT_EQ(loaded.Blocks, expectedA.Blocks);
    EXPECT_EQ(loaded.Records, expectedA.Records);
    EXPECT_EQ(loaded.TotalTimeMs, expectedA.TotalTimeMs);
    EXPECT_TRUE(LogLines().empty());
}

// A program keeps its settings after its Load: a walk after new settings
// were published (the run of a program loaded before) makes the moves the
// program was compiled for.
TEST_F(SettingsSnapshot, WalksUseTheSettingsOfTheLoad)
{
    PublishSettingsCopy(SettingsA());
    Loaded({"G1 X10 F1200"});
    TWalkRecorder before;
    ASSERT_TRUE(Program->WalkTicks(before.Sink(), -1, false));
    PublishSettingsCopy(SettingsB());
    TWalkRecorder after;
    ASSERT_TRUE(Program->WalkTicks(after.Sink(), -1, false));
    EXPECT_EQ(after.Sums()[axX], 3200);
    EXPECT_EQ(after.Sums(), before.Sums());
    ASSERT_EQ(after.Calls.size(), before.Calls.size());
    EXPECT_EQ(after.Calls.back().Total, before.Calls.back().Total);
}

}  // namespace

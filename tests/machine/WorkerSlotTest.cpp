// The worker slot of the status poll, the jog thread and the tool-length
// measurement: one worker recorded at a time, a start while one is recorded
// that only hands it over, the two ways to stop, a worker that ends by itself
// forgotten (but never the one recorded after it), and the wait for every
// thread the slot started.
//
// The workers here wait for the test to open their gate, so each case
// decides when a thread returns; a worker's destructor tells when its thread
// has done its last step. Every wait is bounded and only waits for other
// threads; nothing is timed.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>

#include "machine/workers/WorkerSlot.h"
#include "platform/Sync.h"

namespace {

constexpr int WaitMs = 20000;
constexpr int Workers = 3;

struct TWorld
{
    std::array<TEvent, Workers> Gate;  // opened by the test: the worker's body returns
    std::array<TEvent, Workers> Destroyed;  // set by the worker's destructor
    std::array<std::atomic<bool>, Workers> Terminated{};
    std::atomic<int> Bodies{0};  // bodies that have begun
};

class TTestWorker
{
public:
    TTestWorker(TWorld& world, int id) : Id(id), FWorld(world) {}
    ~TTestWorker() { FWorld.Destroyed[size_t(Id)].SetEvent(); }
    TTestWorker(const TTestWorker&) = delete;
    TTestWorker& operator=(const TTestWorker&) = delete;

    void Terminate() { FWorld.Terminated[size_t(Id)].store(true); }

    void Execute()
    {
        ++FWorld.Bodies;
        FWorld.Gate[size_t(Id)].WaitFor(WaitMs);
    }

    const int Id;

private:
    TWorld& FWorld;
};

class WorkerSlot : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (TEvent& gate : World.Gate)
            gate.SetEvent();
        // A slot must outlive its threads: one that did not end is left alive.
        if (!Slot->WaitEnded(WaitMs)) {
            ADD_FAILURE() << "a worker thread did not end";
            static_cast<void>(Slot.release());
        }
    }

    // Starts worker id; whenRecorded notes the id of a worker found recorded.
    TSlotStart Start(int id, int* recorded = nullptr)
    {
        return Slot->Start([this, id] { return std::make_shared<TTestWorker>(World, id); },
                           [recorded](TTestWorker& worker) {
                               if (recorded)
                                   *recorded = worker.Id;
                           },
                           [](TTestWorker& worker) { worker.Execute(); });
    }

    int RecordedId() const
    {
        return Slot->Ask(-1, [](const TTestWorker& worker) { return worker.Id; });
    }

    // The worker's thread has returned and let its worker go.
    bool Gone(int id) { return World.Destroyed[size_t(id)].WaitFor(WaitMs); }

    TWorld World;
    std::unique_ptr<TWorkerSlot<TTestWorker>> Slot = std::make_unique<TWorkerSlot<TTestWorker>>();
};

TEST_F(WorkerSlot, AStartWhileAWorkerIsRecordedHandsThatOneOverAndStartsNoThread)
{
    ASSERT_EQ(Start(0), TSlotStart::Started);
    int recorded = -1;
    EXPECT_EQ(Start(1, &recorded), TSlotStart::Recorded);
    EXPECT_EQ(recorded, 0);
    EXPECT_EQ(RecordedId(), 0);
    World.Gate[0].SetEvent();
    ASSERT_TRUE(Slot->WaitEnded(WaitMs));
    EXPECT_EQ(World.Bodies.load(), 1) << "one thread only";
    EXPECT_FALSE(World.Destroyed[1].IsSet()) << "no second worker was made";
}

TEST_F(WorkerSlot, StopAndForgetLetsANewWorkerStartWhileTheOldOneStillEnds)
{
    ASSERT_EQ(Start(0), TSlotStart::Started);
    Slot->StopAndForget();
    EXPECT_TRUE(World.Terminated[0].load());
    EXPECT_FALSE(Slot->Recorded());
    EXPECT_EQ(RecordedId(), -1);

    ASSERT_EQ(Start(1), TSlotStart::Started);
    EXPECT_EQ(RecordedId(), 1);
    EXPECT_FALSE(Slot->WaitEnded(0)) << "both threads still run";

    // The old worker's thread returns after the new one was recorded: the
    // new one stays recorded.
    World.Gate[0].SetEvent();
    ASSERT_TRUE(Gone(0));
    EXPECT_EQ(RecordedId(), 1);
    EXPECT_FALSE(World.Terminated[1].load());
    EXPECT_FALSE(Slot->WaitEnded(0)) << "the new thread still runs";

    World.Gate[1].SetEvent();
    EXPECT_TRUE(Slot->WaitEnded(WaitMs));
}

TEST_F(WorkerSlot, AskToStopKeepsTheWorkerRecordedUntilItsThreadHasReturned)
{
    ASSERT_EQ(Start(0), TSlotStart::Started);
    Slot->AskToStop();
    EXPECT_TRUE(World.Terminated[0].load());
    EXPECT_TRUE(Slot->Recorded());
    int recorded = -1;
    EXPECT_EQ(Start(1, &recorded), TSlotStart::Recorded) << "nothing starts while it ends";
    EXPECT_EQ(recorded, 0);

    World.Gate[0].SetEvent();
    ASSERT_TRUE(Gone(0));
    EXPECT_FALSE(Slot->Recorded());
    EXPECT_TRUE(Slot->WaitEnded(WaitMs));
}

TEST_F(WorkerSlot, AWorkerThatEndsByItselfIsForgottenAndTheNextStartStartsAnew)
{
    ASSERT_EQ(Start(0), TSlotStart::Started);
    World.Gate[0].SetEvent();
    ASSERT_TRUE(Gone(0));
    EXPECT_FALSE(Slot->Recorded());
    EXPECT_FALSE(World.Terminated[0].load());

    ASSERT_EQ(Start(1), TSlotStart::Started);
    EXPECT_EQ(RecordedId(), 1);
    World.Gate[1].SetEvent();
    ASSERT_TRUE(Slot->WaitEnded(WaitMs));
    EXPECT_EQ(World.Bodies.load(), 2);
    EXPECT_FALSE(Slot->Recorded());
}

}  // namespace

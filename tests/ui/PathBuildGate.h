#pragma once
// Holds the view's path worker at its build hook (before the walk of the
// program) until the test releases it or the build's stop flag is raised
// (the frame waits for its worker when it stops a build, so the gate must
// let go then). Only the first build that comes by is held; later ones pass.
// Records the worker's thread and whether the held build was stopped.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ui/view/FrameModel.h"

class TPathBuildGate
{
public:
    explicit TPathBuildGate(TFrameModel& frame) : FFrame(frame)
    {
        frame.SetPathBuildHook([state = FState](const std::atomic<bool>& stop) {
            if (state->Builds.fetch_add(1) > 0)
                return;
            std::unique_lock<std::mutex> lock(state->Lock);
            state->Worker = std::this_thread::get_id();
            state->Reached.store(true);
            // Polled: the flag is raised by the frame, which knows nothing of this gate.
            while (!state->Released && !stop.load())
                state->Wake.wait_for(lock, std::chrono::milliseconds(1));
            state->Stopped.store(stop.load());
        });
    }
    ~TPathBuildGate()
    {
        Release();
        FFrame.SetPathBuildHook({});
    }
    TPathBuildGate(const TPathBuildGate&) = delete;
    TPathBuildGate& operator=(const TPathBuildGate&) = delete;

    void Release()
    {
        const std::lock_guard<std::mutex> lock(FState->Lock);
        FState->Released = true;
        FState->Wake.notify_all();
    }
    // The first build reached the gate.
    bool Reached() const { return FState->Reached.load(); }
    // The held build let go because it was stopped (not released).
    bool Stopped() const { return FState->Stopped.load(); }
    int Builds() const { return FState->Builds.load(); }
    std::thread::id Worker() const
    {
        const std::lock_guard<std::mutex> lock(FState->Lock);
        return FState->Worker;
    }

private:
    struct TState
    {
        std::mutex Lock;  // guards Released and Worker
        std::condition_variable Wake;
        bool Released = false;
        std::thread::id Worker;
        std::atomic<bool> Reached{false};
        std::atomic<bool> Stopped{false};
        std::atomic<int> Builds{0};
    };
    TFrameModel& FFrame;
    std::shared_ptr<TState> FState = std::make_shared<TState>();
};

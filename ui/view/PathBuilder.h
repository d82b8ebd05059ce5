#pragma once
// The path's lists (the strip with its colours and line numbers, its levels
// of detail, the program's extent for the grid) built off the window's
// thread. A million-line program takes the better part of a second to walk
// and simplify on a quiet machine and several seconds while the load's plan
// and check keep the other cores busy; built in the paint, that freezes the
// window. The frame starts a build here and keeps drawing the path it has;
// when the worker is done, the frame is told (on the worker's thread) and
// takes the finished lists on its own thread, where only the upload into
// OpenGL's buffers is left.
//
// One build at a time: starting another, or Stop, raises the stop flag of
// the one under way (the walk looks at it every PathStopEvery vertices, the
// simplification between spans) and waits for its thread, so that once
// Start or Stop returns nothing here reads the program the earlier build
// was given. A build stopped, or overtaken by a newer one, hands nothing
// over. The program must stay alive and unchanged (no reload, no unload)
// until its build is taken or stopped; it may be walked by others (the
// load's plan and check, a run) meanwhile, as walks only read it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ui/view/PathLevels.h"
#include "ui/view/SceneBuilder.h"

class TGCodeProgram;

// The finished lists of one build.
struct TPathBuild
{
    TPathGeometry Path;  // move colours only (the view draws the highlight over it)
    std::vector<TPathLevel> Levels;
    double MinX = 0.0;  // the program's extent as built, for the grid
    double MaxX = 0.0;
    double MinY = 0.0;
    double MaxY = 0.0;
};

// Builds the lists of the program on the calling thread; null when stop was
// raised before they were whole.
std::unique_ptr<TPathBuild> BuildPathLists(const TGCodeProgram& program, const TViewColors& colors,
                                           const std::atomic<bool>* stop = nullptr);

class TPathBuilder
{
public:
    // finished: called on the worker once a build's lists wait to be taken.
    explicit TPathBuilder(std::function<void()> finished);
    // Stops the build under way and waits for it.
    ~TPathBuilder();
    TPathBuilder(const TPathBuilder&) = delete;
    TPathBuilder& operator=(const TPathBuilder&) = delete;

    // The owner's thread. Starts building the program's lists on a worker,
    // after stopping the build under way.
    void Start(const TGCodeProgram& program, const TViewColors& colors);
    // The owner's thread. The build under way stops at its next look and is
    // waited for; what it built is dropped.
    void Stop();
    // A build was started and neither taken nor stopped.
    bool Building() const { return FBuilding; }
    // The owner's thread: the finished lists of the build last started,
    // once; null while it runs.
    std::unique_ptr<TPathBuild> Take();

    // Tests: called on the worker before each build walks the program, with
    // that build's stop flag (a test holds the build there; it must let go
    // once the flag is raised, as Start and Stop wait for the worker).
    void SetBuildHook(std::function<void(const std::atomic<bool>& stop)> hook) { FHook = std::move(hook); }

private:
    void Join();

    const std::function<void()> FFinished;
    std::function<void(const std::atomic<bool>&)> FHook;
    std::thread FThread;
    // The stop flag of the build under way (a new build starts only after
    // the previous thread has been joined, so one flag serves them all).
    std::atomic<bool> FStop{false};
    bool FBuilding = false;  // the owner's thread only
    std::mutex FResultLock;  // guards FResult
    std::unique_ptr<TPathBuild> FResult;
};

// The path's lists built on a worker thread.

#include "ui/view/PathBuilder.h"

#include <utility>

#include "gcode/GCodeProgram.h"

std::unique_ptr<TPathBuild> BuildPathLists(const TGCodeProgram& program, const TViewColors& colors,
                                           const std::atomic<bool>* stop)
{
    // A stop raised before the call returns null at once, before any allocation or walk of the
    // program.
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
        return nullptr;
    auto build = std::make_unique<TPathBuild>();
    // The extent comes straight from the program's bounds, not from the built strip, so it is set
    // even for an empty path.
    build->MinX = program.MinX;
    build->MaxX = program.MaxX;
    build->MinY = program.MinY;
    build->MaxY = program.MaxY;
    build->Path = BuildPath(program, NoHighlightLine, colors, stop);
    // A stopped walk leaves a strip that covers only part of the path; null is returned so that
    // nothing partial is ever handed over.
    if (build->Path.Stopped)
        return nullptr;
    build->Levels = BuildPathLevels(build->Path.Strip, stop);
    // BuildPathLevels ends early on a raised stop without saying so, so the flag is read again
    // here and the cut-short levels are dropped.
    if (stop != nullptr && stop->load(std::memory_order_relaxed))
        return nullptr;
    return build;
}

TPathBuilder::TPathBuilder(std::function<void()> finished) : FFinished(std::move(finished)) {}

TPathBuilder::~TPathBuilder() { Stop(); }

void TPathBuilder::Join()
{
    if (!FThread.joinable())
        return;
    // The flag is raised before the join so that the worker ends at its next look, and it is
    // lowered only after the join, so the next build starts with a clear flag.
    FStop.store(true, std::memory_order_relaxed);
    FThread.join();
    FStop.store(false, std::memory_order_relaxed);
    // A result left by the joined build is dropped, so a build that is stopped or overtaken is
    // never taken.
    const std::lock_guard<std::mutex> lock(FResultLock);
    FResult.reset();
}

void TPathBuilder::Start(const TGCodeProgram& program, const TViewColors& colors)
{
    Join();
    FBuilding = true;
    // The program is held by reference and colors by copy. The hook is copied, so a later
    // SetBuildHook does not reach a build already running.
    FThread = std::thread([this, &program, colors, hook = FHook] {
        if (hook)
            hook(FStop);
        std::unique_ptr<TPathBuild> build = BuildPathLists(program, colors, &FStop);
        if (!build)
            return;
        {
            const std::lock_guard<std::mutex> lock(FResultLock);
            FResult = std::move(build);
        }
        // The callback runs after the lock is released and on the worker's thread, so a Take made
        // from it does not block on FResultLock.
        if (FFinished)
            FFinished();
    });
}

void TPathBuilder::Stop()
{
    Join();
    FBuilding = false;
}

std::unique_ptr<TPathBuild> TPathBuilder::Take()
{
    std::unique_ptr<TPathBuild> build;
    {
        const std::lock_guard<std::mutex> lock(FResultLock);
        build = std::move(FResult);
    }
    if (build) {
        FBuilding = false;
        // The worker has ended (or is about to: it only calls back after
        // handing over); joined now so that the next Start need not.
        FThread.join();
    }
    return build;
}

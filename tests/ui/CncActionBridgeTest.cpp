// The blocking call from worker threads into the GUI thread.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <QApplication>

#include "QtTestApp.h"
#include "sim/SimWait.h"
#include "ui/main/CncActionBridge.h"

namespace {

TEST(CncActionBridge, WorkersWaitForTheGuiThreadAndTheGuiThreadRunsAtOnce)
{
    QtTestApp();
    std::vector<int> handled;
    TCncActionBridge bridge([&](int code) { handled.push_back(code); });

    EXPECT_TRUE(bridge.Send(1));
    EXPECT_EQ(handled, std::vector<int>{1});

    std::atomic<int> returned{0};
    std::vector<std::thread> workers;
    for (int code = 2; code <= 4; ++code)
        workers.emplace_back([&, code] {
            EXPECT_TRUE(bridge.Send(code));
            ++returned;
        });
    EXPECT_TRUE(sim::WaitUntil([&] {
        QApplication::processEvents();
        return returned.load() == 3;
    }));
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(handled.size(), 4u);
}

TEST(CncActionBridge, ClosingReleasesAWaitingSenderUnserved)
{
    QtTestApp();
    int handled = 0;
    TCncActionBridge bridge([&](int) { ++handled; });
    std::atomic<bool> done{false};
    std::atomic<bool> result{true};
    std::thread worker([&] {
        result = bridge.Send(21);
        done = true;
    });
    // The GUI thread does not serve the call: shut-down closes the bridge instead.
    while (!done.load()) {
        bridge.Close();
        std::this_thread::yield();
    }
    worker.join();
    EXPECT_FALSE(result.load());
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(bridge.Send(21));
    QApplication::processEvents();  // the queued wake-up finds nothing to run
    EXPECT_EQ(handled, 0);
}

TEST(CncActionBridge, ServePendingRunsWaitingCallsDuringAWait)
{
    QtTestApp();
    int handled = 0;
    TCncActionBridge bridge([&](int) { ++handled; });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        bridge.Send(25);
        done = true;
    });
    // A GUI thread busy waiting (as the shut-down waits for the runs) serves the call itself.
    EXPECT_TRUE(sim::WaitUntil([&] {
        bridge.ServePending();
        return done.load();
    }));
    worker.join();
    EXPECT_EQ(handled, 1);
}

TEST(CncActionBridge, APostReturnsAtOnceAndTheGuiThreadRunsItLater)
{
    QtTestApp();
    std::vector<int> handled;
    TCncActionBridge bridge([&](int code) { handled.push_back(code); });
    std::atomic<bool> posted{false};
    std::thread worker([&] {
        EXPECT_TRUE(bridge.Post(21));
        posted = true;
    });
    // The GUI thread serves nothing meanwhile: the worker is back all the same.
    worker.join();
    EXPECT_TRUE(posted.load());
    EXPECT_TRUE(handled.empty());
    EXPECT_TRUE(sim::WaitUntil([&] {
        QApplication::processEvents();
        return handled == std::vector<int>{21};
    }));
    bridge.Close();
    EXPECT_FALSE(bridge.Post(25));
    QApplication::processEvents();
    EXPECT_EQ(handled, std::vector<int>{21});
}

}  // namespace

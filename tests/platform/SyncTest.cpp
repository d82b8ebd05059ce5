// The lock guard over both lock kinds (held for its scope, let go at its end
// however the scope is left; the re-entrant kind taken twice by its holder)
// and an event set while another thread waits for it.

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "platform/Sync.h"

namespace {

// Whether a thread other than the caller can take the lock now. The other
// thread lets it go again at once, so the caller's view of the lock is the
// same before and after.
template <class TMutex>
bool FreeForOtherThread(TMutex& lock)
{
    bool taken = false;
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken)
            lock.unlock();
    });
    other.join();
    return taken;
}

template <class TMutex>
class LockGuardTest : public ::testing::Test
{
protected:
    TMutex FLock;
};

using LockKinds = ::testing::Types<TLock, TReentrantLock>;
TYPED_TEST_SUITE(LockGuardTest, LockKinds);

TYPED_TEST(LockGuardTest, HoldsForItsScopeAndLetsGoAtItsEnd)
{
    {
        TLockGuard guard(this->FLock);
        EXPECT_FALSE(FreeForOtherThread(this->FLock));
    }
    EXPECT_TRUE(FreeForOtherThread(this->FLock));
}

TYPED_TEST(LockGuardTest, LetsGoWhenAnExceptionLeavesTheScope)
{
    EXPECT_THROW(
        {
            TLockGuard guard(this->FLock);
            throw std::runtime_error("leaving the scope");
        },
        std::runtime_error);
    EXPECT_TRUE(FreeForOtherThread(this->FLock));
}

TEST(RecursiveLockTest, HolderTakesItAgainAndOtherThreadsWaitForTheOuterScope)
{
    TReentrantLock lock;
    {
        TLockGuard outer(lock);
        {
            TLockGuard inner(lock);
            EXPECT_FALSE(FreeForOtherThread(lock));
        }
        // The inner guard's end must not release the outer hold.
        EXPECT_FALSE(FreeForOtherThread(lock));
    }
    EXPECT_TRUE(FreeForOtherThread(lock));
}

TEST(EventTest, WaiterOnAnotherThreadIsReleasedBySet)
{
    TEvent event;
    TEvent waiting;
    bool released = false;
    std::thread waiter([&] {
        waiting.SetEvent();
        // Long enough never to run out on a loaded machine; Set ends it early.
        released = event.WaitFor(600000);
    });
    waiting.WaitFor(600000);
    event.SetEvent();
    waiter.join();
    EXPECT_TRUE(released);
}

}  // namespace

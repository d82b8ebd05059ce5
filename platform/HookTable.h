#pragma once
// One table of hooks through which a lower layer calls a higher one: the
// higher layer fills its entries at start-up (machine/LayerWiring.cpp), the
// lower layer takes a copy whenever it calls, so an entry may be replaced
// while another thread is inside the old one. THooks is a struct of
// std::function entries; an empty entry means "that part is not there".

#include <mutex>
#include <utility>

template <class THooks>
class THookTable
{
public:
    THooks Get() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FHooks;
    }

    void Set(THooks hooks)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FHooks = std::move(hooks);
    }

    // Changes some entries and keeps the others, in one step.
    template <class TChange>
    void Change(TChange&& change)
    {
        std::lock_guard<std::mutex> lock(FLock);
        change(FHooks);
    }

private:
    mutable std::mutex FLock;  // guards FHooks; see the lock table in platform/Sync.h
    THooks FHooks;
};

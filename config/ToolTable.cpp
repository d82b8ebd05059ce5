// The tool table and the current tool.
//
// The table is published as an immutable list behind a shared pointer: a
// replacement builds the new list completely and then swaps the pointer under
// FLock, so a run reading a tool during a tool change keeps the list it took
// (alive through its own reference) and never sees a freed or half-filled
// table. The lock guards only the pointer swap and copy, never a caller.

#include "config/Settings.h"

#include <utility>

TToolTable& ToolTable = *new TToolTable;

std::shared_ptr<const TToolList> TToolTable::Snapshot() const
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FTools)
        return FTools;
    // Before anything was stored: an empty list, never null. Made outside any
    // state so that Snapshot stays const.
    // Never destroyed: runs and the reader thread may still ask for tools.
    static const std::shared_ptr<const TToolList>& empty =
        *new std::shared_ptr<const TToolList>(std::make_shared<const TToolList>());
    return empty;
}

int TToolTable::Count() const { return static_cast<int>(Snapshot()->size()); }

void TToolTable::Replace(TToolList tools)
{
    auto published = std::make_shared<const TToolList>(std::move(tools));
    ToolSettings.ToolCount = static_cast<int32_t>(published->size());
    std::shared_ptr<const TToolList> previous;
    {
        std::lock_guard<std::mutex> lock(FLock);
        previous = std::exchange(FTools, std::move(published));
    }
    // The old list is released here, outside the lock, or later by the last
    // reader that still holds it.
}

std::shared_ptr<const TToolRecord> GetTool(int toolNumber)
{
    std::shared_ptr<const TToolList> tools = ToolTable.Snapshot();
    if (toolNumber < 1 || static_cast<std::size_t>(toolNumber) > tools->size())
        return nullptr;
    // Aliasing pointer: points at the record, owns the whole list.
    return std::shared_ptr<const TToolRecord>(tools, &(*tools)[static_cast<std::size_t>(toolNumber) - 1]);
}

int GetCurrentTool() { return WorkState.CurrentTool; }

void SetCurrentTool(int toolNumber) { WorkState.CurrentTool = toolNumber; }

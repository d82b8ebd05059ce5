// The table of the operator's commands to the jog engine and the
// tool-length measurement.

#include "machine/OperatorCommands.h"

#include <utility>

#include "platform/HookTable.h"

namespace {
THookTable<TOperatorCommands>& Commands()
{
    static THookTable<TOperatorCommands> table;
    return table;
}
}  // namespace

TOperatorCommands GetOperatorCommands() { return Commands().Get(); }

void SetOperatorCommands(TOperatorCommands commands) { Commands().Set(std::move(commands)); }

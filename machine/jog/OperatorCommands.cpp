// The operator's jog command.

#include "machine/jog/OperatorCommands.h"

#include <atomic>
#include <string_view>

#include "machine/connection/HidConnection.h"
#include "machine/jog/JogState.h"
#include "platform/MessageLog.h"

namespace {

constexpr std::string_view JogNotConnectedText = "The device is not connected. Running is impossible!";

// Set when the not-connected message is logged and cleared by a stop command, so a held or
// repeated press logs once until release.
std::atomic<bool> NotConnectedTold{false};

}  // namespace

void OperatorJogAxis(int axis, int direction, bool force)
{
    if (direction != 0 && !HidConnected.load()) {
        if (!NotConnectedTold.exchange(true))
            AddLogMessage(JogNotConnectedText, lkError, false);
        return;
    }
    // Stops pass even without a board, so a release always reaches JogAxis.
    if (direction == 0)
        NotConnectedTold.store(false);
    JogAxis(axis, direction, force);
}

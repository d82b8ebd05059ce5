#pragma once
// What the tests on a simulated STB4100 card share: the board fixture of
// BoardFixture.h with the STB4100 card plugged in, and the wait until the
// card's first usable status report has completed the connection.
//
// The card answers every report it reads with one status report (the real
// card streams them); the tests stand in for the status poll by polling the
// driver while they wait for the card's state to come back.

#include <gtest/gtest.h>

#include <string>

#include "BoardFixture.h"
#include "devices/Stb4100Driver.h"
#include "sim/SimSTB4100.h"

namespace cardtest {

// Real milliseconds a test waits for the reader thread before it fails.
constexpr int CardWaitMs = boardtest::BoardWaitMs;
inline const std::string CardPath = boardtest::BoardPath;

class TCardTest : public boardtest::TBoardTest<sim::TSimSTB4100>
{
protected:
    // Connects and waits (polling) until the card's first usable status
    // report has completed the connection.
    bool Connect()
    {
        if (!AutoConnect())
            return false;
        auto* driver = dynamic_cast<TDevSTB4100*>(CurrentHidDriver());
        return driver != nullptr && PollUntil([driver] { return driver->ConnectionState() == stbReady; });
    }

    // Waits until the machine layer's position is the card's own counters.
    bool PositionSettled()
    {
        const auto counters = Card.Counters();
        return WaitForCoordinates({counters[0], counters[1], counters[2], counters[3], 0, 0});
    }

    sim::TSimSTB4100& Card = Board;
};

}  // namespace cardtest

#pragma once
// The four control frames of the main window's middle column: coordinates,
// manual control (jog pad), spindle and tool zero. The main window calls
// them through their entry points (status timer, settings applied, unit
// change, action requests).

#include "ui/main/FrameCoords.h"
#include "ui/main/FrameMnCntrl.h"
#include "ui/main/FrameSpindle.h"
#include "ui/main/FrameToolZero.h"

#include "platform/Version.h"

#ifndef MILLRUNE_VERSION_TEXT
#define MILLRUNE_VERSION_TEXT "1.0.0.0"
#endif

std::string GetProgramVersion() { return MILLRUNE_VERSION_TEXT; }

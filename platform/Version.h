#pragma once
// The program's version: four decimal numbers joined by "." (major, minor,
// patch, build), set by the build from the project version.

#include <string>

std::string GetProgramVersion();

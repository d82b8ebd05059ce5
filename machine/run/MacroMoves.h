#pragma once
// The coordinate panel's macro moves: go to zero, go to X0 Y0, and the
// homing programs built from the machine-size settings.
//
// A homing list holds signed axis numbers 1..6 (X..C): negative homes the
// axis towards its minimum, positive towards its maximum. Each usable entry
// becomes two lines of the incremental program that begins with "G91":
//
//     G38.3<n><L>[-]<D>F<homing speed>          up to D towards the switch
//     G38.4<n><L>[-]<D>F<homing return speed>   back until it releases
//
// with n = |entry|, L the axis letter and D = |max - min| of the axis; the
// first moves towards the home side ('-' for the minimum), the second away
// from it. X homing to its minimum on a 300 mm axis with speeds 300 and 100
// gives G38.31X-300F300 and G38.41X300F100. Numbers are written in full,
// never with an exponent.
//
// An entry is left out silently when its axis is disabled or is the slave of
// another axis (unless the two name each other); an axis with neither a
// home input nor the soft limit on that side is reported and left out.

#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view GotoZeroTitle = "GOTO ZERO";
inline constexpr std::string_view GotoX0Y0Title = "GOTO X0Y0";
inline constexpr std::string_view HomeAllTitle = "ALL HOME";
inline constexpr std::string_view HomeXYTitle = "Y X HOME";
inline constexpr std::string_view SafeZTitle = "Z SAFE";

// The lines of the two go-to moves.
std::vector<std::string> GotoZeroLines();
std::vector<std::string> GotoX0Y0Lines();

// The homing lists of "All home", "X Y home" and "Safe Z".
std::vector<int> HomeAllEntries();
std::vector<int> HomeXYEntries();
std::vector<int> SafeZEntries();

// The homing program of the entries: "G91" and two lines per usable entry.
// Posts the error of every axis that has no home input and no soft limit on
// its side. Only "G91" when no entry was usable.
std::vector<std::string> BuildHomingLines(const std::vector<int>& entries);

// Runs a macro unless a run is active or the tool-length measurement runs.
// True when it started.
bool RunPanelMacro(const std::vector<std::string>& lines, std::string_view title);

// Builds and runs the homing program of the entries (nothing while a run is
// active or the tool-length measurement runs). Posts the configuration
// error when no entry was usable. True when the program started.
bool RunHomingProgram(const std::vector<int>& entries, std::string_view title);

#pragma once
// G-code programs for the planner's property tests: every program of the
// interpreter and runner tests (data/test_programs.txt) and generated ones
// that put the planner's joints to work.

#include <cmath>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/NumText.h"

#ifndef MILLRUNE_TEST_DATA_DIR
#define MILLRUNE_TEST_DATA_DIR "."
#endif

namespace plantest {

inline std::vector<std::vector<std::string>> TestPrograms()
{
    std::ifstream file(std::string(MILLRUNE_TEST_DATA_DIR) + "/test_programs.txt");
    std::vector<std::vector<std::string>> programs;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        if (line == "----") {
            programs.emplace_back();
            continue;
        }
        if (!programs.empty())
            programs.back().push_back(line);
    }
    return programs;
}

inline std::string Number(double value) { return FormatFixed(value, 4); }

// An arc from the current point (x, y) to (ex, ey) about (cx, cy).
inline std::string ArcLine(bool clockwise, double x, double y, double ex, double ey, double cx, double cy)
{
    return std::string(clockwise ? "G2" : "G3") + " X" + Number(ex) + " Y" + Number(ey) + " I" + Number(cx - x) + " J" +
        Number(cy - y);
}

// Programs that put the planner's joints to work.
inline std::vector<std::vector<std::string>> GeneratedPrograms(int count)
{
    std::mt19937 random(20261213);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<std::vector<std::string>> programs;
    const char* const feeds[] = {"F100", "F300", "F600", "F1200", "F1500"};
    const char* const mcodes[] = {"M3", "M5", "M7", "M8", "M9", "M62 P1", "M64 P1", "M65 P1"};
    for (int p = 0; p < count; ++p) {
        std::vector<std::string> lines;
        double x = 0.0;
        double y = 0.0;
        double z = 0.0;
        double heading = 0.0;
        lines.push_back(std::string("G1 ") + feeds[p % 5]);
        const int moves = 10 + static_cast<int>(unit(random) * 25);
        for (int m = 0; m < moves; ++m) {
            const double kind = unit(random);
            // Corners of every angle, mostly gentle ones.
            const double turn = unit(random) < 0.6 ? (unit(random) - 0.5) * 0.9 : (unit(random) - 0.5) * 6.28;
            heading += turn;
            // Short lines beside long ones.
            const double length = unit(random) < 0.5 ? 0.005 + unit(random) * 0.3 : 0.3 + unit(random) * 4.0;
            if (kind < 0.55) {
                x += length * std::cos(heading);
                y += length * std::sin(heading);
                std::string text = "G1 X" + Number(x) + " Y" + Number(y);
                if (unit(random) < 0.15)
                    text += std::string(" ") + feeds[static_cast<int>(unit(random) * 5)];
                if (unit(random) < 0.1) {
                    z = -unit(random) * 2.0;
                    text += " Z" + Number(z);
                }
                lines.push_back(text);
            } else if (kind < 0.68) {
                // Arcs of every size, both directions.
                const double r = unit(random) < 0.5 ? 0.01 + unit(random) * 0.5 : 0.5 + unit(random) * 20.0;
                const double cx = x - r * std::sin(heading);
                const double cy = y + r * std::cos(heading);
                const double sweep = unit(random) < 0.2 ? 6.283185307179586 : unit(random) * 3.0;
                const bool ccw = unit(random) < 0.5;
                const double start = std::atan2(y - cy, x - cx);
                const double end = ccw ? start + sweep : start - sweep;
                const double ex = cx + r * std::cos(end);
                const double ey = cy + r * std::sin(end);
                lines.push_back(ArcLine(!ccw, x, y, ex, ey, cx, cy));
                x = ex;
                y = ey;
                heading = end + (ccw ? 1.5707963 : -1.5707963);
            } else if (kind < 0.75) {
                // Offsets and tool lengths switched between moves.
                const char* const switches[] = {"G55", "G54", "G43 Z2", "G49", "G52", "G53", "G10 X1", "G44 Z1"};
                lines.push_back(switches[static_cast<int>(unit(random) * 8)]);
            } else if (kind < 0.82) {
                // A chained M-code on a moving line, or on its own.
                x += length;
                const char* mcode = mcodes[static_cast<int>(unit(random) * 8)];
                if (unit(random) < 0.5)
                    lines.push_back("G1 X" + Number(x) + " " + mcode);
                else
                    lines.push_back("X" + Number(x) + " " + mcode);
            } else if (kind < 0.87) {
                // A drilling cycle, repeated at a second position.
                lines.push_back("G81 X" + Number(x) + " Y" + Number(y) + " Z-1 R1 F200");
                x += 2.0;
                lines.push_back("X" + Number(x));
                lines.push_back("G80");
                lines.push_back("G1 Z" + Number(z) + " F300");
            } else if (kind < 0.92) {
                // A line of several moving words and a dwell.
                x += length;
                lines.push_back("G1 X" + Number(x) + " G4 P10");
            } else {
                // A run of tiny collinear steps (CAM polylines).
                for (int s = 0; s < 8; ++s) {
                    x += 0.02 * std::cos(heading);
                    y += 0.02 * std::sin(heading);
                    lines.push_back("G1 X" + Number(x) + " Y" + Number(y));
                }
            }
        }
        programs.push_back(std::move(lines));
    }
    return programs;
}

}  // namespace plantest

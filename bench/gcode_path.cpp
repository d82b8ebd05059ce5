// gcode_path: loads a G-code file with the default settings and prints the
// tool path the interpreter makes of it, for comparing the interpreter's path
// with another interpreter's.
//
//   gcode_path FILE
//
// Output, one vertex per text line (every target of the vertex walk, arc
// chords and cycle moves included), X..C in mm in the controller's frame:
//   <source line number, from 1> <X> <Y> <Z> <A> <B> <C>
// and at the end
//   estimate <run time in ms>
// Without a machine the program starts at the origin; the estimate assumes
// the do-nothing driver (1 tick per 1 ms packet).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "gcode/GCodeProgram.h"
#include "platform/NumText.h"

namespace {

void PrintVertex(std::string& out, int32_t lineIndex, const TGCodeBlock& target)
{
    out += std::to_string(lineIndex + 1);
    for (int axis = 0; axis < AxisCount; ++axis)
        out += " " + FormatFloat(target.Coord[axis]);
    out += "\n";
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: gcode_path FILE\n";
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "gcode_path: cannot open " << argv[1] << "\n";
        return 1;
    }
    RestoreDefaultSettings();
    TGCodeProgram program;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        program.Lines.push_back(line);
    }
    const TDevicePosition origin{};
    const int64_t estimate = program.Load(&program.Lines, &origin, true, false);
    std::string out;
    program.WalkVertices([&out](int32_t lineIndex, const TGCodeBlock& target) { PrintVertex(out, lineIndex, target); },
                         -1);
    out += "estimate " + std::to_string(estimate) + "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}

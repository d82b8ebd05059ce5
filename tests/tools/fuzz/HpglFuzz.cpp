// Fuzz target: an HPGL drawing from arbitrary bytes (decoded as a text file),
// converted with a set chosen by the first byte. Invariants: the conversion
// of a usable set succeeds unless the drawing holds no pen instruction (no
// drawing, or labels alone), a pen instruction cannot be read or a coordinate
// leaves the plotter's range, and then appends nothing; a conversion starts with the two feed lines, writes
// no line with a number that is not finite, and its output is bounded by the
// input (at most a few lines per coordinate pair and pass).

#include <cmath>
#include <string>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "platform/TextFile.h"
#include "tools/HpglConvert.h"

bool FuzzInput(const uint8_t* data, std::size_t size)
{
    if (size == 0)
        return true;
    THPGLSet set;
    const uint8_t choice = data[0];
    set.Plane = choice % 3;
    set.ScaleIndex = (choice >> 2) & 1;
    set.OffWhenIdle = (choice >> 3) & 1;
    set.ReturnToStart = (choice >> 4) & 1;
    set.StepByStep = (choice >> 5) & 1;
    set.Cooling = (choice >> 6) & 1;
    set.FirstDepth = 1;
    set.DepthStep = 0.5;
    const std::vector<std::string> drawing = DecodeTextLines(std::span<const uint8_t>(data + 1, size - 1));
    std::vector<std::string> out;
    std::string error;
    if (!ConvertHPGLLines(drawing, set, out, error))
        return (error.find("outside the plotter's range") != std::string::npos ||
                error.find("cannot be read") != std::string::npos || error.find("no drawing") != std::string::npos ||
                error.find("labels alone") != std::string::npos) &&
            out.empty();
    if (out.size() < 2 || out[0] != "G00F300" || out[1] != "G01F300")
        return false;
    for (const std::string& line : out)
        if (line.find("nan") != std::string::npos || line.find("inf") != std::string::npos ||
            line.find("NAN") != std::string::npos || line.find("INF") != std::string::npos)
            return false;
    // Each byte of input can make at most one pair; every pair at most four
    // lines per pass (three passes here), plus the frame.
    return out.size() <= 20 + 12 * size;
}

// HPGL to G-code, drawn instruction by instruction.
//
// A line is cut into instructions at ";" (a line without one is a single
// instruction); an instruction is a two-letter mnemonic, upper-cased, and its
// parameters: numbers separated by commas and/or blanks, taken two by two as
// (x, y) pairs in HPGL units. Each pair performs the mnemonic's action once; an
// instruction without a pair (or a last lone number) performs it once without
// moving. Coordinates are written as A x*s B y*s, with the axis letters of the
// plane and s the size of one unit in mm.
//
// The whole drawing is walked once per pass: with "step by step" the first
// pass cuts at the first depth, each further one a depth step deeper, the last
// at the pen-down height.

#include "tools/HpglConvert.h"

#include <bit>
#include <cctype>
#include <cmath>
#include <cstring>

#include "platform/NumText.h"
#include "platform/TextFile.h"

namespace {

// ---- the record's layout ------------------------------------------------------------

template <class T>
bool Get(std::span<const uint8_t> bytes, std::size_t offset, T& value)
{
    if (offset + sizeof(T) > bytes.size())
        return false;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

// ---- numbers of the drawing ------------------------------------------------------------

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == '\t'; }

// The parameter text's numbers; text that is not a number reads as 0.
std::vector<double> ParameterNumbers(std::string_view text)
{
    std::vector<double> numbers;
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos >= text.size())
            break;
        std::size_t end = pos;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        double value = 0;
        if (!TryParseFloat(text.substr(pos, end - pos), value) || !std::isfinite(value))
            value = 0;
        numbers.push_back(value);
        // One comma (with blanks around it) ends a number.
        pos = end;
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t'))
            ++pos;
        if (pos < text.size() && text[pos] == ',')
            ++pos;
    }
    return numbers;
}

// ---- the converter ------------------------------------------------------------------------

enum class TPen
{
    Neither,
    Up,
    Down
};

class THpglWriter
{
public:
    THpglWriter(const THPGLSet& set, std::vector<std::string>& out)
        : Set(set), Out(out), Scale(HpglUnitMm[set.ScaleIndex]), Depth(set.Plane == 0       ? "Z"
                                                                           : set.Plane == 1 ? "Y"
                                                                                            : "X"),
          AxisA(set.Plane == 2 ? "Y" : "X"), AxisB(set.Plane == 0 ? "Y" : "Z"),
          Laser(set.UseSpindle == 1 && set.OffWhenIdle == 1)
    {}

    void Start()
    {
        Out.push_back("G00F" + std::to_string(Set.TravelFeed));
        Out.push_back("G01F" + std::to_string(Set.WorkFeed));
        if (Set.UseSpindle == 1 && Set.OffWhenIdle == 0)
            SpindleOn();
    }

    void Pass(const std::vector<std::string>& drawing, double depth)
    {
        PassDepth = depth;
        if (Pen != TPen::Up)
            Raise();
        for (const std::string& line : drawing)
            Line(line);
    }

    void Finish()
    {
        if (Set.UseSpindle == 1 && Set.ReturnToStart == 0 && SpindleIsOn)
            SpindleOff();
        if (Set.ReturnToStart == 1) {
            if (Pen != TPen::Up)
                Raise();
            if (Set.UseSpindle == 1 && SpindleIsOn)
                SpindleOff();
            Out.push_back("G00" + AxisA + "0" + AxisB + "0");
        }
    }

private:
    void Line(std::string_view rest)
    {
        while (!rest.empty()) {
            std::string_view instruction = rest;
            const std::size_t end = rest.find(';');
            if (end != std::string_view::npos) {
                instruction = rest.substr(0, end);
                rest.remove_prefix(end + 1);
            } else {
                rest = {};
            }
            // Blanks and line breaks may stand between instructions.
            while (!instruction.empty() && (instruction.front() == ' ' || instruction.front() == '\t'))
                instruction.remove_prefix(1);
            if (instruction.size() < 2)
                continue;
            const char mnemonic[2] = {char(std::toupper(static_cast<unsigned char>(instruction[0]))),
                                      char(std::toupper(static_cast<unsigned char>(instruction[1])))};
            int action = 0;
            if (mnemonic[0] == 'P' && mnemonic[1] == 'U')
                action = 1;
            else if (mnemonic[0] == 'P' && mnemonic[1] == 'D')
                action = 2;
            else if (mnemonic[0] == 'P' && mnemonic[1] == 'A')
                action = 3;
            if (action == 0)
                continue;
            const std::vector<double> numbers = ParameterNumbers(instruction.substr(2));
            std::size_t index = 0;
            for (; index + 1 < numbers.size(); index += 2)
                Act(action, true, numbers[index], numbers[index + 1]);
            if (numbers.empty() || index < numbers.size())
                Act(action, false, 0, 0);
        }
    }

    void Act(int action, bool withPair, double x, double y)
    {
        switch (action) {
        case 1:  // PU
            if (Laser && SpindleIsOn)
                SpindleOff();
            if (Pen != TPen::Up)
                Raise();
            Pen = TPen::Up;
            if (withPair)
                Out.push_back("G00" + Coordinates(x, y));
            break;
        case 2: {  // PD
            if (Laser && !SpindleIsOn)
                SpindleOn();
            const bool wasDown = Pen == TPen::Down;
            if (!wasDown)
                Out.push_back("G01" + Depth + FormatFloat(PassDepth));
            if (withPair)
                Out.push_back(wasDown ? Coordinates(x, y) : "G01" + Coordinates(x, y));
            Pen = TPen::Down;
            break;
        }
        case 3:  // PA: a move at the pen's present height
            if (withPair)
                Out.push_back(Pen == TPen::Up ? "G00" + Coordinates(x, y) : Coordinates(x, y));
            break;
        }
    }

    std::string Coordinates(double x, double y) const
    {
        return AxisA + FormatFloat(x * Scale) + AxisB + FormatFloat(y * Scale);
    }

    void Raise()
    {
        Out.push_back("G00" + Depth + FormatFloat(Set.PenUpHeight));
        Pen = TPen::Up;
    }

    void SpindleOn()
    {
        Out.push_back(std::string(Set.CounterClockwise == 1 ? "M04" : "M03") + "S" + std::to_string(Set.SpindleSpeed));
        if (Set.Cooling == 1)
            Out.push_back("M08");
        SpindleIsOn = true;
        if (Set.AdditionalCooling == 1)
            Out.push_back("M07");
    }

    void SpindleOff()
    {
        Out.push_back("M05");
        if (Set.Cooling == 1 || Set.AdditionalCooling == 1)
            Out.push_back("M09");
        SpindleIsOn = false;
    }

    const THPGLSet& Set;
    std::vector<std::string>& Out;
    const double Scale;
    const std::string Depth, AxisA, AxisB;
    const bool Laser;
    TPen Pen = TPen::Neither;
    bool SpindleIsOn = false;
    double PassDepth = 0;
};

// Passes after the first: 0 unless step by step applies.
int64_t ExtraPasses(const THPGLSet& set)
{
    if (set.StepByStep != 1 || !(set.PenUpHeight >= set.FirstDepth && set.FirstDepth >= set.PenDownHeight))
        return 0;
    return int64_t(std::ceil((set.FirstDepth - set.PenDownHeight) / std::fabs(set.DepthStep)));
}

}  // namespace

void EncodeHpglSet(const THPGLSet& set, uint8_t (&bytes)[HpglSetBytes])
{
    std::memset(bytes, 0, sizeof bytes);
    auto put = [&bytes](std::size_t offset, auto value) {
        uint8_t raw[sizeof(value)];
        std::memcpy(raw, &value, sizeof(value));
        for (std::size_t i = 0; i < sizeof(value); ++i)
            bytes[offset + i] = raw[i];
    };
    static_assert(std::endian::native == std::endian::little, "records are stored little-endian");
    put(0, set.Plane);
    put(4, set.ScaleIndex);
    put(8, set.TravelFeed);
    put(12, set.WorkFeed);
    put(16, set.PenUpHeight);
    put(24, set.PenDownHeight);
    put(32, set.ReturnToStart);
    put(33, set.StepByStep);
    put(40, set.FirstDepth);
    put(48, set.DepthStep);
    put(56, set.LastStep);
    put(64, set.UseSpindle);
    put(65, set.OffWhenIdle);
    put(68, set.SpindleSpeed);
    put(72, set.CounterClockwise);
    put(76, set.Cooling);
    put(80, set.AdditionalCooling);
}

void DecodeHpglSet(std::span<const uint8_t> bytes, THPGLSet& set)
{
    if (bytes.size() > HpglSetBytes)
        bytes = bytes.first(HpglSetBytes);
    Get(bytes, 0, set.Plane);
    Get(bytes, 4, set.ScaleIndex);
    Get(bytes, 8, set.TravelFeed);
    Get(bytes, 12, set.WorkFeed);
    Get(bytes, 16, set.PenUpHeight);
    Get(bytes, 24, set.PenDownHeight);
    Get(bytes, 32, set.ReturnToStart);
    Get(bytes, 33, set.StepByStep);
    Get(bytes, 40, set.FirstDepth);
    Get(bytes, 48, set.DepthStep);
    Get(bytes, 56, set.LastStep);
    Get(bytes, 64, set.UseSpindle);
    Get(bytes, 65, set.OffWhenIdle);
    Get(bytes, 68, set.SpindleSpeed);
    Get(bytes, 72, set.CounterClockwise);
    Get(bytes, 76, set.Cooling);
    Get(bytes, 80, set.AdditionalCooling);
}

std::string CheckHpglSet(const THPGLSet& set)
{
    if (set.ScaleIndex != 0 && set.ScaleIndex != 1)
        return "Choose the scaling of the HPGL units.";
    if (set.Plane < 0 || set.Plane > 2)
        return "Choose the machining plane.";
    const double heights[] = {set.PenUpHeight, set.PenDownHeight, set.FirstDepth, set.DepthStep};
    for (double value : heights)
        if (!std::isfinite(value))
            return "The heights and depths must be numbers.";
    const bool passesApply =
        set.StepByStep == 1 && set.PenUpHeight >= set.FirstDepth && set.FirstDepth >= set.PenDownHeight;
    if (passesApply && !(set.DepthStep > 0))
        return "The depth step must be greater than 0 when cutting step by step.";
    if (passesApply && (set.FirstDepth - set.PenDownHeight) / set.DepthStep > double(MaxHpglPasses))
        return "The depth step is too small: more than " + std::to_string(MaxHpglPasses) + " passes would be needed.";
    return {};
}

bool ConvertHPGLLines(const std::vector<std::string>& drawing, const THPGLSet& set, std::vector<std::string>& target,
                      std::string& error)
{
    error = CheckHpglSet(set);
    if (!error.empty())
        return false;
    std::vector<std::string> out;
    THpglWriter writer(set, out);
    writer.Start();
    const int64_t passes = ExtraPasses(set);
    for (int64_t pass = 0; pass <= passes; ++pass) {
        const double depth = pass < passes ? set.FirstDepth - double(pass) * set.DepthStep : set.PenDownHeight;
        writer.Pass(drawing, depth);
    }
    writer.Finish();
    target.insert(target.end(), std::make_move_iterator(out.begin()), std::make_move_iterator(out.end()));
    return true;
}

bool ConvertHPGL(const std::string& fileName, const THPGLSet& set, std::vector<std::string>& target, std::string& error)
{
    std::vector<std::string> drawing;
    if (!ReadTextFileLines(fileName, drawing, error))
        return false;
    return ConvertHPGLLines(drawing, set, target, error);
}

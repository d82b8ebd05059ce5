#pragma once
// HPGL plotter drawings to G-code. The pen becomes the tool (or the laser):
// pen up is a raised tool and rapid moves, pen down a lowered tool and feed
// moves. One parameter set (THPGLSet) says the plane, the size of an HPGL
// unit, the feeds, the heights, the passes and what the spindle and coolant
// do.
//
// The drawing is read as a stream of instructions, as plotters read it: an
// instruction is a two-letter mnemonic and its parameters, and it ends at
// ";", at the next mnemonic or at the end of the text, so "PUPA0 0" and a PD
// list continued on the next line read as a plotter reads them. Each
// instruction takes what a plotter takes: a label's text (LB, up to its
// terminator) across any number of line ends, one character for DT (the
// terminator, with an optional mode) and SM (the symbol), PE's encoded
// characters up to ";", a comment's (CO) or a plot name's string between
// double quotes; the next instruction may follow at once ("DT$LBXY$PU...",
// "SM*PA..."). PU, PD, PA and PR are drawn (PR relative to the pen's
// position, until PA or IN makes the coordinates absolute again); every other
// instruction is passed over and counted, so the operator can be told what
// the drawing lost (labels, and the symbols of symbol mode, are not cut). A
// drawing whose pen instructions hold something that is no list of
// coordinate pairs, or that holds no pen instruction at all, is refused:
// nothing is converted rather than a part of it.
//
// The parameter set is stored in "hpglsetts.bin" as an 88-byte packed
// little-endian record (tools/HpglTemplates.h); EncodeHpglSet and
// DecodeHpglSet are the one place of its layout.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "tools/ConvertLimits.h"

struct THPGLSet
{
    int32_t Plane = 0;  // 0 XY, 1 XZ, 2 YZ
    int32_t ScaleIndex = 0;  // 0: 1 unit = 0.025 mm, 1: 0.0254 mm
    int32_t TravelFeed = 300;  // mm/min, F of rapid moves
    int32_t WorkFeed = 300;  // mm/min, F of feed moves
    double PenUpHeight = 3.0;  // mm on the depth axis, "Tool lifting"
    double PenDownHeight = -0.03;  // mm while cutting, "Lower tool"; the final depth
    uint8_t ReturnToStart = 1;  // end with a move to the origin
    uint8_t StepByStep = 0;  // several passes of growing depth
    double FirstDepth = 0.5;  // depth of the first pass, "Begin with"
    double DepthStep = 0.5;  // depth added per pass, "Step"
    double LastStep = 0.0;  // "Last step": kept and stored, not used
    uint8_t UseSpindle = 1;  // switch the spindle on and off
    uint8_t OffWhenIdle = 0;  // laser mode: on only while the pen is down
    int32_t SpindleSpeed = 1500;  // S word
    uint8_t CounterClockwise = 1;  // M04, else M03
    uint8_t Cooling = 0;  // M08
    uint8_t AdditionalCooling = 0;  // M07

    bool operator==(const THPGLSet&) const = default;
};

constexpr std::size_t HpglSetBytes = 88;
// Older files hold only the first 64 bytes (up to and including the last step).
constexpr std::size_t HpglOldSetBytes = 64;
// HPGL units in mm by scale index.
constexpr double HpglUnitMm[2] = {0.025, 0.0254};
// More passes than this are refused (a tiny depth step would multiply the
// drawing without end): a 0.01 mm step over 10 mm of depth.
constexpr int64_t MaxHpglPasses = 1000;
// The plotter's coordinate range in HPGL units; a drawing that leaves it is refused.
constexpr double HpglMinCoordinate = -1073741824.0, HpglMaxCoordinate = 1073741823.0;

// The record's bytes (padding written as zeros).
void EncodeHpglSet(const THPGLSet& set, uint8_t (&bytes)[HpglSetBytes]);
// Reads up to 88 bytes over set; fields not wholly present keep their values.
void DecodeHpglSet(std::span<const uint8_t> bytes, THPGLSet& set);

// Checks a set before converting: an empty text when it can be used, else the
// message for the operator (scale, plane, depth step, pass count).
std::string CheckHpglSet(const THPGLSet& set);

using THpglOptions = TConvertOptions;

// What a conversion passed over.
struct THpglReport
{
    // Mnemonic -> how often the drawing holds it (once per drawing, not per pass).
    std::map<std::string, int64_t> NotConverted;
    // Pages that are cut: 1, or more when the drawing goes on cutting after
    // a new page (PG), which is then cut on top of the page before.
    int64_t Pages = 1;
    // The line of a label (LB) that has no terminator, so that the rest of
    // the drawing is its text, as a plotter reads it; 0 when none.
    int64_t UnendedLabelLine = 0;
    // The line of a string in double quotes (a comment, CO) that has no
    // closing quote, so that the rest of the drawing is its text; 0 when none.
    int64_t UnendedQuoteLine = 0;
    // Points moved to in symbol mode (SM with a symbol), where a plotter
    // draws the symbol; the moves are cut, the symbols are not.
    int64_t SymbolPoints = 0;
    bool Cancelled = false;  // the progress callback asked to stop
};

// What the operator is told of the report, empty when every instruction
// was converted: "Not converted: CI x12, LB x3, SC x1 (...)", the symbols of
// symbol mode, the pages cut on top of each other, a label without its
// terminator, a comment without its closing quote.
std::string NotConvertedText(const THpglReport& report);

// Converts the lines of a drawing with the set and appends the G-code lines
// to target. False, with the message in error and nothing appended, when the
// set cannot be used, the drawing holds no pen instruction ("no drawing", or
// that its labels are not converted when it holds labels alone),
// a pen instruction holds what is no list of coordinate pairs or a
// coordinate outside the plotter's range (each named with its line), the
// program would pass options.MaxProgramBytes or the conversion was cancelled.
bool ConvertHPGLLines(const std::vector<std::string>& drawing, const THPGLSet& set, std::vector<std::string>& target,
                      std::string& error, const THpglOptions& options = {}, THpglReport* report = nullptr);

// Reads the file with the program-file reader (platform/TextFile.h: the
// encodings, the refusal of files that are not text, the memory bound) and
// converts it. False, with the message in error and nothing appended, when
// the file cannot be read or is refused, or the conversion fails as above.
bool ConvertHPGL(const std::string& fileName, const THPGLSet& set, std::vector<std::string>& target, std::string& error,
                 const THpglOptions& options = {}, THpglReport* report = nullptr);

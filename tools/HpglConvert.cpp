// HPGL to G-code, drawn instruction by instruction.
//
// The drawing's text is one stream of instructions; an instruction is a
// two-letter mnemonic, upper-cased, and its parameters, which end at ";", at
// the next mnemonic or at the text's end (a list goes on across line ends).
// A label's parameters are its text, up to its terminator (ETX, or the one
// DT names), whatever line ends it holds; DT and SM take one character, PE
// its encoded characters up to ";", CO a string in double quotes: what a
// plotter takes, so that the next instruction is read where a plotter reads
// it. Numbers are separated by commas,
// blanks or a sign and taken two by two as (x, y) pairs in HPGL units; after
// PR they are relative to the pen's position, after PA, IN or DF absolute.
// Each pair performs the mnemonic's action once; an instruction without
// numbers performs it once without moving. Parameters of a pen instruction
// that are not such pairs (an exponent, a stray letter, a lone last number)
// refuse the whole conversion with the instruction's line: the G-code never
// lowers the tool for a move it then leaves out. Coordinates are written as
// A x*s B y*s, with the axis letters of the plane and s the size of one unit
// in mm.
//
// The whole drawing is walked once per pass: with "step by step" the first
// pass cuts at the first depth, each further one a depth step deeper, the last
// at the pen-down height.

#include "tools/HpglConvert.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

#include "platform/NumText.h"
#include "platform/ProgramMemory.h"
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

// ---- the instruction stream ----------------------------------------------------------

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

constexpr char Escape = 0x1B;
constexpr char EndOfText = 0x03;  // ends a label unless the drawing names another terminator
constexpr std::string_view DrawingTextControls = "\x03\x1B";

struct THpglInstruction
{
    char Mnemonic[3] = {};  // upper-cased, NUL-ended
    std::string_view Parameters;
    int64_t Line = 1;  // of the mnemonic, counted from 1
};

// Cuts the text of a drawing into instructions. Between instructions
// blanks, line ends, ";" and anything that is not a letter are passed over;
// the printer-language envelope (escape sequences) is passed over too.
class THpglReader
{
public:
    explicit THpglReader(std::string_view text) : Text(text) {}

    bool Next(THpglInstruction& out)
    {
        while (Pos < Text.size()) {
            const char c = Text[Pos];
            if (c == Escape) {
                SkipEscape();
                continue;
            }
            if (!StartsMnemonic()) {
                Step();
                continue;
            }
            out.Mnemonic[0] = Upper(c);
            out.Mnemonic[1] = Upper(Text[Pos + 1]);
            out.Line = Line;
            Pos += 2;
            out.Parameters = Parameters(out.Mnemonic);
            // IN and DF set the plotter's defaults, the label terminator among them.
            const std::string_view name(out.Mnemonic, 2);
            if (name == "IN" || name == "DF")
                LabelEnd = EndOfText;
            return true;
        }
        return false;
    }

    std::size_t Offset() const { return Pos; }
    // The line of the first label that ran to the end of the drawing, 0 when none did.
    int64_t UnendedLabelLine() const { return FUnendedLabelLine; }
    // The line of the first string in double quotes that ran to the end, 0 when none did.
    int64_t UnendedQuoteLine() const { return FUnendedQuoteLine; }

private:
    void Step()
    {
        if (Text[Pos] == '\n')
            ++Line;
        ++Pos;
    }

    // Two letters begin an instruction; a single one does not.
    bool StartsMnemonic() const { return Pos + 1 < Text.size() && IsLetter(Text[Pos]) && IsLetter(Text[Pos + 1]); }

    // Up to (not including) the first position where stop() holds, or the text's end.
    std::string_view Until(auto stop)
    {
        const std::size_t from = Pos;
        while (Pos < Text.size() && !stop())
            Step();
        return Text.substr(from, Pos - from);
    }

    std::string_view Parameters(const char* mnemonic)
    {
        const std::string_view name(mnemonic, 2);
        // Texts: a label is text up to its terminator, across any number of
        // line ends, as a plotter reads it; without a terminator the rest of
        // the drawing is its text.
        if (name == "LB" || name == "WD" || name == "BL") {
            const int64_t line = Line;
            const std::string_view text = Until([this] { return Text[Pos] == LabelEnd; });
            if (Pos < Text.size())
                ++Pos;
            else if (FUnendedLabelLine == 0)
                FUnendedLabelLine = line;
            return text;
        }
        // DT t[,mode]: the one character after the mnemonic is the label
        // terminator, whatever it is ("DT$LB..." names "$" and goes straight
        // on with LB); a ";", a line end, an escape, NUL or nothing at all
        // gives back ETX. The mode (0 or 1: whether the terminator is drawn)
        // and a ";" may follow.
        if (name == "DT") {
            const std::size_t from = Pos;
            if (Pos < Text.size() && !EndsCharacterParameter(Text[Pos])) {
                LabelEnd = Text[Pos];
                ++Pos;
                SkipMode();
            } else {
                LabelEnd = EndOfText;
            }
            SkipSemicolon();
            return Text.substr(from, Pos - from);
        }
        // SM c: the one character after the mnemonic is the symbol drawn at
        // every point from now on ("SM*PA..." names "*"); a ";", a blank, a
        // line end or nothing turns symbol mode off.
        if (name == "SM") {
            std::string_view symbol;
            if (Pos < Text.size() && !EndsCharacterParameter(Text[Pos]) && !IsBlank(Text[Pos])) {
                symbol = Text.substr(Pos, 1);
                ++Pos;
            }
            SkipSemicolon();
            return symbol;
        }
        // PE: encoded coordinates, in characters that include letters and
        // line ends, up to ";" (or an escape sequence).
        if (name == "PE") {
            const std::string_view text = Until([this] { return Text[Pos] == ';' || Text[Pos] == Escape; });
            SkipSemicolon();
            return text;
        }
        // CO "text": a comment, its text between double quotes, which may
        // hold ";", letters and line ends.
        if (name == "CO") {
            Until([this] { return !IsBlank(Text[Pos]); });
            std::string_view text;
            if (Pos < Text.size() && Text[Pos] == '"')
                text = QuotedString();
            SkipSemicolon();
            return text;
        }
        // Numbers: up to ";", the next mnemonic or an escape sequence; line ends
        // inside them are passed over, so a list continues on the next line. A
        // lone letter begins no instruction: it stays among the numbers, whose
        // reader refuses it. A string in double quotes (the name BP gives the
        // plot) is passed over whole, whatever it holds.
        const std::size_t from = Pos;
        while (Pos < Text.size() && Text[Pos] != ';' && Text[Pos] != Escape && !StartsMnemonic()) {
            if (Text[Pos] == '"')
                QuotedString();
            else
                Step();
        }
        const std::string_view text = Text.substr(from, Pos - from);
        SkipSemicolon();
        return text;
    }

    // What may not be a DT terminator or an SM symbol: it ends the
    // instruction, which then has no character.
    static bool EndsCharacterParameter(char c) { return c == ';' || c == '\n' || c == Escape || c == '\0'; }

    void SkipSemicolon()
    {
        if (Pos < Text.size() && Text[Pos] == ';')
            ++Pos;
    }

    // ",0" or ",1" (blanks allowed around the comma) after DT's terminator.
    void SkipMode()
    {
        std::size_t at = Pos;
        while (at < Text.size() && (Text[at] == ' ' || Text[at] == '\t'))
            ++at;
        if (at >= Text.size() || Text[at] != ',')
            return;
        ++at;
        while (at < Text.size() && (Text[at] == ' ' || Text[at] == '\t'))
            ++at;
        if (at < Text.size() && (Text[at] == '0' || Text[at] == '1'))
            Pos = at + 1;
    }

    // At a double quote: the text up to the closing one (two quotes in a row
    // are one quote of the text), the quotes passed. Without its closing
    // quote the rest of the drawing is the string.
    std::string_view QuotedString()
    {
        const int64_t line = Line;
        ++Pos;
        const std::size_t from = Pos;
        for (;;) {
            Until([this] { return Text[Pos] == '"'; });
            if (Pos + 1 < Text.size() && Text[Pos + 1] == '"') {
                Pos += 2;
                continue;
            }
            break;
        }
        const std::string_view text = Text.substr(from, Pos - from);
        if (Pos < Text.size())
            ++Pos;
        else if (FUnendedQuoteLine == 0)
            FUnendedQuoteLine = line;
        return text;
    }

    // The printer-language envelope, as a printer reads it:
    //   ESC . x [numbers] [:]           a plotter's device control;
    //   ESC p [g] (value letter)...     a printer command: p one of ! to /,
    //                                   g a lower-case group, each value a
    //                                   signed number, each letter lower-case
    //                                   to go on or upper-case to end
    //                                   ("ESC&l1O", "ESC%0B", "ESC%-12345X");
    //   ESC x                           any other escape, one character.
    // After "ESC%-12345X" (the universal exit) come job-language lines
    // ("@PJL ENTER LANGUAGE=HPGL2"), each to its line end.
    void SkipEscape()
    {
        ++Pos;
        if (Pos >= Text.size())
            return;
        const char kind = Text[Pos];
        if (kind == '.') {
            Pos = std::min(Pos + 2, Text.size());
            Until([this] {
                const char c = Text[Pos];
                return !(IsDigit(c) || c == ';' || c == ',' || c == ' ');
            });
            if (Pos < Text.size() && Text[Pos] == ':')
                ++Pos;
        } else if (kind >= '!' && kind <= '/') {
            ++Pos;
            if (Pos < Text.size() && Text[Pos] >= '`' && Text[Pos] <= '~')
                ++Pos;
            const std::size_t valueFrom = Pos;
            for (;;) {
                const std::size_t from = Pos;
                Until([this] {
                    const char c = Text[Pos];
                    return !(IsDigit(c) || c == '-' || c == '+' || c == '.');
                });
                const std::string_view value = Text.substr(from, Pos - from);
                if (Pos >= Text.size())
                    break;
                const char letter = Text[Pos];
                if (letter >= '`' && letter <= '~') {
                    ++Pos;
                    continue;
                }
                if (letter >= '@' && letter <= '^') {
                    ++Pos;
                    if (kind == '%' && letter == 'X' && value == "-12345" && from == valueFrom)
                        SkipJobLanguage();
                }
                break;
            }
        } else {
            Step();
        }
    }

    // Job-language lines ("@PJL ..."), each to its line end, with the blanks
    // and line ends between them.
    void SkipJobLanguage()
    {
        for (;;) {
            Until([this] { return !IsBlank(Text[Pos]); });
            const std::string_view rest = Text.substr(Pos, 4);
            if (rest.size() < 4 || rest[0] != '@' || Upper(rest[1]) != 'P' || Upper(rest[2]) != 'J' ||
                Upper(rest[3]) != 'L')
                return;
            Until([this] { return Text[Pos] == '\n'; });
        }
    }

    std::string_view Text;
    std::size_t Pos = 0;
    int64_t Line = 1;
    char LabelEnd = EndOfText;
    int64_t FUnendedLabelLine = 0;
    int64_t FUnendedQuoteLine = 0;
};

enum class TNumberRead
{
    Number,
    End,
    Unreadable,  // something that is no number where a number or separator belongs
};

// The numbers of a pen instruction's parameters, one at a time. Numbers are
// separated by a comma, blanks and line ends, or a sign ("10-20" is 10 and
// -20); a number is an optional sign, digits and at most one point. Anything
// else (an exponent, a stray letter, two commas in a row) makes the
// parameters unreadable. Digits too many for a double give an infinite value,
// which the range check refuses.
class TNumberReader
{
public:
    explicit TNumberReader(std::string_view text) : Text(text) {}

    TNumberRead Next(double& number)
    {
        SkipBlanks();
        if (Pos < Text.size() && Text[Pos] == ',') {
            if (!AfterNumber)
                return TNumberRead::Unreadable;  // a list that begins with a comma, or two in a row
            ++Pos;
            AfterNumber = false;
            SkipBlanks();
        }
        if (Pos >= Text.size())
            return TNumberRead::End;  // a comma may end the list
        const bool negative = Text[Pos] == '-';
        if (Text[Pos] == '-' || Text[Pos] == '+')
            ++Pos;
        const std::size_t from = Pos;
        bool point = false, digits = false;
        while (Pos < Text.size() && (IsDigit(Text[Pos]) || (Text[Pos] == '.' && !point))) {
            point = point || Text[Pos] == '.';
            digits = digits || IsDigit(Text[Pos]);
            ++Pos;
        }
        if (!digits)
            return TNumberRead::Unreadable;
        if (Pos < Text.size() && !(IsBlank(Text[Pos]) || Text[Pos] == ',' || Text[Pos] == '-' || Text[Pos] == '+'))
            return TNumberRead::Unreadable;
        double value = 0;
        const auto result = std::from_chars(Text.data() + from, Text.data() + Pos, value);
        if (result.ec == std::errc::result_out_of_range)
            value = std::numeric_limits<double>::infinity();
        number = negative ? -value : value;
        AfterNumber = true;
        return TNumberRead::Number;
    }

    std::size_t Position() const { return Pos; }

private:
    void SkipBlanks()
    {
        while (Pos < Text.size() && IsBlank(Text[Pos]))
            ++Pos;
    }

    std::string_view Text;
    std::size_t Pos = 0;
    bool AfterNumber = false;
};

// Instructions that change nothing of the cut path: taken without a word.
// DT (the label terminator) is followed by the reader; PG (a new page) is
// told when a page follows it (THpglReport::Pages).
bool IsQuietInstruction(std::string_view name)
{
    static constexpr std::string_view Quiet[] = {"IN", "DF", "SP", "VS", "PW", "WU", "NP", "PC",
                                                 "CO", "BP", "PG", "PS", "FS", "AS", "DT"};
    for (std::string_view quiet : Quiet)
        if (quiet == name)
            return true;
    return false;
}

// An instruction as the operator wrote it, for a message: blanks and line
// ends shown as one blank, control characters escaped, long ones cut.
std::string InstructionText(const THpglInstruction& instruction)
{
    constexpr std::size_t Longest = 40;
    std::string text(instruction.Mnemonic, 2);
    for (char c : instruction.Parameters) {
        if (text.size() >= Longest) {
            text += "...";
            break;
        }
        if (IsBlank(c)) {
            if (text.back() != ' ')
                text += ' ';
        } else {
            text += c;
        }
    }
    while (text.back() == ' ')
        text.pop_back();
    return EscapeControlChars(text);
}

// ---- the converter ------------------------------------------------------------------------

enum class TPen
{
    Neither,
    Up,
    Down
};

enum class TAction
{
    None,
    PenUp,
    PenDown,
    Absolute,
    Relative,
};

constexpr std::string_view TooLargeAdvice = "Use fewer passes, a larger step or a smaller drawing.";

class THpglWriter
{
public:
    THpglWriter(const THPGLSet& set, std::vector<std::string>& out, THpglReport& report, int64_t maxBytes)
        : Set(set), Out(out), Report(report), MaxBytes(maxBytes), Scale(HpglUnitMm[set.ScaleIndex]),
          Depth(set.Plane == 0       ? "Z"
                    : set.Plane == 1 ? "Y"
                                     : "X"),
          AxisA(set.Plane == 2 ? "Y" : "X"), AxisB(set.Plane == 0 ? "Y" : "Z"),
          Laser(set.UseSpindle == 1 && set.OffWhenIdle == 1)
    {}

    void Start()
    {
        Emit("G00F" + std::to_string(Set.TravelFeed));
        Emit("G01F" + std::to_string(Set.WorkFeed));
        if (Set.UseSpindle == 1 && Set.OffWhenIdle == 0)
            SpindleOn();
    }

    // Walks the whole drawing once at the pass's depth. False with the message
    // in error when the drawing leaves the plotter's range, a pen instruction
    // cannot be read, the output passes the bound or progress asks to stop
    // (then report.Cancelled is set).
    bool Pass(std::string_view drawing, double depth, bool first, const std::function<bool(std::size_t)>& progress,
              std::string& error)
    {
        PassDepth = depth;
        RelativeMode = false;
        SymbolMode = false;
        X = Y = 0;
        Page = 0;
        if (Pen != TPen::Up)
            Raise();
        THpglReader reader(drawing);
        THpglInstruction instruction;
        First = first;
        // Every instruction and every pair is a step; every 65536 steps the
        // progress is told (a single instruction may hold millions of pairs).
        Drawing = drawing.data();
        Step = [&progress, this, &error, count = std::size_t(0)](std::size_t offset) mutable {
            if (++count % 65536 != 0 || !progress || progress(offset))
                return true;
            Report.Cancelled = true;
            error = ConversionCancelledText;
            return false;
        };
        while (reader.Next(instruction)) {
            const std::string_view name(instruction.Mnemonic, 2);
            const TAction action = ActionOf(name);
            if (action == TAction::None) {
                if (name == "IN" || name == "DF") {
                    RelativeMode = false;
                    SymbolMode = false;
                } else if (name == "SM") {
                    // A symbol turns symbol mode on (counted, as its symbols
                    // are not cut); "SM;" turns it off, which loses nothing.
                    SymbolMode = !instruction.Parameters.empty();
                    if (first && SymbolMode)
                        ++Report.NotConverted["SM"];
                } else if (name == "PG")
                    ++Page;
                else if (first && !IsQuietInstruction(name))
                    ++Report.NotConverted[std::string(name)];
            } else if (!Perform(action, name, instruction, error)) {
                return false;
            }
            if (!Step(reader.Offset()))
                return false;
        }
        if (first) {
            Report.UnendedLabelLine = reader.UnendedLabelLine();
            Report.UnendedQuoteLine = reader.UnendedQuoteLine();
        }
        return true;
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
            Emit("G00" + AxisA + "0" + AxisB + "0");
        }
    }

    // The pen instructions drawn so far (PU, PD, PA, PR).
    int64_t PenInstructions() const { return FPenInstructions; }
    // What the lines made so far take once loaded.
    const TProgramMemoryCount& Size() const { return FSize; }
    bool WithinBound(std::string& error) const
    {
        if (FSize.Bytes() <= MaxBytes)
            return true;
        error = TooLargeProgramText(MaxBytes, TooLargeAdvice);
        return false;
    }

private:
    static TAction ActionOf(std::string_view name)
    {
        if (name == "PU")
            return TAction::PenUp;
        if (name == "PD")
            return TAction::PenDown;
        if (name == "PA")
            return TAction::Absolute;
        if (name == "PR")
            return TAction::Relative;
        return TAction::None;
    }

    bool Perform(TAction action, std::string_view name, const THpglInstruction& instruction, std::string& error)
    {
        ++FPenInstructions;
        if (action == TAction::Absolute)
            RelativeMode = false;
        else if (action == TAction::Relative)
            RelativeMode = true;
        TNumberReader numbers(instruction.Parameters);
        double x = 0, y = 0;
        std::size_t pairs = 0;
        for (;;) {
            TNumberRead read = numbers.Next(x);
            if (read == TNumberRead::End)
                break;
            if (read == TNumberRead::Number) {
                read = numbers.Next(y);
                if (read == TNumberRead::End) {
                    // Coordinates come in pairs: a last lone number would leave
                    // the pen lowered or raised where the drawing does not say.
                    error = "Line " + std::to_string(instruction.Line) + ": " + InstructionText(instruction) +
                        " cannot be read: its last number has no partner (coordinates come in pairs); nothing was "
                        "converted.";
                    return false;
                }
            }
            if (read == TNumberRead::Unreadable) {
                error = "Line " + std::to_string(instruction.Line) + ": " + InstructionText(instruction) +
                    " cannot be read: its parameters are not a list of numbers; nothing was converted.";
                return false;
            }
            ++pairs;
            if (RelativeMode) {
                x += X;
                y += Y;
            }
            for (double value : {x, y}) {
                if (!(value >= HpglMinCoordinate && value <= HpglMaxCoordinate)) {
                    error = "Line " + std::to_string(instruction.Line) + ": " + std::string(name) + " leads to " +
                        FormatFloat(value) + ", outside the plotter's range (" + FormatFloat(HpglMinCoordinate) +
                        " to " + FormatFloat(HpglMaxCoordinate) + " units); nothing was converted.";
                    return false;
                }
            }
            X = x;
            Y = y;
            if (SymbolMode && First)
                ++Report.SymbolPoints;
            Act(action, true, x, y);
            if (!WithinBound(error))
                return false;
            if (!Step(std::size_t(instruction.Parameters.data() - Drawing) + numbers.Position()))
                return false;
        }
        // No pair at all: the action once without moving.
        if (pairs == 0)
            Act(action, false, 0, 0);
        return WithinBound(error);
    }

    void Act(TAction action, bool withPair, double x, double y)
    {
        switch (action) {
        case TAction::PenUp:
            if (Laser && SpindleIsOn)
                SpindleOff();
            if (Pen != TPen::Up)
                Raise();
            Pen = TPen::Up;
            if (withPair)
                Emit("G00" + Coordinates(x, y));
            break;
        case TAction::PenDown: {
            if (Laser && !SpindleIsOn)
                SpindleOn();
            const bool wasDown = Pen == TPen::Down;
            if (!wasDown)
                Emit("G01" + Depth + FormatFloat(PassDepth));
            if (withPair)
                Emit(wasDown ? Coordinates(x, y) : "G01" + Coordinates(x, y));
            Pen = TPen::Down;
            NoteCut();
            break;
        }
        case TAction::Absolute:
        case TAction::Relative:  // a move at the pen's present height
            if (withPair) {
                Emit(Pen == TPen::Up ? "G00" + Coordinates(x, y) : Coordinates(x, y));
                if (Pen == TPen::Down)
                    NoteCut();
            }
            break;
        case TAction::None: break;
        }
    }

    // The pen cuts on the present page: a page after a PG that is cut too is
    // cut on top of the pages before it.
    void NoteCut()
    {
        if (First && Page != LastCutPage) {
            LastCutPage = Page;
            Report.Pages = ++CutPages;
        }
    }

    std::string Coordinates(double x, double y) const
    {
        return AxisA + FormatFloat(x * Scale) + AxisB + FormatFloat(y * Scale);
    }

    void Emit(std::string line)
    {
        FSize.AddLine(line.size());
        Out.push_back(std::move(line));
    }

    void Raise()
    {
        Emit("G00" + Depth + FormatFloat(Set.PenUpHeight));
        Pen = TPen::Up;
    }

    void SpindleOn()
    {
        Emit(std::string(Set.CounterClockwise == 1 ? "M04" : "M03") + "S" + std::to_string(Set.SpindleSpeed));
        if (Set.Cooling == 1)
            Emit("M08");
        SpindleIsOn = true;
        if (Set.AdditionalCooling == 1)
            Emit("M07");
    }

    void SpindleOff()
    {
        Emit("M05");
        if (Set.Cooling == 1 || Set.AdditionalCooling == 1)
            Emit("M09");
        SpindleIsOn = false;
    }

    const THPGLSet& Set;
    std::vector<std::string>& Out;
    THpglReport& Report;
    const int64_t MaxBytes;
    const double Scale;
    const std::string Depth, AxisA, AxisB;
    const bool Laser;
    TPen Pen = TPen::Neither;
    bool SpindleIsOn = false;
    double PassDepth = 0;
    bool RelativeMode = false;
    bool SymbolMode = false;  // SM named a symbol: each point would be marked with it
    double X = 0, Y = 0;  // the pen's position in units, for relative moves
    bool First = true;  // the first pass, which fills the report
    int64_t Page = 0;  // PG instructions read in this pass
    int64_t LastCutPage = -1;  // the last page the pen cut on
    int64_t CutPages = 0;
    int64_t FPenInstructions = 0;
    TProgramMemoryCount FSize;
    // Counts a step at an offset of the drawing; false when the conversion is to stop.
    std::function<bool(std::size_t)> Step;
    const char* Drawing = nullptr;  // the text walked, for offsets
};

// Passes after the first: 0 unless step by step applies.
int64_t ExtraPasses(const THPGLSet& set)
{
    if (set.StepByStep != 1 || !(set.PenUpHeight >= set.FirstDepth && set.FirstDepth >= set.PenDownHeight))
        return 0;
    return int64_t(std::ceil((set.FirstDepth - set.PenDownHeight) / std::fabs(set.DepthStep)));
}

bool ConvertDrawing(std::string_view drawing, const THPGLSet& set, std::vector<std::string>& target, std::string& error,
                    const THpglOptions& options, THpglReport* report)
{
    THpglReport own;
    THpglReport& result = report != nullptr ? *report : own;
    result = THpglReport{};
    error = CheckHpglSet(set);
    if (!error.empty())
        return false;
    const int64_t passes = ExtraPasses(set);
    std::vector<std::string> out;
    THpglWriter writer(set, out, result, options.MaxProgramBytes);
    writer.Start();
    const TProgramMemoryCount start = writer.Size();
    const double size = double(std::max<std::size_t>(drawing.size(), 1));
    for (int64_t pass = 0; pass <= passes; ++pass) {
        const double depth = pass < passes ? set.FirstDepth - double(pass) * set.DepthStep : set.PenDownHeight;
        const auto progress = [&](std::size_t offset) {
            return options.Progress(std::min(1.0, (double(pass) + double(offset) / size) / double(passes + 1)));
        };
        if (!writer.Pass(drawing, depth, pass == 0,
                         options.Progress ? std::function<bool(std::size_t)>(progress) : nullptr, error))
            return false;
        if (pass == 0 && writer.PenInstructions() == 0) {
            const auto labels = result.NotConverted.find("LB");
            error = labels != result.NotConverted.end()
                ? "The drawing holds labels alone (LB x" + std::to_string(labels->second) +
                    "), and labels are not converted: it has no pen instruction (PU, PD, PA or PR) to cut; nothing "
                    "was converted."
                : "The file holds no drawing: it has no pen instruction (PU, PD, PA or PR); nothing was converted.";
            return false;
        }
        // Every further pass gives at least the first one's lines less its
        // raise (their text may be shorter: another depth): refuse now rather
        // than after filling the memory.
        if (pass == 0 && passes > 0) {
            const TProgramMemoryCount& now = writer.Size();
            const int64_t perPass = ProgramMemoryBytes(now.Lines() - start.Lines() - 1, 0);
            if (perPass > 0 && now.Bytes() + perPass * passes > options.MaxProgramBytes) {
                error = TooLargeProgramText(options.MaxProgramBytes, TooLargeAdvice);
                return false;
            }
        }
        if (options.Progress && !options.Progress(double(pass + 1) / double(passes + 1))) {
            result.Cancelled = true;
            error = ConversionCancelledText;
            return false;
        }
    }
    writer.Finish();
    if (!writer.WithinBound(error))
        return false;
    AppendLines(target, std::move(out));
    return true;
}

std::string JoinLines(const std::vector<std::string>& lines)
{
    std::size_t total = 0;
    for (const std::string& line : lines)
        total += line.size() + 1;
    std::string text;
    text.reserve(total);
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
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

std::string NotConvertedText(const THpglReport& report)
{
    std::string text;
    auto sentence = [&text](const std::string& next) {
        if (!text.empty())
            text += text.back() == '.' ? " " : ". ";
        text += next;
    };
    if (!report.NotConverted.empty()) {
        std::string names;
        for (const auto& [name, count] : report.NotConverted)
            names += (names.empty() ? "" : ", ") + name + " x" + std::to_string(count);
        sentence("Not converted: " + names + " (the drawing may be incomplete or scaled differently)");
    }
    if (report.SymbolPoints > 0)
        sentence("Symbol mode (SM) marks " + std::to_string(report.SymbolPoints) +
                 (report.SymbolPoints == 1 ? " point" : " points") +
                 " with a symbol: the moves are cut, the symbols are not.");
    if (report.Pages > 1)
        sentence("The drawing holds " + std::to_string(report.Pages) +
                 " pages (PG, new page): they are cut on top of each other.");
    if (report.UnendedLabelLine > 0)
        sentence("The label (LB) of line " + std::to_string(report.UnendedLabelLine) +
                 " has no terminator: the rest of the drawing is its text, as a plotter reads it, and was not "
                 "converted.");
    if (report.UnendedQuoteLine > 0)
        sentence("The text in double quotes of line " + std::to_string(report.UnendedQuoteLine) +
                 " has no closing quote: the rest of the drawing is its text, as a plotter reads it, and was not "
                 "converted.");
    return text;
}

bool ConvertHPGLLines(const std::vector<std::string>& drawing, const THPGLSet& set, std::vector<std::string>& target,
                      std::string& error, const THpglOptions& options, THpglReport* report)
{
    return ConvertDrawing(JoinLines(drawing), set, target, error, options, report);
}

bool ConvertHPGL(const std::string& fileName, const THPGLSet& set, std::vector<std::string>& target, std::string& error,
                 const THpglOptions& options, THpglReport* report)
{
    std::string text;
    {
        std::vector<std::string> drawing;
        // A drawing's labels end with ETX and its printer-language envelope
        // is escape sequences: both are text in a drawing, however dense.
        if (!ReadProgramFileLines(fileName, drawing, error, ProgramMemoryBudget(), "an HPGL drawing", {},
                                  DrawingTextControls))
            return false;
        text = JoinLines(drawing);
    }
    return ConvertDrawing(text, set, target, error, options, report);
}

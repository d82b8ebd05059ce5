// The line parser: one source line becomes one block, or a short chain of
// blocks when the line holds a second G or M word.
//
// A line is read letter by letter. The letters g f m s p x y z a b c i j k r q
// t h start a word; every other character (digits, sign, point, comma,
// blanks, letters such as n, o, e) joins the word before it, so "G1N10X5"
// gives the G word the text "1n10", which is no number. '%' and ';' start a
// comment that runs to the end of the line, '(' one that runs to ')'.
// Nothing is rejected: a word that is not a number takes its default.
//
// Words are converted as they are read, with the modal state left by the
// words and lines before them: inch input, incremental mode, G10 offsets,
// scaling, the arc-centre mode. Each finished block goes through ApplyModal.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "platform/MessageLog.h"
#include "platform/NumText.h"

namespace {
constexpr double MmPerInch = 25.4;

// Longest word text converted without a heap copy (',' must become '.').
constexpr std::size_t NumberBufferSize = 64;

// The digit position that a G word's point takes in the encoded code:
// integer part x 10^(EncodedPointPosition - p), p the point's 1-based position.
constexpr int EncodedPointPosition = 5;
// Bounds that keep the encoding's arithmetic inside 64 bits.
constexpr long long EncodedPartLimit = 1000000000LL;

constexpr std::string_view ProbeFileFormatDirective = "probefileformat";
constexpr std::string_view ProbeFileDirective = "probefile";

bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }

std::string_view TrimText(std::string_view text)
{
    while (!text.empty() && IsBlankOrControl(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(text.back()))
        text.remove_suffix(1);
    return text;
}

char ToLowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// What a character of a line is to the word walk: a word letter (its lower
// case), the start of a comment to the end of the line or in brackets, or
// part of the current word's text.
constexpr uint8_t ccText = 0;
constexpr uint8_t ccLineComment = 1;
constexpr uint8_t ccBracketComment = 2;
constexpr std::string_view WordLetters = "gfmspxyzabcijkrqth";

constexpr std::array<uint8_t, 256> MakeCharClasses()
{
    std::array<uint8_t, 256> classes{};
    for (char letter : WordLetters) {
        classes[static_cast<unsigned char>(letter)] = static_cast<uint8_t>(letter);
        classes[static_cast<unsigned char>(letter - 'a' + 'A')] = static_cast<uint8_t>(letter);
    }
    classes['%'] = ccLineComment;
    classes[';'] = ccLineComment;
    classes['('] = ccBracketComment;
    return classes;
}

constexpr std::array<uint8_t, 256> CharClasses = MakeCharClasses();

int AxisOfLetter(char letter)
{
    switch (letter) {
    case 'x': return axX;
    case 'y': return axY;
    case 'z': return axZ;
    case 'a': return axA;
    case 'b': return axB;
    case 'c': return axC;
    default: return -1;
    }
}

// The digits of a trimmed number word: a leading '+' dropped (from_chars
// takes only '-'). False when nothing that could be a number is left.
bool DropPlusSign(std::string_view& text)
{
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+'))
            return false;
    }
    return !text.empty();
}

// Trimmed text (ParseWord trims each word once) as a decimal integer with an
// optional sign.
bool ParseTrimmedInteger(std::string_view text, long long& value)
{
    if (!DropPlusSign(text))
        return false;
    long long parsed = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

// Whole text, blanks around it dropped, as a decimal integer with an optional sign.
bool ParseGCodeInteger(std::string_view text, long long& value) { return ParseTrimmedInteger(TrimText(text), value); }

// The form nearly every number of a program has: an optional '-', digits,
// and an optional point followed by more digits ("12.3456", "-0.5", "300"),
// 15 digits at most. The digits as an integer (below 10^15 < 2^53) and the
// power of ten are both exact doubles, so their one IEEE division is the
// correctly rounded value of the text: the same double from_chars gives.
// False, deciding nothing, for every other text.
bool ParseShortDecimal(const char* first, const char* last, double& value)
{
    constexpr std::ptrdiff_t MaxExactDigits = 15;
    static constexpr double PowersOfTen[MaxExactDigits + 1] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                               1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    const bool negative = first != last && *first == '-';
    const char* at = negative ? first + 1 : first;
    uint64_t digits = 0;  // may wrap for long texts, which are refused below
    const char* wholeStart = at;
    while (at != last && isDigit(*at))
        digits = digits * 10 + static_cast<uint64_t>(*at++ - '0');
    const std::ptrdiff_t wholeDigits = at - wholeStart;
    std::ptrdiff_t fractionDigits = 0;
    if (at != last && *at == '.') {
        const char* fractionStart = ++at;
        while (at != last && isDigit(*at))
            digits = digits * 10 + static_cast<uint64_t>(*at++ - '0');
        fractionDigits = at - fractionStart;
        if (fractionDigits == 0)
            return false;
    }
    if (at != last || wholeDigits == 0 || wholeDigits + fractionDigits > MaxExactDigits)
        return false;
    const double magnitude = static_cast<double>(digits) / PowersOfTen[fractionDigits];
    value = negative ? -magnitude : magnitude;
    return true;
}

bool ParseFloatText(const char* first, const char* last, double& value)
{
    if (ParseShortDecimal(first, last, value))
        return true;
    double parsed = 0;
    auto [end, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    if (error != std::errc() || end != last || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

// Trimmed text as a number (see ParseGCodeNumber).
bool ParseTrimmedNumber(std::string_view text, double& value)
{
    if (!DropPlusSign(text))
        return false;
    if (text.find(',') == std::string_view::npos)
        return ParseFloatText(text.data(), text.data() + text.size(), value);
    if (text.size() <= NumberBufferSize) {
        char buffer[NumberBufferSize];
        for (std::size_t i = 0; i < text.size(); ++i)
            buffer[i] = text[i] == ',' ? '.' : text[i];
        return ParseFloatText(buffer, buffer + text.size(), value);
    }
    std::string copy(text);
    for (char& c : copy)
        if (c == ',')
            c = '.';
    return ParseFloatText(copy.data(), copy.data() + copy.size(), value);
}

// A trimmed integer word (H, M, T) within the int16 field, else -1.
int16_t ParseInt16Word(std::string_view text)
{
    long long value = 0;
    if (!ParseTrimmedInteger(text, value) || value < INT16_MIN || value > INT16_MAX)
        return -1;
    return static_cast<int16_t>(value);
}

// EncodeGCode of a trimmed word.
int32_t EncodeTrimmedGCode(std::string_view text, int32_t codeWhenNoNumber)
{
    std::size_t point = text.find_first_of(".,");
    if (point == std::string_view::npos) {
        long long code = 0;
        if (!ParseTrimmedInteger(text, code))
            return codeWhenNoNumber;
        return SaturateToInt32(static_cast<int64_t>(std::clamp(code, -EncodedPartLimit, EncodedPartLimit)));
    }
    long long whole = -1;
    if (!ParseGCodeInteger(text.substr(0, point), whole))
        whole = -1;
    long long fraction = 0;
    if (!ParseGCodeInteger(text.substr(point + 1), fraction))
        fraction = 0;
    whole = std::clamp(whole, -EncodedPartLimit, EncodedPartLimit);
    fraction = std::clamp(fraction, -EncodedPartLimit, EncodedPartLimit);
    int exponent = EncodedPointPosition - static_cast<int>(std::min<std::size_t>(point + 1, 64));
    int64_t code = whole;
    for (int i = 0; i < exponent; ++i)
        code *= 10;
    for (int i = 0; i > exponent && code != 0; --i)
        code /= 10;
    return SaturateToInt32(static_cast<int64_t>(code + fraction));
}

double ScaleOfAxis(const TWorkingState& modal, int axis)
{
    switch (axis) {
    case axX: return modal.ScaleX;
    case axY: return modal.ScaleY;
    case axZ: return modal.ScaleZ;
    default: return modal.ScaleUniform;
    }
}

void SetScaleOfAxis(TWorkingState& modal, int axis, double value)
{
    switch (axis) {
    case axX: modal.ScaleX = value; break;
    case axY: modal.ScaleY = value; break;
    case axZ: modal.ScaleZ = value; break;
    default: break;
    }
}

double& OffsetWord(TGCodeBlock& block, int axis)
{
    switch (axis) {
    case axX: return block.Words().I;
    case axY: return block.Words().J;
    default: return block.Words().K;
    }
}

void ParseCoordinateWord(TGCodeProgram& program, int axis, double inMm, TGCodeBlock& block)
{
    if (program.Settings().Axes[static_cast<std::size_t>(axis)].Enabled == 0)
        return;
    TWorkingState& work = program.Work();
    block.Flags |= AxisWordFlag(axis);
    double base = 0.0;
    if (block.G == 10 || program.Modal.Incremental)
        base = block.Coord[axis];
    else if (work.OffsetsActive)
        base = work.Offsets[axis];
    double coordinate = inMm + base;
    if (block.G != 50 && work.ScalingActive)
        coordinate = work.ScaleCentre[axis] + (coordinate - work.ScaleCentre[axis]) * ScaleOfAxis(work, axis);
    block.Coord[axis] = coordinate;
    CopySlaveAxis(program.Settings(), axis, block);
}

// I, J, K: the offset from the start point to the arc centre, whatever the
// arc-centre mode; with G51 they are the scale factors of X, Y, Z.
void ParseCentreWord(TGCodeProgram& program, int axis, double value, double inMm, TGCodeBlock& block)
{
    TWorkingState& work = program.Work();
    if (axis == axX)
        block.Flags |= wfI;
    else if (axis == axY)
        block.Flags |= wfJ;
    else
        block.MoreFlags |= mfK;
    double base = 0.0;
    if (!program.Modal.ArcCentreIncremental) {
        base = work.CurrentBlock.Coord[axis];
        if (work.OffsetsActive)
            base -= work.Offsets[axis];
    }
    double offset = inMm - base;
    if (block.G == 51)
        SetScaleOfAxis(work, axis, value);
    else if (block.G != 50 && work.ScalingActive)
        offset *= ScaleOfAxis(work, axis);
    OffsetWord(block, axis) = offset;
}

// The text of the word being read. Usually a slice of the line; a comment
// in the middle of a word makes it a joined copy.
class TWordText
{
public:
    void Start(const char* at)
    {
        FStart = at;
        FLength = 0;
        FJoined = false;
    }
    // Appends the characters first..last of the line.
    void Append(const char* first, const char* last)
    {
        const std::size_t count = static_cast<std::size_t>(last - first);
        if (FJoined)
            FText.append(first, count);
        else if (FLength == 0) {
            FStart = first;
            FLength = count;
        } else if (FStart + FLength == first)
            FLength += count;
        else {
            FText.assign(FStart, FLength);
            FText.append(first, count);
            FJoined = true;
        }
    }
    std::string_view View() const { return FJoined ? std::string_view(FText) : std::string_view(FStart, FLength); }

private:
    const char* FStart = nullptr;
    std::size_t FLength = 0;
    bool FJoined = false;
    std::string FText;
};

// ---- what Load could not read ------------------------------------------------

// A G word whose text is no number: marked so that the parser can tell it
// from a code, then given the previous block's code.
constexpr int32_t UnreadGCode = INT32_MIN + 1;

void WarnLoad(TGCodeProgram& program, const std::string& what)
{
    TWorkingState& work = program.Work();
    if (work.SourceLineNumber <= 0)
        return;
    if (work.LastWarnedLine != work.SourceLineNumber) {
        work.LastWarnedLine = work.SourceLineNumber;
        ++work.WarnedLines;
    }
    if (work.WarnedLines > MaxLoadWarnings)
        return;
    AddLogMessage("Line " + std::to_string(work.SourceLineNumber) + ": " + what, lkError, false);
}

// The decimal exponent of a number's text in the form the parser reads
// (sign, digits, point, digits, exponent): 1 for "5", 3 for "123.4", -2 for
// "0.001", 400 for "1e400"; for telling a number too large to hold from one
// too small.
int64_t DecimalMagnitude(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    int64_t whole = 0;  // integer digits after leading zeros
    int64_t zeros = 0;  // zeros between the point and the first other digit
    bool leading = true;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (!(leading && text[at] == '0')) {
            leading = false;
            ++whole;
        }
    }
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
            if (whole == 0 && leading && text[at] == '0')
                ++zeros;
            else
                leading = false;
        }
    }
    long long exponent = 0;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E') && !TryParseInt(text.substr(at + 1), exponent))
        exponent = text.substr(at + 1).find('-') == std::string_view::npos ? INT32_MAX : INT32_MIN;
    exponent = std::clamp<long long>(exponent, INT32_MIN, INT32_MAX);
    return (whole > 0 ? whole : -zeros) + exponent;
}

// Why a trimmed word text is no number the parser can use.
std::string UnreadableReason(std::string_view text)
{
    std::string copy(text);
    for (char& c : copy)
        if (c == ',')
            c = '.';
    std::string_view digits = copy;
    if (!DropPlusSign(digits))
        return "is not a number";
    double ignored = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, ignored, std::chars_format::general);
    if (error != std::errc::result_out_of_range || end != last)
        return "is not a number";
    return DecimalMagnitude(digits) > 0 ? "is too large a number to hold" : "is too small a number to hold";
}

// The word as a warning quotes it: whole up to a few dozen characters,
// else its start and its length, so that the reason after it is never cut
// off by the message log's line length.
std::string QuotedWord(char letter, std::string_view text)
{
    constexpr std::size_t MaxQuoted = 32;
    std::string word(1, static_cast<char>(letter - 'a' + 'A'));
    if (text.size() < MaxQuoted)
        return "\"" + word.append(text) + "\"";
    word.append(text.substr(0, MaxQuoted - 8));
    return "\"" + word + "...\" (" + std::to_string(text.size() + 1) + " characters)";
}

void WarnNoNumber(TGCodeProgram& program, char letter, std::string_view text, const char* readAs)
{
    if (program.Work().SourceLineNumber <= 0)
        return;
    WarnLoad(program, QuotedWord(letter, text) + " " + UnreadableReason(text) + ", read as " + readAs);
}

// Codes whose coordinate words mean something other than a target: G10
// offsets, G43/G44 tool lengths, G51 and G68 centres, a dwell's time.
bool UsesCoordinatesWithoutMoving(int32_t g) { return g == 4 || g == 10 || g == 43 || g == 44 || g == 51 || g == 68; }

// A G1 written while a drilling cycle is active is a further hole of the
// cycle, not a move (told once per program).
void WarnCycleMove(TGCodeProgram& program, const TGCodeBlock& block)
{
    TWorkingState& work = program.Work();
    if (block.G != 1 || !program.Modal.CycleActive || work.WarnedCycleMove || work.SourceLineNumber <= 0)
        return;
    work.WarnedCycleMove = true;
    WarnLoad(program,
             "G1 while a drilling cycle is active drills a hole at the position instead of moving; G80 ends "
             "the cycle");
}

// A block with coordinate words that no move uses ("G0 G90 G54 X30 Y5"
// moves nothing: the last code of the line is G54).
void WarnUnusedCoordinates(TGCodeProgram& program, const TGCodeBlock& block)
{
    if ((block.Flags & wfAllAxes) == 0 || IsMotionCode(block.G) || IsCannedCycleCode(block.G) ||
        UsesCoordinatesWithoutMoving(block.G))
        return;
    WarnLoad(program, "G" + std::to_string(block.G) + " moves nothing; the coordinates on the line are not used");
}

// ---- G10 with an L word --------------------------------------------------

// Other controls set work offsets with "G10 L2 P2 X10" (and tool offsets
// with L1, L10, L20). This dialect has no L word: the L joins the word
// before it, so the G word reads "10 l2", no number, and takes the code of
// the block before; after a G0 the line would be a rapid to X10. Such a
// line is refused at load instead, with the form this dialect reads.

// Where the L word's text starts in text, outside comments; npos when the
// text has none.
std::size_t FindLetterL(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'l' || c == 'L')
            return i;
        if (c == '%' || c == ';')
            return std::string_view::npos;
        if (c == '(') {
            i = text.find(')', i + 1);
            if (i == std::string_view::npos)
                return i;
        }
    }
    return std::string_view::npos;
}

// The L word as written, its letter and the number after it ("L2").
std::string LWordText(std::string_view text, std::size_t at)
{
    std::size_t end = at + 1;
    while (end < text.size() && end - at < 16 &&
           ((text[end] >= '0' && text[end] <= '9') || text[end] == '.' || text[end] == '-' || text[end] == '+'))
        ++end;
    std::string word(text.substr(at, end - at));
    word[0] = 'L';
    return word;
}

[[noreturn]] void RefuseOffsetWithL(TGCodeProgram& program, const std::string& lWord)
{
    throw TLoadRefused{"Line " + std::to_string(program.Work().SourceLineNumber) + ": \"G10 " + lWord +
                       "\" sets an offset in a form this program does not read; it reads G10 with the offsets "
                       "alone (G10 X10 Y5: every later X and Y is taken 10 and 5 mm further); the program is "
                       "not loaded"};
}

// A G word whose text is no number because an L word joined it ("10 l2").
void RefuseGWordWithL(TGCodeProgram& program, std::string_view text)
{
    const std::size_t at = FindLetterL(text);
    if (at != std::string_view::npos && EncodeTrimmedGCode(TrimText(text.substr(0, at)), UnreadGCode) == 10)
        RefuseOffsetWithL(program, LWordText(text, at));
}

// A line with G10 and an L word anywhere else on it ("G10 P2 L2 X10").
void RefuseOffsetLineWithL(TGCodeProgram& program, const TGCodeBlock& block, std::string_view line)
{
    bool offset = block.G == 10;
    for (const TGCodeBlock& part : block.Chained())
        offset = offset || part.G == 10;
    if (!offset)
        return;
    const std::size_t at = FindLetterL(line);
    if (at != std::string_view::npos)
        RefuseOffsetWithL(program, LWordText(line, at));
}

// A spindle code with a negative S word: the spindle turns at the speed's
// magnitude (at most its maximum), which the operator may not have meant.
void WarnNegativeSpeed(TGCodeProgram& program, const TGCodeBlock& block)
{
    const bool starts = IsSpindleCode(block.M) && block.M != 5;
    if (!starts || (block.MoreFlags & mfS) == 0 || block.S >= 0)
        return;
    const int32_t speed = block.S;
    WarnLoad(program,
             "S" + std::to_string(speed) + " is a negative spindle speed, read as its magnitude " +
                 std::to_string(-speed));
}

// The most blocks a chain can still take: one per G or M letter left on
// the line (a letter in a comment counts too, so this may be more), and no
// more than the expansion budget can pay for.
std::size_t ChainRoom(std::string_view rest)
{
    std::size_t letters = 0;
    for (const char c : rest)
        letters += (c == 'G' || c == 'g' || c == 'M' || c == 'm') ? 1 : 0;
    constexpr int64_t BlockCost =
        2 * static_cast<int64_t>(sizeof(TGCodeBlock)) + static_cast<int64_t>(sizeof(TGCodeLine));
    const int64_t affordable = std::max<int64_t>(ExpansionBudgetLeft(), 0) / BlockCost + 1;
    return static_cast<std::size_t>(
        std::min<int64_t>(static_cast<int64_t>(std::max<std::size_t>(letters, 1)), affordable));
}

// Room the chain was given for G and M letters that were no words (they
// stood in a comment) goes back to the budget and to the heap.
void ReleaseChainRoom(std::vector<TGCodeBlock>& chain)
{
    constexpr std::size_t Slack = 64;
    const std::size_t unused = chain.capacity() - chain.size();
    if (unused <= Slack)
        return;
    ExpansionBudgetLeft() += static_cast<int64_t>(unused * sizeof(TGCodeBlock));
    chain.shrink_to_fit();
}

// The line continues in a new block at the end of the line's chain (held by
// its first block, head): a copy of the finished one with no codes and no
// words, standing where the finished block left the tool. rest: the line
// from the G or M word that starts the new block.
TGCodeBlock* ChainBlock(TGCodeProgram& program, TGCodeBlock& head, TGCodeBlock& filled, std::string_view rest)
{
    // Every chained block is part of the program's expansion budget, spent
    // as the line is read and before the memory is taken, so a line of
    // millions of chained moves is refused before it takes gigabytes: the
    // chain's array, and the copy of each block and its record that the
    // line's sub-program will hold. The array is sized once for the whole
    // line, so its blocks are never moved while the line is read.
    std::vector<TGCodeBlock>& chain = head.Words().Chain;
    const bool full = chain.size() == chain.capacity();
    const std::size_t grown = !full ? chain.capacity() : chain.empty() ? ChainRoom(rest) : 2 * chain.capacity();
    SpendExpansionBudget(
        static_cast<int64_t>((grown - chain.capacity() + 1) * sizeof(TGCodeBlock) + sizeof(TGCodeLine)),
        program.Work().SourceLineNumber - 1);
    SpendLoadWork(LoadWorkLeft(), WorkPerMove, program.Work().SourceLineNumber - 1,
                  [&] { return "this line chains " + std::to_string(chain.size() + 2) + " blocks"; });
    ApplyModal(program, filled);
    // filled may be the chain's last block: it is copied before the chain grows.
    TGCodeBlock next(filled);
    next.G = GNone;
    next.M = -1;
    next.Flags = 0;
    next.MoreFlags = 0;
    // The current position as written: a rotated block would otherwise be
    // rotated a second time, and the words of a block that does not move
    // (G10 offsets, a G68 centre) would become a position.
    for (int axis = 0; axis < AxisCount; ++axis)
        next.Coord[axis] = program.Work().CurrentBlock.Coord[axis];
    if (full)
        ReserveFilledArray(chain, grown);
    chain.push_back(std::move(next));
    return &chain.back();
}
}  // namespace

bool ParseGCodeNumber(std::string_view text, double& value) { return ParseTrimmedNumber(TrimText(text), value); }

int32_t EncodeGCode(std::string_view wordText, int32_t codeWhenNoNumber)
{
    return EncodeTrimmedGCode(TrimText(wordText), codeWhenNoNumber);
}

void ParseWord(TGCodeProgram& program, char letter, std::string_view wordText, TGCodeBlock& block)
{
    std::string_view text = TrimText(wordText);
    if (text.empty())
        return;
    TModalState& modal = program.Modal;
    TWorkingState& work = program.Work();
    const double unit = modal.InchUnits ? MmPerInch : 1.0;
    switch (letter) {
    case 'f': {
        double value = 0;
        if (ParseTrimmedNumber(text, value)) {
            block.F = value * unit;
            block.MoreFlags |= mfF;
        } else {
            block.F = -1.0;
            block.MoreFlags &= static_cast<uint8_t>(~mfF);
            WarnNoNumber(program, letter, text, "no feed");
        }
        return;
    }
    case 'g':
        block.G = EncodeTrimmedGCode(text, UnreadGCode);
        if (block.G == UnreadGCode) {
            RefuseGWordWithL(program, text);
            block.G = work.PreviousG;
            WarnNoNumber(program, letter, text, "the code before it");
        }
        WarnCycleMove(program, block);
        if (block.G >= 0 && block.G <= 3)
            modal.ModalMotion = block.G;
        else if (IsCannedCycleCode(block.G))
            modal.ModalMotion = 1;
        else if (block.G == 10 && !modal.Incremental)
            for (double& coordinate : block.Coord)
                coordinate = 0.0;
        return;
    case 'h':
        block.H = ParseInt16Word(text);
        if (block.H == -1 && text != "-1")
            WarnNoNumber(program, letter, text, "none");
        return;
    case 'm':
        block.M = ParseInt16Word(text);
        if (block.M == -1 && text != "-1")
            WarnNoNumber(program, letter, text, "none");
        return;
    case 't':
        block.Words().T = ParseInt16Word(text);
        if (block.T() == -1 && text != "-1")
            WarnNoNumber(program, letter, text, "none");
        return;
    case 'p': {
        long long value = 0;
        block.P = ParseTrimmedInteger(text, value) && value >= INT32_MIN && value <= INT32_MAX
            ? static_cast<int32_t>(value)
            : -1;
        if (block.P == -1 && text != "-1") {
            double number = 0;
            if (!ParseTrimmedNumber(text, number))
                WarnNoNumber(program, letter, text, "none");
        }
        if (block.G == 51) {
            double uniform = 1.0;
            if (!ParseTrimmedNumber(text, uniform))
                uniform = 1.0;
            work.ScaleUniform = uniform;
            work.ScaleX = uniform;
            work.ScaleY = uniform;
            work.ScaleZ = uniform;
        }
        return;
    }
    case 's': {
        // A speed beyond the 16-bit field stays at its largest value instead
        // of wrapping round to a negative one.
        double value = 0;
        block.S = ParseTrimmedNumber(text, value) ? SaturateToInt16(value) : int16_t{-1};
        if (block.S == -1 && text != "-1")
            WarnNoNumber(program, letter, text, "none");
        block.MoreFlags |= mfS;
        return;
    }
    default: break;
    }

    double value = 0;
    if (!ParseTrimmedNumber(text, value)) {
        value = 0;
        WarnNoNumber(program, letter, text, "0");
    }
    const double inMm = value * unit;
    if (int axis = AxisOfLetter(letter); axis >= 0) {
        if (axis >= axA && modal.InchUnits && !work.WarnedRotaryInches && work.SourceLineNumber > 0) {
            work.WarnedRotaryInches = true;
            WarnLoad(program, "A, B and C words under G20 are read as inches and scaled by 25.4");
        }
        ParseCoordinateWord(program, axis, inMm, block);
        return;
    }
    switch (letter) {
    case 'i': ParseCentreWord(program, axX, value, inMm, block); return;
    case 'j': ParseCentreWord(program, axY, value, inMm, block); return;
    case 'k': ParseCentreWord(program, axZ, value, inMm, block); return;
    case 'r':
        block.MoreFlags |= mfR;
        block.Words().R = inMm;
        if (block.G == 68)
            work.RotationAngle = value;
        return;
    case 'q': block.Words().Q = inMm; return;
    default: return;
    }
}

void ParseComment(TGCodeProgram& program, std::string_view text)
{
    // The directive names match in any case; what follows them is kept as
    // written: a file name on Linux is case-sensitive, and the line format's
    // own text goes into the file as it stands (its placeholders match in
    // either case).
    text = TrimText(text);
    auto startsWith = [&](std::string_view prefix) {
        if (text.size() < prefix.size())
            return false;
        for (std::size_t i = 0; i < prefix.size(); ++i)
            if (ToLowerAscii(text[i]) != prefix[i])
                return false;
        return true;
    };
    auto rest = [&](std::size_t from) { return std::string(TrimText(text.substr(from))); };
    if (startsWith(ProbeFileFormatDirective))
        program.ProbeFileFormat = rest(ProbeFileFormatDirective.size());
    else if (startsWith(ProbeFileDirective))
        program.ProbeFileName = rest(ProbeFileDirective.size());
}

TGCodeBlock& ParseLine(TGCodeProgram& program, TGCodeBlock& block, std::string_view text)
{
    block.Reset(program.Work().CurrentBlock.Coord);

    TGCodeBlock* filling = &block;
    char pending = 0;
    std::size_t pendingAt = 0;
    bool sawLetter = false;
    TWordText word;

    auto finishPending = [&]() {
        if ((pending == 'g' || pending == 'm') && (filling->G != GNone || filling->M != -1))
            filling = ChainBlock(program, block, *filling, text.substr(pendingAt));
        ParseWord(program, pending, word.View(), *filling);
    };

    const char* data = text.data();
    const std::size_t length = text.size();
    std::size_t i = 0;
    while (i < length) {
        const uint8_t c = CharClasses[static_cast<unsigned char>(data[i])];
        if (c == ccText) {
            // The word's text runs to the next letter or comment.
            const std::size_t first = i;
            while (i < length && CharClasses[static_cast<unsigned char>(data[i])] == ccText)
                ++i;
            if (pending != 0)
                word.Append(data + first, data + i);
            continue;
        }
        if (c == ccLineComment) {
            ParseComment(program, text.substr(i + 1));
            break;
        }
        if (c == ccBracketComment) {
            const std::size_t close = text.find(')', i + 1);
            const std::size_t end = close == std::string_view::npos ? length : close;
            ParseComment(program, text.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        if (pending != 0)
            finishPending();
        pending = static_cast<char>(c);
        pendingAt = i;
        sawLetter = true;
        word.Start(data + i + 1);
        ++i;
    }
    if (pending != 0)
        finishPending();
    RefuseOffsetLineWithL(program, block, text);
    if (sawLetter) {
        if (filling->G == GNone && filling->M == -1)
            filling->G = program.Modal.ModalMotion;
        ApplyModal(program, *filling);
        if (program.Work().SourceLineNumber > 0) {
            WarnUnusedCoordinates(program, block);
            WarnNegativeSpeed(program, block);
            for (const TGCodeBlock& part : block.Chained()) {
                WarnUnusedCoordinates(program, part);
                WarnNegativeSpeed(program, part);
            }
        }
    }
    if (block.HasChain())
        ReleaseChainRoom(block.Words().Chain);
    return block;
}

void PostLoadWarningCount(TGCodeProgram& program)
{
    const int32_t more = program.Work().WarnedLines - MaxLoadWarnings;
    if (more > 0)
        AddLogMessage(std::to_string(more) +
                          " more lines with words that are not numbers or coordinates that are not used",
                      lkError, false);
}

void CopySlaveAxis(const TInterpreterSettings& settings, int axis, TGCodeBlock& block)
{
    const int slave = settings.SlaveOf(axis);
    if (slave >= 0)
        block.Coord[slave] = block.Coord[axis];
}

void CopySlaveAxisSteps(const TInterpreterSettings& settings, TDevicePosition& steps)
{
    for (int axis = 0; axis < AxisCount; ++axis) {
        const int slave = settings.SlaveOf(axis);
        if (slave >= 0)
            steps[static_cast<std::size_t>(slave)] = steps[static_cast<std::size_t>(axis)];
    }
}

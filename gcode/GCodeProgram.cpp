// The program object: construction, the value semantics of blocks and
// records, the parse-and-compile part of Load, and the memory hint for its
// large arrays.

#include <sys/mman.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <string>

#include "gcode/GCodeProgram.h"
#include "gcode/InterpreterInternal.h"
#include "gcode/MachineQueries.h"
#include "platform/MessageLog.h"

// ---- memory of the large arrays ------------------------------------------------------

// A program of a million lines holds about 290 MB of blocks, records and arc
// chords, all written for the first time while it loads. Every first write
// to a 4 KiB page is a page fault, and on a virtual machine a fault is
// expensive enough to outweigh the parsing and compiling themselves
// (bench_load shows the load time). Whole 2 MiB pages of the big arrays are
// asked for as transparent huge pages: one fault instead of 512. Only the pages that
// lie wholly inside the array are advised, so no other memory is affected;
// the kernel is free to ignore the hint (huge pages off or none free).
void AdviseHugePages(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t HugePageSize = std::uintptr_t{2} << 20;  // x86 transparent huge page
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + HugePageSize - 1) & ~(HugePageSize - 1);
    const std::uintptr_t last = (start + bytes) & ~(HugePageSize - 1);
    if (data != nullptr && last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

// ---- blocks and records ------------------------------------------------------------

namespace {
// The values of a block's rare words, without the chain; none when they
// are all zero (the words of a line's first block that only held the chain).
std::unique_ptr<TGCodeBlockWords> CopyWordValues(const TGCodeBlockWords* words)
{
    // Zero by its bits: a -0.0 centre offset is kept as written.
    auto zero = [](double value) { return std::bit_cast<uint64_t>(value) == 0; };
    if (words == nullptr ||
        (zero(words->I) && zero(words->J) && zero(words->K) && zero(words->R) && zero(words->Q) && words->T == 0))
        return nullptr;
    auto copy = std::make_unique<TGCodeBlockWords>();
    copy->I = words->I;
    copy->J = words->J;
    copy->K = words->K;
    copy->R = words->R;
    copy->Q = words->Q;
    copy->T = words->T;
    return copy;
}
}  // namespace

TGCodeBlock::TGCodeBlock(const TGCodeBlock& other) : FWords(CopyWordValues(other.FWords.get())) { CopyValues(other); }

TGCodeBlock& TGCodeBlock::AssignWithWords(const TGCodeBlock& other)
{
    if (this != &other) {
        auto words = CopyWordValues(other.FWords.get());
        ClearWords();
        CopyValues(other);
        FWords = std::move(words);
    }
    return *this;
}

TGCodeBlock& TGCodeBlock::operator=(TGCodeBlock&& other) noexcept
{
    if (this != &other) {
        ClearWords();
        CopyValues(other);
        FWords = std::move(other.FWords);
    }
    return *this;
}

TGCodeBlock::~TGCodeBlock() { ClearWords(); }

void TGCodeBlock::ClearWords() { FWords.reset(); }

void TGCodeBlock::Reset(const double position[AxisCount])
{
    if (FWords)
        ClearWords();
    G = GNone;
    P = -1;
    M = -1;
    S = -1;
    H = -1;
    Flags = 0;
    MoreFlags = 0;
    F = -1.0;
    std::copy(position, position + AxisCount, Coord);
}

TGCodeBlockWords& TGCodeBlock::Words()
{
    if (!FWords)
        FWords = std::make_unique<TGCodeBlockWords>();
    return *FWords;
}

bool TGCodeBlock::operator==(const TGCodeBlock& other) const
{
    return G == other.G && P == other.P && M == other.M && S == other.S && H == other.H && Flags == other.Flags &&
        MoreFlags == other.MoreFlags && F == other.F &&
        std::equal(std::begin(Coord), std::end(Coord), std::begin(other.Coord)) && I() == other.I() &&
        J() == other.J() && K() == other.K() && R() == other.R() && Q() == other.Q() && T() == other.T();
}

// ---- stopping a load ----------------------------------------------------------------

namespace {
// The flag the loads of this thread look at; null: none (every thread but a
// loader's, and the runs).
thread_local const TLoadCancel* ThreadLoadCancel = nullptr;
}  // namespace

TLoadCancel::TScope::TScope(const TLoadCancel& cancel) : FOuter(ThreadLoadCancel) { ThreadLoadCancel = &cancel; }

TLoadCancel::TScope::~TScope() { ThreadLoadCancel = FOuter; }

void CheckLoadCancel()
{
    if (ThreadLoadCancel != nullptr && ThreadLoadCancel->Requested())
        throw TLoadCancelled{};
}

// ---- the program ---------------------------------------------------------------

TGCodeProgram::TGCodeProgram() = default;
TGCodeProgram::~TGCodeProgram() = default;

namespace {
using TSubProgramEntry = std::pair<int32_t, std::unique_ptr<TGCodeProgram>>;

bool EntryBefore(const TSubProgramEntry& entry, int32_t index) { return entry.first < index; }
}  // namespace

int64_t TGCodeProgram::SubProgramSlot(int32_t index) const
{
    if (index < 0 || index >= LineCount() || !LineRecords[static_cast<std::size_t>(index)].HasSubProgram)
        return -1;
    const auto found = std::lower_bound(FSubPrograms.begin(), FSubPrograms.end(), index, EntryBefore);
    if (found == FSubPrograms.end() || found->first != index)
        return -1;
    return found - FSubPrograms.begin();
}

const TGCodeProgram* TGCodeProgram::SubProgramAt(int32_t index) const
{
    const int64_t slot = SubProgramSlot(index);
    return slot < 0 ? nullptr : FSubPrograms[static_cast<std::size_t>(slot)].second.get();
}

TGCodeProgram* TGCodeProgram::SubProgramAt(int32_t index)
{
    const int64_t slot = SubProgramSlot(index);
    return slot < 0 ? nullptr : FSubPrograms[static_cast<std::size_t>(slot)].second.get();
}

namespace {
// The index of one of program's records, -1 for a record of another.
int32_t RecordIndexIn(const TGCodeProgram& program, const TGCodeLine& record)
{
    const TGCodeLine* first = program.LineRecords.data();
    if (&record < first || &record >= first + program.LineRecords.size())
        return -1;
    return static_cast<int32_t>(&record - first);
}
}  // namespace

const TGCodeProgram* TGCodeProgram::SubProgramOf(const TGCodeLine& record) const
{
    return SubProgramAt(RecordIndexIn(*this, record));
}

TGCodeProgram* TGCodeProgram::SubProgramOf(const TGCodeLine& record)
{
    return SubProgramAt(RecordIndexIn(*this, record));
}

TGCodeProgram& TGCodeProgram::AttachSubProgram(int32_t index, std::unique_ptr<TGCodeProgram> sub)
{
    TGCodeLine& record = LineRecords.at(static_cast<std::size_t>(index));
    // Compile hangs them on in record order; anything else keeps the order too.
    auto at = std::lower_bound(FSubPrograms.begin(), FSubPrograms.end(), index, EntryBefore);
    if (at != FSubPrograms.end() && at->first == index)
        at->second = std::move(sub);
    else
        at = FSubPrograms.emplace(at, index, std::move(sub));
    record.HasSubProgram = 1;
    return *at->second;
}

void TGCodeProgram::ClearSubPrograms()
{
    for (TGCodeLine& record : LineRecords)
        record.HasSubProgram = 0;
    std::vector<TSubProgramEntry>().swap(FSubPrograms);
}

void TGCodeProgram::ResetModalState()
{
    TWorkingState& work = Work();
    const TInterpreterSettings& settings = Settings();
    TGCodeBlock current;
    for (int axis = 0; axis < AxisCount; ++axis)
        current.Coord[axis] = work.CurrentBlock.Coord[axis];
    current.F = settings.General.WorkSpeed;

    TModalState fresh;
    fresh.RapidSpeed = SaturateToInt32(static_cast<int64_t>(settings.General.RapidSpeed));
    fresh.FeedSpeed = SaturateToInt32(static_cast<int64_t>(settings.General.WorkSpeed));
    fresh.SpindleSpeed = settings.Spindle.MaxSpeed;
    Modal = fresh;

    TWorkingState transformsOff;
    work.OffsetsActive = transformsOff.OffsetsActive;
    work.ScalingActive = transformsOff.ScalingActive;
    work.RotationActive = transformsOff.RotationActive;
    std::copy(std::begin(transformsOff.Offsets), std::end(transformsOff.Offsets), work.Offsets);
    std::copy(std::begin(transformsOff.ScaleCentre), std::end(transformsOff.ScaleCentre), work.ScaleCentre);
    work.ScaleX = work.ScaleY = work.ScaleZ = work.ScaleUniform = 1.0;
    std::copy(std::begin(transformsOff.RotationCentre), std::end(transformsOff.RotationCentre), work.RotationCentre);
    work.RotationAngle = 0.0;
    work.PreviousG = GNone;
    work.LastBlock = current;
    work.CurrentBlock = std::move(current);
}

const TGCodeBlock& TGCodeProgram::WalkStart() const
{
    static const TGCodeBlock origin;
    return FWalkStart ? *FWalkStart : origin;
}

void TGCodeProgram::ResetToPosition(const double position[AxisCount])
{
    TWorkingState& work = Work();
    for (int axis = 0; axis < AxisCount; ++axis)
        work.CurrentBlock.Coord[axis] = position[axis];
    ResetModalState();
    work.SetPreviousCompiled(work.CurrentBlock, Settings());
    FWalkStart = std::make_unique<TGCodeBlock>(work.CurrentBlock);
}

void TGCodeProgram::ParseAndCompile(const std::vector<std::string>* lines, const TDevicePosition* startPosition,
                                    bool reset)
{
    // One reading of the settings for everything this program does from here on.
    FSettings = ReadInterpreterSettings();
    FRefusalPending = false;
    ExpansionBudgetLeft() = ExpansionBytesBudget;
    LoadWorkLeft() = LoadWorkBudget;
    WorkLeft = 0;
    try {
        ParseAndCompileUnguarded(lines, startPosition, reset);
        WorkLeft = LoadWorkLeft();
    } catch (const TLoadRefused& refusal) {
        Unload(refusal.Reason.c_str());
    } catch (const TExpansionBudgetSpent& spent) {
        Unload(ExpansionBudgetRefusal(spent.Line).c_str());
    } catch (const std::bad_alloc&) {
        Unload("Not enough memory to load the program; it is not loaded");
    } catch (const TLoadCancelled&) {
        Unload(nullptr);
    }
}

void TGCodeProgram::Unload(const char* reason)
{
    if (reason != nullptr)
        AddLogMessage(reason, lkError, true);
    if (FKeepOnRefusal && reason != nullptr) {
        // Load's caller may be reading the records: it frees them (DropRefused).
        // (A cancelled load is freed here: its caller has stopped reading first.)
        FRefusalPending = true;
        return;
    }
    ClearSubPrograms();
    std::vector<TGCodeLine>().swap(LineRecords);
    std::vector<TGCodeBlock>().swap(Blocks);
    Chords.reset();
    std::vector<TProbeResult>().swap(ProbeResults);
    ProbeCapacity = 0;
    ProbeCount = 0;
    Work().Corner.PreviousLine = nullptr;
    MinX = MaxX = MinY = MaxY = MinZ = MaxZ = 0.0;
}

void TGCodeProgram::DropRefused()
{
    if (!FRefusalPending)
        return;
    FRefusalPending = false;
    Unload(nullptr);
}

void TGCodeProgram::ParseAndCompileUnguarded(const std::vector<std::string>* lines,
                                             const TDevicePosition* startPosition, bool reset)
{
    TotalTimeMs = 0;
    FStartFromController = false;

    double start[AxisCount] = {};
    if (reset) {
        TDevicePosition steps{};
        if (startPosition != nullptr)
            steps = *startPosition;
        else {
            FStartFromController = true;
            if (!GetInterpreterMachine().GetCoordinates(steps, 0))
                steps = ChannelsToAxes(SavedDevicePosition);
        }
        CopySlaveAxisSteps(Settings(), steps);
        for (int axis = 0; axis < AxisCount; ++axis)
            start[axis] = steps[axis] / Settings().PulsesPerUnit(axis);
        ResetToPosition(start);
    }

    if (lines != nullptr) {
        std::vector<TGCodeBlock>().swap(Blocks);
        ReserveFilledArray(Blocks, lines->size());
    }

    TCornerState& corner = Work().Corner;
    if (reset) {
        // The first move starts from the start position, at rest.
        corner = TCornerState{};
        corner.HasPrevious = true;
        for (int axis = 0; axis < AxisCount; ++axis)
            corner.Previous.Coord[axis] = start[axis];
    } else {
        // Compile replaces every record: no pointer into the old ones may survive.
        corner.PreviousLine = nullptr;
    }

    std::vector<TProbeResult>().swap(ProbeResults);
    ProbeCapacity = 0;
    ProbeCount = 0;
    if (lines != nullptr) {
        // The directives belong to the text: a program without them must
        // not write the previous program's probe file.
        ProbeFileName.clear();
        ProbeFileFormat.clear();
    }

    if (lines != nullptr) {
        TWorkingState& work = Work();
        work.LastWarnedLine = 0;
        work.WarnedLines = 0;
        work.WarnedCycleMove = false;
        work.WarnedRotaryInches = false;
        int32_t number = 0;
        for (const std::string& line : *lines) {
            CheckLoadCancel();
            work.SourceLineNumber = ++number;
            Blocks.emplace_back();
            ParseLine(*this, Blocks.back(), line);
        }
        work.SourceLineNumber = 0;
        PostLoadWarningCount(*this);
    }

    ProbeResults.assign(static_cast<std::size_t>(ProbeCapacity), TProbeResult{});
    Compile(*this, true);
}

// Probe results and the probe file.
//
// Parsing counts the probing moves (G31, G31.0..G31.9, G38.2..G38.5) and
// Load sizes the buffer to that count; the runner records a hit when a
// probing move stopped on its input, and writes the file named by the
// program's "probefile" directive when the run ends: one "X Y Z" line (CR LF)
// per hit, or the "probefileformat" text with its placeholders filled.
//
// The name comes from a program file, which may come from anywhere, so the
// file is written with care: never over one of the program's own files, never
// through a link, never into a FIFO, device or folder (a FIFO would block the
// runner's thread), and always whole: the text goes into a temporary file in
// the same folder, which then replaces the target in one rename.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "config/Axes.h"
#include "config/Settings.h"
#include "gcode/Executor.h"
#include "platform/NumText.h"
#include "platform/MessageLog.h"

namespace {

// The text of one result in the line format: %x %y %z %a %b %c (either case)
// become the axis' number, %g the G code; everything else stays.
std::string FormatProbeResult(const TProbeResult& result, const std::string& lineFormat)
{
    std::string text;
    for (size_t i = 0; i < lineFormat.size(); ++i) {
        if (lineFormat[i] == '%' && i + 1 < lineFormat.size()) {
            const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(lineFormat[i + 1])));
            if (letter == 'G') {
                text += std::to_string(result.G);
                ++i;
                continue;
            }
            bool replaced = false;
            for (int axis = 0; axis < AxisCount; ++axis) {
                if (letter == AxisLetters[axis]) {
                    text += FormatFloat(result.Coord[axis]);
                    replaced = true;
                }
            }
            if (replaced) {
                ++i;
                continue;
            }
        }
        text += lineFormat[i];
    }
    return text;
}

std::string ProbeResultLine(const TProbeResult& result)
{
    return FormatFloat(result.Coord[axX]) + " " + FormatFloat(result.Coord[axY]) + " " +
        FormatFloat(result.Coord[axZ]) + "\r\n";
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Files the program keeps beside its settings: the four settings files, the
// HPGL templates and the copy of the last opened program. A probe file of one
// of these names would destroy the machine's settings, wherever it lies.
constexpr std::array<std::string_view, 6> OwnFileNames = {
    SettingsFileName, PortSettingsFileName, ToolsFileName, InitCoordFileName, "hpglsetts.bin", "gcodefile.mrun",
};

bool IsOwnFileName(const std::string& fileName)
{
    const size_t slash = fileName.find_last_of('/');
    std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    for (char& c : base)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return std::find(OwnFileNames.begin(), OwnFileNames.end(), base) != OwnFileNames.end();
}

enum class TTargetCheck
{
    Absent,  // nothing of that name yet
    Regular,  // a regular file, to be replaced
    Link,
    NotRegular,  // FIFO, device, socket or folder
    Unreadable,  // exists but cannot be looked at
};

// What the name is now, without following a link and without blocking on a
// FIFO; the mode of a regular file is kept for its replacement.
TTargetCheck CheckTarget(const std::string& fileName, mode_t& mode)
{
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return TTargetCheck::Absent;
        if (errno == ELOOP)
            return TTargetCheck::Link;
        // A write-only file cannot be opened for reading; lstat still tells
        // what it is without opening it.
        struct stat info
        {};
        if (::lstat(fileName.c_str(), &info) != 0)
            return errno == ENOENT ? TTargetCheck::Absent : TTargetCheck::Unreadable;
        if (S_ISLNK(info.st_mode))
            return TTargetCheck::Link;
        if (!S_ISREG(info.st_mode))
            return TTargetCheck::NotRegular;
        mode = info.st_mode & 07777;
        return TTargetCheck::Regular;
    }
    struct stat info
    {};
    const bool known = ::fstat(fd, &info) == 0;
    ::close(fd);
    if (!known)
        return TTargetCheck::Unreadable;
    if (!S_ISREG(info.st_mode))
        return TTargetCheck::NotRegular;
    mode = info.st_mode & 07777;
    return TTargetCheck::Regular;
}

// Numbers the temporary files of this process (runs of several programs may
// end at the same moment).
std::atomic<unsigned> NextTemporaryNumber{0};

bool WriteAll(int fd, const std::string& text)
{
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool WriteProbeFile(const std::vector<TProbeResult>& results, int32_t capacity, int32_t count,
                    const std::string& fileName, const std::string& lineFormat)
{
    if (capacity < 1 || fileName.empty())
        return false;
    if (count < 1) {
        AddLogMessage("Probe result. Zero coordinates found!", lkError, true);
        return false;
    }
    if (IsOwnFileName(fileName)) {
        AddLogMessage("Probe result. " + Quoted(fileName) + " is one of the program's own files. Nothing written!",
                      lkError, true);
        return false;
    }
    mode_t mode = 0;  // 0: a new file, made with the operator's umask
    switch (CheckTarget(fileName, mode)) {
    case TTargetCheck::Absent:
    case TTargetCheck::Regular: break;
    case TTargetCheck::Link:
        AddLogMessage("Probe result. " + Quoted(fileName) + " is a link. Nothing written!", lkError, true);
        return false;
    case TTargetCheck::NotRegular:
        AddLogMessage("Probe result. " + Quoted(fileName) + " is not a regular file. Nothing written!", lkError, true);
        return false;
    case TTargetCheck::Unreadable:
        AddLogMessage("Probe result. Error opening file " + Quoted(fileName) + "!", lkError, true);
        return false;
    }

    // The temporary file lies beside the target, so that the rename stays
    // within one file system.
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = fileName + ".probe-" + std::to_string(::getpid()) + "-" + std::to_string(NextTemporaryNumber++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        AddLogMessage("Probe result. Error opening file " + Quoted(fileName) + "!", lkError, true);
        return false;
    }
    bool written = mode == 0 || ::fchmod(fd, mode) == 0;
    const size_t used = std::min(results.size(), static_cast<size_t>(count));
    for (size_t i = 0; i < used && written; ++i) {
        const std::string text =
            lineFormat.empty() ? ProbeResultLine(results[i]) : FormatProbeResult(results[i], lineFormat);
        written = WriteAll(fd, text);
    }
    // A full disk may show only when the data goes out: a failed sync or
    // close is an error, not a saved file.
    written = ::fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    written = written && ::rename(temporary.c_str(), fileName.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        AddLogMessage("Probe result. Error writing file " + Quoted(fileName) + "!", lkError, true);
        return false;
    }
    AddLogMessage("Probe result. Saved " + std::to_string(used) + " coordinates to the " + Quoted(fileName) + " file!",
                  lkInformation, true);
    return true;
}

void TGCodeProgram::AddProbeResult(int32_t g, int32_t inputFunction, uint8_t inputState, const TDevicePosition& steps)
{
    // The buffer holds one entry per probing move counted while parsing; a
    // hit beyond them is dropped.
    if (ProbeCount >= ProbeCapacity || static_cast<size_t>(ProbeCount) >= ProbeResults.size())
        return;
    TProbeResult& result = ProbeResults[static_cast<size_t>(ProbeCount)];
    result.G = g;
    result.InputFunction = inputFunction;
    result.InputState = inputState;
    for (int axis = 0; axis < AxisCount; ++axis)
        result.Coord[axis] = steps[axis] / Settings().PulsesPerUnit(axis);
    ++ProbeCount;
}

bool TGCodeProgram::SaveProbeResults()
{
    return WriteProbeFile(ProbeResults, ProbeCapacity, ProbeCount, ProbeFileName, ProbeFileFormat);
}

// Where the configuration files live (the location rule of OpenConfigFile)
// and how the settings files are read and safely replaced.
//
// One rule serves loads and saves: the search folders are tried in order and
// the first one holding a regular file of the name is the one a load reads
// and a save replaces. A save to a folder without the file creates it there
// when the folder allows, which makes it the copy that later loads find.
// Anything else under the name (a directory, FIFO, device) is skipped with a
// log line and never opened; opens never block.

#include "config/Settings.h"
#include "config/SettingsFileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Paths.h"
#include "platform/MessageLog.h"

namespace {
constexpr const char* AppFolderName = "Millrune";
// The user's own folders come before the machine-wide one, as the XDG rules
// order them, so that a user's save is what that user's next start reads.
constexpr TXdgFolder AppDataFolders[] = {xfUserConfig, xfUserData, xfCommonConfig};
// New files get the usual mode, narrowed by the process's umask.
constexpr mode_t NewFileMode = 0666;
// Attempts at a fresh temporary name before giving up on a folder.
constexpr int TempNameAttempts = 16;

struct TLocationState
{
    std::mutex Lock;  // guards both members; see the lock table in platform/Sync.h
    std::vector<std::string> Folders;  // empty: the XDG rule
    TConfigWriteFunction Write;  // empty: WriteAll
};

TLocationState& LocationState()
{
    static TLocationState& state = *new TLocationState;  // never destroyed: saved from any thread
    return state;
}

std::vector<std::string> DefaultSearchFolders()
{
    std::vector<std::string> folders{std::string()};
    for (TXdgFolder folder : AppDataFolders) {
        std::string path;
        if (GetXdgFolder(folder, path))
            folders.push_back(path + "/" + AppFolderName);
    }
    return folders;
}

std::string PathIn(const std::string& folder, const char* fileName)
{
    return folder.empty() ? std::string(fileName) : folder + "/" + fileName;
}

// Folders after the first (the working directory) are created before use.
void PrepareFolder(std::size_t index, const std::string& folder)
{
    if (index > 0 && !folder.empty())
        CreateFolders(folder);
}

// What a search folder holds under a file's name. Links are followed: a link
// to a regular file is a file, a link to /dev/zero is not.
enum class TEntryKind
{
    Missing,
    RegularFile,
    Other,  // a directory, FIFO, device or socket: never opened
};

TEntryKind EntryKind(const std::string& path, struct stat* info = nullptr)
{
    struct stat own;
    struct stat& st = info != nullptr ? *info : own;
    if (::stat(path.c_str(), &st) != 0)
        return TEntryKind::Missing;
    return S_ISREG(st.st_mode) ? TEntryKind::RegularFile : TEntryKind::Other;
}

void LogNotAFile(const std::string& path) { AddLogMessage(path + " is not a regular file; it is skipped.", lkError); }

// Opens a path that was seen as a regular file. O_NONBLOCK keeps a FIFO or
// device swapped in meanwhile from blocking the open; the descriptor is then
// checked once more, and the flag cleared for a regular file.
int OpenRegularFile(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC, NewFileMode);
    if (fd < 0)
        return -1;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0)
        ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    return fd;
}

// The open(2) flags of a C stream mode ("rb", "wb", "ab", "r+b", ...).
int OpenFlags(const char* mode)
{
    const bool update = std::strchr(mode, '+') != nullptr;
    switch (mode[0]) {
    case 'w': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
    case 'a': return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default: return update ? O_RDWR : O_RDONLY;
    }
}

bool IsReadMode(const char* mode) { return mode[0] == 'r'; }

bool WriteAll(int fd, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

bool ReadAll(int fd, std::vector<uint8_t>& bytes, std::size_t limit)
{
    bytes.clear();
    uint8_t chunk[4096];
    while (bytes.size() < limit) {
        const std::size_t wanted = std::min(sizeof chunk, limit - bytes.size());
        const ssize_t got = ::read(fd, chunk, wanted);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return true;
}

TConfigWriteFunction CurrentWriter()
{
    TLocationState& state = LocationState();
    std::lock_guard<std::mutex> lock(state.Lock);
    return state.Write ? state.Write : TConfigWriteFunction(WriteAll);
}

// Owns an open file descriptor.
class TFd
{
public:
    explicit TFd(int fd) : FFd(fd) {}
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd()
    {
        if (FFd >= 0)
            ::close(FFd);
    }
    int Get() const { return FFd; }
    bool IsOpen() const { return FFd >= 0; }
    // Closes now and reports whether the close succeeded (a delayed write
    // error can surface here).
    bool Close()
    {
        const int fd = std::exchange(FFd, -1);
        return ::close(fd) == 0;
    }

private:
    int FFd;
};

std::string UniqueTempPath(const std::string& folder, const char* fileName)
{
    static std::atomic<unsigned> counter{0};
    return PathIn(folder, ".") + fileName + "." + std::to_string(::getpid()) + "." +
        std::to_string(counter.fetch_add(1)) + ".tmp";
}

// Temporary files of this file name that an earlier save left behind (the
// program was killed or the machine went down mid-save): ".<name>.<pid>.<n>.tmp"
// of a process that no longer runs. A file of a process still running (this
// one, or another instance saving right now) is left alone.
void RemoveStaleTempFiles(const std::string& folder, const char* fileName)
{
    const std::string prefix = std::string(".") + fileName + ".";
    constexpr std::string_view suffix = ".tmp";
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name(entry->d_name);
        if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
            name.substr(name.size() - suffix.size()) != suffix)
            continue;
        // <pid>.<n> between the two
        const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
        const std::size_t dot = middle.find('.');
        if (dot == 0 || dot == std::string_view::npos || dot > 9 || dot + 1 == middle.size() ||
            middle.find_first_not_of("0123456789.") != std::string_view::npos ||
            middle.find('.', dot + 1) != std::string_view::npos)
            continue;
        const long pid = std::stol(std::string(middle.substr(0, dot)));
        if (pid <= 0 || pid == static_cast<long>(::getpid()))
            continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
            continue;  // that process still runs
        const std::string path = PathIn(folder, entry->d_name);
        struct stat info;
        if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
            ::unlink(path.c_str());
    }
    ::closedir(dir);
}

int CreateTempFile(const std::string& folder, const char* fileName, std::string& tempPath)
{
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt) {
        tempPath = UniqueTempPath(folder, fileName);
        const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, NewFileMode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAndSync(TFd& file, const std::vector<uint8_t>& bytes)
{
    const TConfigWriteFunction write = CurrentWriter();
    const bool written = write(file.Get(), bytes.data(), bytes.size());
    const bool synced = written && ::fsync(file.Get()) == 0;
    const bool closed = file.Close();
    return written && synced && closed;
}

void LogWriteFailure(const std::string& path) { AddLogMessage("Failed to write the file " + path + ".", lkError); }

enum class TWriteResult
{
    NotHere,  // the file cannot be created in this folder: try the next
    Written,
    Failed,  // this folder's file is the one loads read, and it was not replaced
};

// Writes bytes into a new temporary file of the folder and renames it over
// path. NotHere when the folder refuses the temporary file. The permission
// bits of a file that is replaced are kept.
TWriteResult WriteByRename(const std::string& folder, const char* fileName, const std::string& path,
                           const std::vector<uint8_t>& bytes, const struct stat* replaced)
{
    std::string tempPath;
    TFd temp(CreateTempFile(folder, fileName, tempPath));
    if (!temp.IsOpen())
        return TWriteResult::NotHere;
    if (replaced != nullptr)
        ::fchmod(temp.Get(), replaced->st_mode & 07777);
    if (WriteAndSync(temp, bytes) && ::rename(tempPath.c_str(), path.c_str()) == 0)
        return TWriteResult::Written;
    ::unlink(tempPath.c_str());
    LogWriteFailure(path);
    return TWriteResult::Failed;
}

// The folder refuses new files but its file may be writable: the file is
// rewritten in place, and never cut before the new content is known to fit.
// The space for the new content is reserved first (a full disk fails here,
// with the file untouched); the old content is kept in memory and written
// back if writing the new one fails after all.
TWriteResult WriteInPlace(const std::string& path, const std::vector<uint8_t>& bytes)
{
    TFd file(OpenRegularFile(path, O_RDWR));
    std::vector<uint8_t> old;
    if (!file.IsOpen() || !ReadAll(file.Get(), old, MaxConfigFileBytes + 1) || old.size() > MaxConfigFileBytes) {
        AddLogMessage("The file " + path + " cannot be replaced; it is kept as it is.", lkError);
        return TWriteResult::Failed;
    }
    if (!bytes.empty() && ::posix_fallocate(file.Get(), 0, static_cast<off_t>(bytes.size())) != 0) {
        AddLogMessage("There is no room to write the file " + path + "; it is kept as it is.", lkError);
        return TWriteResult::Failed;
    }
    const TConfigWriteFunction write = CurrentWriter();
    if (::lseek(file.Get(), 0, SEEK_SET) == 0 && write(file.Get(), bytes.data(), bytes.size()) &&
        ::ftruncate(file.Get(), static_cast<off_t>(bytes.size())) == 0 && ::fsync(file.Get()) == 0 && file.Close())
        return TWriteResult::Written;

    if (file.IsOpen() && ::lseek(file.Get(), 0, SEEK_SET) == 0 && WriteAll(file.Get(), old.data(), old.size()) &&
        ::ftruncate(file.Get(), static_cast<off_t>(old.size())) == 0 && ::fsync(file.Get()) == 0)
        AddLogMessage("Failed to write the file " + path + "; its previous content was put back.", lkError);
    else
        LogWriteFailure(path);
    return TWriteResult::Failed;
}

TWriteResult WriteInFolder(const std::string& folder, const char* fileName, const std::vector<uint8_t>& bytes)
{
    const std::string path = PathIn(folder, fileName);
    struct stat existing;
    switch (EntryKind(path, &existing)) {
    case TEntryKind::Other: LogNotAFile(path); return TWriteResult::NotHere;
    case TEntryKind::Missing: return WriteByRename(folder, fileName, path, bytes, nullptr);
    case TEntryKind::RegularFile: break;
    }
    // A file the operator made read-only is not replaced (a rename would do it
    // regardless of the file's own mode); the operator is told once per file.
    if ((existing.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0) {
        static std::mutex& toldLock = *new std::mutex;  // see the lock table in platform/Sync.h
        static std::set<std::string>& told = *new std::set<std::string>;  // never destroyed: saved from any thread
        std::lock_guard<std::mutex> lock(toldLock);
        if (told.insert(path).second)
            AddLogMessage("The file " + path + " is read-only; it is kept as it is and settings are not saved to it.",
                          lkError);
        return TWriteResult::Failed;
    }
    // This copy is the one every load reads: the save replaces it or fails,
    // it never goes to a later folder that no load would read.
    const TWriteResult renamed = WriteByRename(folder, fileName, path, bytes, &existing);
    return renamed != TWriteResult::NotHere ? renamed : WriteInPlace(path, bytes);
}
}  // namespace

std::vector<std::string> ConfigSearchFolders()
{
    {
        TLocationState& state = LocationState();
        std::lock_guard<std::mutex> lock(state.Lock);
        if (!state.Folders.empty())
            return state.Folders;
    }
    return DefaultSearchFolders();
}

void SetConfigSearchFolders(std::vector<std::string> folders)
{
    TLocationState& state = LocationState();
    std::lock_guard<std::mutex> lock(state.Lock);
    state.Folders = std::move(folders);
}

void SetConfigWriteFunction(TConfigWriteFunction write)
{
    TLocationState& state = LocationState();
    std::lock_guard<std::mutex> lock(state.Lock);
    state.Write = std::move(write);
}

TFileHandle OpenConfigFile(const char* fileName, const char* mode)
{
    const std::vector<std::string> folders = ConfigSearchFolders();
    for (std::size_t index = 0; index < folders.size(); ++index) {
        PrepareFolder(index, folders[index]);
        const std::string path = PathIn(folders[index], fileName);
        const TEntryKind kind = EntryKind(path);
        if (kind == TEntryKind::Other) {
            LogNotAFile(path);
            continue;
        }
        if (kind == TEntryKind::Missing && IsReadMode(mode))
            continue;
        const int fd = OpenRegularFile(path, OpenFlags(mode));
        if (fd >= 0) {
            TFileHandle file(::fdopen(fd, mode));
            if (!file)
                ::close(fd);
            return file;
        }
        // The first file found is the one that counts, for reading and
        // writing alike.
        if (kind == TEntryKind::RegularFile)
            return nullptr;
    }
    return nullptr;
}

bool ReadConfigFile(const char* fileName, std::vector<uint8_t>& bytes)
{
    std::string path;
    return ReadConfigFile(fileName, bytes, path);
}

bool ReadConfigFile(const char* fileName, std::vector<uint8_t>& bytes, std::string& path)
{
    const std::vector<std::string> folders = ConfigSearchFolders();
    for (std::size_t index = 0; index < folders.size(); ++index) {
        PrepareFolder(index, folders[index]);
        path = PathIn(folders[index], fileName);
        switch (EntryKind(path)) {
        case TEntryKind::Missing: continue;
        case TEntryKind::Other: LogNotAFile(path); continue;
        case TEntryKind::RegularFile: break;
        }
        // The first file found is the one a save replaces, so a file that
        // cannot be read is reported rather than passed over for another.
        TFd file(OpenRegularFile(path, O_RDONLY));
        if (!file.IsOpen() || !ReadAll(file.Get(), bytes, MaxConfigFileBytes)) {
            AddLogMessage("The file " + path + " cannot be read; defaults are used.", lkError);
            bytes.clear();
            return false;
        }
        return true;
    }
    path.clear();
    return false;
}

void RemoveStaleConfigTempFiles(const char* fileName)
{
    // Folders that do not exist hold nothing: none is created for this.
    for (const std::string& folder : ConfigSearchFolders())
        RemoveStaleTempFiles(folder, fileName);
}

bool WriteConfigFile(const char* fileName, const std::vector<uint8_t>& bytes)
{
    const std::vector<std::string> folders = ConfigSearchFolders();
    for (std::size_t index = 0; index < folders.size(); ++index) {
        PrepareFolder(index, folders[index]);
        RemoveStaleTempFiles(folders[index], fileName);
        switch (WriteInFolder(folders[index], fileName, bytes)) {
        case TWriteResult::Written: return true;
        case TWriteResult::Failed: return false;
        case TWriteResult::NotHere: break;
        }
    }
    return false;
}

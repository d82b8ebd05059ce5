// Where the configuration files live (the location rule of OpenConfigFile)
// and how the settings files are read and safely replaced.

#include "config/Settings.h"
#include "config/SettingsFileIo.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Paths.h"
#include "platform/MessageLog.h"

namespace
{
constexpr const char* AppFolderName = "Millrune";
constexpr TXdgFolder AppDataFolders[] = {xfCommonConfig, xfUserConfig, xfUserData};
// New files get the usual mode, narrowed by the process's umask.
constexpr mode_t NewFileMode = 0666;
// Attempts at a fresh temporary name before giving up on a folder.
constexpr int TempNameAttempts = 16;

struct TLocationState
{
    std::mutex Lock;                  // guards both members
    std::vector<std::string> Folders; // empty: the XDG rule
    TConfigWriteFunction Write;       // empty: WriteAll
};

TLocationState& LocationState()
{
    static TLocationState& state = *new TLocationState; // never destroyed: saved from any thread
    return state;
}

std::vector<std::string> DefaultSearchFolders()
{
    std::vector<std::string> folders{std::string()};
    for (TXdgFolder folder : AppDataFolders)
    {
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

bool WriteAll(int fd, const void* data, std::size_t count)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (count > 0)
    {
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

int CreateTempFile(const std::string& folder, const char* fileName, std::string& tempPath)
{
    for (int attempt = 0; attempt < TempNameAttempts; ++attempt)
    {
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

void LogWriteFailure(const std::string& path)
{
    AddLogMessage("Failed to write the file " + path + ".", lkError);
}

// An existing file that may not be written is skipped, as opening it for
// writing would fail.
bool ExistsReadOnly(const std::string& path)
{
    return ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
}

enum class TWriteResult
{
    NotHere,  // the file cannot be created in this folder: try the next
    Written,
    Failed,   // it could be created, but writing failed
};

TWriteResult WriteInFolder(const std::string& folder, const char* fileName, const std::vector<uint8_t>& bytes)
{
    const std::string path = PathIn(folder, fileName);
    if (ExistsReadOnly(path))
        return TWriteResult::NotHere;

    std::string tempPath;
    TFd temp(CreateTempFile(folder, fileName, tempPath));
    if (temp.IsOpen())
    {
        if (WriteAndSync(temp, bytes) && ::rename(tempPath.c_str(), path.c_str()) == 0)
            return TWriteResult::Written;
        ::unlink(tempPath.c_str());
        LogWriteFailure(path);
        return TWriteResult::Failed;
    }

    // The folder refuses new files but the file itself may be writable: write
    // it in place (not atomic, but every step is still checked and a failure
    // reported).
    TFd direct(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, NewFileMode));
    if (!direct.IsOpen())
        return TWriteResult::NotHere;
    if (WriteAndSync(direct, bytes))
        return TWriteResult::Written;
    LogWriteFailure(path);
    return TWriteResult::Failed;
}
} // namespace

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
    for (std::size_t index = 0; index < folders.size(); ++index)
    {
        PrepareFolder(index, folders[index]);
        TFileHandle file(std::fopen(PathIn(folders[index], fileName).c_str(), mode));
        if (file)
            return file;
    }
    return nullptr;
}

bool ReadConfigFile(const char* fileName, std::vector<uint8_t>& bytes)
{
    TFileHandle file = OpenConfigFile(fileName, "rb");
    if (!file)
        return false;
    bytes.clear();
    uint8_t chunk[4096];
    while (bytes.size() < MaxConfigFileBytes)
    {
        const std::size_t wanted = std::min(sizeof chunk, MaxConfigFileBytes - bytes.size());
        const std::size_t got = std::fread(chunk, 1, wanted, file.get());
        bytes.insert(bytes.end(), chunk, chunk + got);
        if (got < wanted)
            break;
    }
    return true;
}

bool WriteConfigFile(const char* fileName, const std::vector<uint8_t>& bytes)
{
    const std::vector<std::string> folders = ConfigSearchFolders();
    for (std::size_t index = 0; index < folders.size(); ++index)
    {
        PrepareFolder(index, folders[index]);
        switch (WriteInFolder(folders[index], fileName, bytes))
        {
        case TWriteResult::Written:
            return true;
        case TWriteResult::Failed:
            return false;
        case TWriteResult::NotHere:
            break;
        }
    }
    return false;
}

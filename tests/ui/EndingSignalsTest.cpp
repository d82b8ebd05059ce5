// The program ended by a signal (a logout, a shutdown, kill, Ctrl+C): the
// real program is started offscreen in a folder of its own, given SIGTERM,
// SIGINT or SIGHUP once it has taken them over, and must exit with status 0
// having written "cncinitcoord.bin" with the work offsets and tool it holds;
// also while it loads a large program (the one it resumes at its start),
// in its parse or in the read of its file, which it cancels rather than
// waits for.
//
// Readiness is read from the kernel (the process' caught-signal mask), not
// guessed with a delay: a signal sent before the program watches for it would
// end it at once, which is the very fault this test is about.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "config/Settings.h"

namespace {

namespace fs = std::filesystem;

// The caught-signal mask of a process, from /proc; 0 when it cannot be read.
unsigned long long CaughtSignals(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("SigCgt:", 0) == 0)
            return std::stoull(line.substr(7), nullptr, 16);
    return 0;
}

bool Catches(pid_t pid, int signal) { return (CaughtSignals(pid) >> (signal - 1)) & 1ULL; }

// Waits for the child without a time limit that could fail a slow machine,
// but never for ever: after a minute of real time the child is killed.
int WaitForExit(pid_t pid, bool& exited)
{
    int status = 0;
    for (int slice = 0; slice < 6000; ++slice) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            exited = true;
            return status;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    exited = false;
    return status;
}

class EndingSignals : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/millrune-signal-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Folder = pattern;
        RestoreDefaultSettings();
    }

    void TearDown() override
    {
        SetConfigSearchFolders({});
        RestoreDefaultSettings();
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
    }

    // Writes the machine state the program will start with.
    void WriteStartState()
    {
        for (int system = 0; system < CoordinateSystemRows; ++system)
            for (int axis = 0; axis < AxisCount; ++axis)
                CoordinateOffsets.Offset[system][axis] = 1000 * (system + 1) + 37 * axis - 500;
        WorkState.CurrentTool = 7;
        SavedDevicePosition = {11, -22, 33, -44, 55, -66};
        SetConfigSearchFolders({Folder});
        ASSERT_TRUE(SaveInitCoord());
        ASSERT_TRUE(fs::exists(InitCoordPath()));
        RestoreDefaultSettings();
    }

    // The start state with the program paused at its first line: the
    // program resumes its saved copy from the start.
    void WriteStartStateResumingAtTheStart()
    {
        ResumePoint.Paused = 1;
        ResumePoint.Line = 0;
        WriteStartState();
    }

    // A load that ran to its end would have replaced the saved copy (a new
    // file renamed over it): the same file, of the same size, as before.
    void ExpectTheCopyUntouched(const struct stat& before)
    {
        struct stat after
        {};
        ASSERT_EQ(::stat(CopyPath().c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size);
    }

    std::string InitCoordPath() const { return Folder + "/" + InitCoordFileName; }
    std::string CopyPath() const { return Folder + "/gcodefile.mrun"; }

    // Runs the program until the signal ends it; false (with a failure)
    // when it does not end with status 0 and the state saved.
    void SignalAndExpectTheStateSaved(pid_t pid, int signal)
    {
        // The program has loaded its state and watches for the signal.
        bool ready = false;
        for (int slice = 0; slice < 6000 && !ready; ++slice) {
            ready = Catches(pid, signal);
            int status = 0;
            if (!ready && ::waitpid(pid, &status, WNOHANG) == pid)
                FAIL() << "the program ended before the signal, status " << status;
            if (!ready)
                ::usleep(10000);
        }
        ASSERT_TRUE(ready) << "the program never took the signal over";
        // What is on disk now can only come from the shut-down.
        ASSERT_TRUE(fs::remove(InitCoordPath()));

        ASSERT_EQ(::kill(pid, signal), 0);
        bool exited = false;
        const int status = WaitForExit(pid, exited);
        ASSERT_TRUE(exited) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);

        ASSERT_TRUE(fs::exists(InitCoordPath())) << "cncinitcoord.bin was not written";
        SetConfigSearchFolders({Folder});
        ASSERT_TRUE(LoadInitCoord());
        for (int system = 0; system < CoordinateSystemRows; ++system)
            for (int axis = 0; axis < AxisCount; ++axis)
                EXPECT_EQ(int32_t(CoordinateOffsets.Offset[system][axis]), 1000 * (system + 1) + 37 * axis - 500)
                    << "system " << system + 1 << " axis " << axis;
        EXPECT_EQ(int32_t(WorkState.CurrentTool), 7);
    }

    // Starts the program in the folder, offscreen, with its home there too.
#ifdef MILLRUNE_PROGRAM
    pid_t StartProgram()
    {
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(Folder.c_str()) != 0)
                ::_exit(127);
            ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
            ::setenv("HOME", Folder.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (Folder + "/config").c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", Folder.c_str(), 1);
            ::execl(MILLRUNE_PROGRAM, MILLRUNE_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid;
    }
#endif

    std::string Folder;
};

TEST_P(EndingSignals, EndTheProgramWithStatusZeroAndTheStateSaved)
{
#ifndef MILLRUNE_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    const int signal = GetParam();
    WriteStartState();
    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    SignalAndExpectTheStateSaved(pid, signal);
#endif
}

// The signal comes while the program loads the two million lines it resumes
// at its start: the load is cancelled, not waited for (the saved copy it
// would rewrite at its end is left as it was), and the program ends as
// without a load.
TEST_P(EndingSignals, EndTheProgramDuringALoadWithoutWaitingForIt)
{
#ifndef MILLRUNE_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    const int signal = GetParam();
    WriteStartStateResumingAtTheStart();
    {
        std::ofstream copy(CopyPath(), std::ios::binary);
        copy << "G21 G90 G1 F600\n";
        for (int i = 1; i < 2000000; ++i)
            copy << "X" << i % 97 << " Y" << i % 89 << "\n";
    }
    struct stat before
    {};
    ASSERT_EQ(::stat(CopyPath().c_str(), &before), 0);

    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    SignalAndExpectTheStateSaved(pid, signal);

    ExpectTheCopyUntouched(before);
#endif
}

// Whether the process holds the file open (the load's read under way).
bool HoldsOpen(pid_t pid, const fs::path& file)
{
    std::error_code error;
    const fs::path target = fs::canonical(file, error);
    for (fs::directory_iterator entry("/proc/" + std::to_string(pid) + "/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        std::error_code ignored;
        if (fs::read_symlink(entry->path(), ignored) == target)
            return true;
    }
    return false;
}

// The signal comes while the file of the program it resumes is being read
// (sixty-four megabytes of long comment lines, whose read takes longer than
// their parse): the read is cancelled between two pieces, and the program
// ends as without a load, its saved copy untouched. The signal is sent
// once the program watches for it and the test sees the file open.
TEST_P(EndingSignals, EndTheProgramDuringTheReadOfALoad)
{
#ifndef MILLRUNE_PROGRAM
    GTEST_SKIP() << "built without the program";
#else
    const int signal = GetParam();
    WriteStartStateResumingAtTheStart();
    {
        std::ofstream copy(CopyPath(), std::ios::binary);
        const std::string line = "(" + std::string(998, 'c') + ")\n";
        copy << "G21 G90 G1 F600\n";
        for (int i = 0; i < 64000; ++i)
            copy << line;
    }
    struct stat before
    {};
    ASSERT_EQ(::stat(CopyPath().c_str(), &before), 0);

    const pid_t pid = StartProgram();
    ASSERT_GT(pid, 0);
    bool reading = false;
    for (int slice = 0; slice < 60000 && !reading; ++slice) {
        reading = Catches(pid, signal) && HoldsOpen(pid, CopyPath());
        int status = 0;
        if (!reading && ::waitpid(pid, &status, WNOHANG) == pid)
            FAIL() << "the program ended before the signal, status " << status;
        if (!reading)
            ::usleep(1000);
    }
    ASSERT_TRUE(reading) << "the read of the program was never seen under way";
    SignalAndExpectTheStateSaved(pid, signal);
    ExpectTheCopyUntouched(before);
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Program, EndingSignals, ::testing::Values(SIGTERM, SIGINT, SIGHUP), [](const ::testing::TestParamInfo<int>& info) {
        return std::string(info.param == SIGTERM ? "SIGTERM" : info.param == SIGINT ? "SIGINT" : "SIGHUP");
    });

}  // namespace

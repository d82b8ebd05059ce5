// The self-pipe behind TSignalWatcher (see SignalWatcher.h).

#include "platform/qt/SignalWatcher.h"

#include <array>
#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace {

// Only these three get the handler; their numbers fit in the one byte the handler writes.
constexpr std::array<int, 3> WatchedSignals = {SIGTERM, SIGINT, SIGHUP};

// The pipe's ends: [0] written by the handler, [1] read by the event loop.
std::atomic<int> WriteEnd{-1};
int Pipe[2] = {-1, -1};

extern "C" void OnEndingSignal(int signal)
{
    // write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const int fd = WriteEnd.load();
    if (fd >= 0) {
        const unsigned char number = static_cast<unsigned char>(signal);
        // A full pipe already holds a request: nothing is lost by dropping this one.
        [[maybe_unused]] const ssize_t written = ::write(fd, &number, 1);
    }
    errno = savedErrno;
}

bool MakeNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    // Non-blocking so the handler's write never stalls on a full pipe and ReadPipe's loop ends
    // once the pipe is empty; close-on-exec keeps the ends out of started programs.
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

}  // namespace

TSignalWatcher::TSignalWatcher(std::function<void(int)> action, QObject* parent)
    : QObject(parent), FAction(std::move(action))
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, Pipe) != 0)
        return;
    if (!MakeNonBlocking(Pipe[0]) || !MakeNonBlocking(Pipe[1])) {
        ::close(Pipe[0]);
        ::close(Pipe[1]);
        Pipe[0] = Pipe[1] = -1;
        return;
    }
    WriteEnd.store(Pipe[0]);
    FNotifier = new QSocketNotifier(Pipe[1], QSocketNotifier::Read, this);
    connect(FNotifier, &QSocketNotifier::activated, this, [this] { ReadPipe(); });

    struct sigaction handler = {};
    handler.sa_handler = OnEndingSignal;
    sigemptyset(&handler.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    handler.sa_flags = SA_RESTART;
    FInstalled = true;
    for (int signal : WatchedSignals)
        FInstalled = ::sigaction(signal, &handler, nullptr) == 0 && FInstalled;
}

TSignalWatcher::~TSignalWatcher()
{
    struct sigaction standard = {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    for (int signal : WatchedSignals)
        ::sigaction(signal, &standard, nullptr);
    // Handlers are reset first and the write end is cleared before the descriptors close, so a
    // late signal finds -1 rather than a closed descriptor.
    WriteEnd.store(-1);
    delete FNotifier;
    FNotifier = nullptr;
    for (int& fd : Pipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

void TSignalWatcher::ReadPipe()
{
    // Everything waiting is read; the last signal stands for all of them.
    int last = 0;
    unsigned char number = 0;
    // The loop ends when read returns -1 on the empty non-blocking socket.
    while (::read(Pipe[1], &number, 1) == 1)
        last = number;
    if (last != 0 && FAction)
        FAction(last);
}

#pragma once
// A process id that no running process has, for the tests of the temporary
// files that interrupted saves leave behind: the id of a child that has run,
// exited and been reaped.

#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace settings_test {

// The ended child's id as text; empty when no child could be started or
// reaped.
inline std::string EndedProcessId()
{
    const pid_t child = ::fork();
    if (child < 0)
        return {};
    if (child == 0)
        ::_exit(0);
    if (::waitpid(child, nullptr, 0) != child)
        return {};
    return std::to_string(child);
}

}  // namespace settings_test

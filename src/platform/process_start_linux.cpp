/*
 * Starts a program through a double fork and learns through a pipe whether it could be run. The
 * caller forks a child, which forks the grandchild that becomes the program and then exits at
 * once. The caller reaps the child and reads the pipe: two numbers name the step that failed,
 * while no data together with a clean exit of the child means success.
 */
#include "process_start.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

void writeAll(int fd, const void* data, size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = ::write(fd, bytes, size);
        // An interrupted write is repeated and a short one continues where it stopped; other
        // errors end the report quietly.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        bytes += written;
        size -= size_t(written);
    }
}

} // namespace

std::string startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingDirectory)
{
    // Everything the child needs is made before fork: after it only async-signal-safe calls are allowed.
    const std::string programText = program.string();
    const std::string directory = workingDirectory.string();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programText.c_str()));
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // The grandchild reports a failed exec through this pipe; a successful exec closes it unwritten.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::string("cannot start: ") + std::strerror(errno);

    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first because the close calls may overwrite errno.
        const int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        return std::string("cannot start: ") + std::strerror(error);
    }
    if (child == 0) {
        // A session of its own, and a second fork so init adopts the program and the player
        // never has to reap it.
        ::setsid();
        const pid_t grandchild = ::fork();
        // Exit code 1 tells the caller that the second fork failed.
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        // Stage 0 is entering the working directory, stage 1 running the program; the caller picks
        // its error text by it.
        int stage = 0;
        int error = 0;
        if (::chdir(directory.c_str()) != 0) {
            error = errno;
        } else {
            const int devNull = ::open("/dev/null", O_RDWR);
            if (devNull >= 0) {
                ::dup2(devNull, 0);
                ::dup2(devNull, 1);
                ::dup2(devNull, 2);
                // If the player itself ran with a standard descriptor closed, /dev/null may have
                // landed on 0 to 2 and must stay open.
                if (devNull > 2) ::close(devNull);
            }
            ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            ::execv(programText.c_str(), argv.data());
            // Reached only when execv failed, since on success it does not return.
            stage = 1;
            error = errno;
        }
        const int message[2] = {stage, error};
        writeAll(report[1], message, sizeof message);
        ::_exit(127);
    }

    ::close(report[1]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // The caller's own write end had to be closed before this read, or end of file would never
    // come after a successful exec.
    int message[2] = {0, 0};
    ssize_t got = 0;
    do {
        got = ::read(report[0], message, sizeof message);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    if (got == ssize_t(sizeof message))
        return std::string(message[0] == 0 ? "cannot enter " : "cannot run ") +
               (message[0] == 0 ? directory : programText) + ": " + std::strerror(message[1]);
    // A failed second fork also leaves the pipe empty, so the exit status has to be checked too.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "cannot start: fork failed";
    return {};
}

std::string executableFileName(const std::string& base)
{
    return base;
}

} // namespace platform

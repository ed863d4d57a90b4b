// Discord's local endpoint on Linux (and other Unix systems): a stream socket in the runtime folder.
#include "discord_ipc.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

std::string systemText(int code)
{
    return std::strerror(code);
}

// Owns a connected stream socket. The descriptor is closed in the destructor and nowhere else, so
// interrupt() can't leave another thread using a reused number; that thread must be done before
// the object is destroyed.
class UnixDiscordPipe final : public DiscordPipe
{
public:
    explicit UnixDiscordPipe(int fd) : m_fd(fd) {}
    ~UnixDiscordPipe() override { ::close(m_fd); }

    std::string write(std::string_view bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            // MSG_NOSIGNAL: a client that went away is an error to report, not a SIGPIPE.
            const ssize_t n = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return systemText(errno);
            }
            // A stream socket may take part of the data: if 4 of 10 bytes go out, the next send
            // starts at offset 4 with 6 left.
            done += std::size_t(n);
        }
        return {};
    }

    Read read(char* out, std::size_t size, int timeoutMs, std::string* error) override
    {
        using Clock = std::chrono::steady_clock;
        // One deadline covers the whole read, however many pieces arrive. With 1000 ms allowed and
        // a first piece after 400 ms, the rest has at most 600 ms.
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        std::size_t done = 0;
        while (done < size) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // Checked before polling, so a time-out of zero or less gives TimedOut even if data is
            // waiting, unless size is 0. After a TimedOut, out may already hold the first bytes,
            // and their count is not reported.
            if (left <= 0) return Read::TimedOut;
            pollfd waitFor{m_fd, POLLIN, 0};
            const int ready = ::poll(&waitFor, 1, int(left));
            if (ready < 0) {
                if (errno == EINTR) continue;
                if (error) *error = systemText(errno);
                return Read::Failed;
            }
            if (ready == 0) return Read::TimedOut;
            // poll also returns for a hang-up or socket error; recv then tells them apart, as 0 or
            // a negative result.
            const ssize_t n = ::recv(m_fd, out + done, size - done, 0);
            if (n == 0) return Read::End;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                if (error) *error = systemText(errno);
                return Read::Failed;
            }
            done += std::size_t(n);
        }
        return Read::Ok;
    }

    void interrupt() override
    {
        // A shut-down socket wakes a poll or recv in progress with an end of stream and fails
        // every later send; the descriptor stays valid until the destructor closes it.
        std::lock_guard guard(m_lock);
        if (!m_interrupted) ::shutdown(m_fd, SHUT_RDWR);
        m_interrupted = true;
    }

private:
    const int m_fd;
    std::mutex m_lock;
    bool m_interrupted = false;
};

std::string runtimeFolder()
{
    for (const char* name : {"XDG_RUNTIME_DIR", "TMPDIR", "TMP", "TEMP"}) {
        const char* value = std::getenv(name);
        // A variable that is set but empty counts as unset.
        if (value && *value) return value;
    }
    return "/tmp";
}

} // namespace

std::string discordPipeName(int index)
{
    std::string folder = runtimeFolder();
    // Strips trailing slashes but keeps a lone "/". "/run/user/1000/" with index 3 gives
    // "/run/user/1000/discord-ipc-3".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/discord-ipc-" + std::to_string(index);
}

std::unique_ptr<DiscordPipe> openDiscordPipe(int index, std::string* error)
{
    const std::string name = discordPipeName(index);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A name exactly as long as sun_path is refused too, because the copy below includes the
    // terminating null.
    if (name.size() >= sizeof(address.sun_path)) {
        if (error) *error = "socket path too long";
        return nullptr;
    }
    std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = systemText(errno);
        return nullptr;
    }
    int result = 0;
    do {
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        // The text is taken before close, which may change errno.
        if (error) *error = systemText(errno);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<UnixDiscordPipe>(fd);
}

} // namespace platform

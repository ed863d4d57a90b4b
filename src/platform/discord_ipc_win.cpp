// Discord's local endpoint on Windows: the named pipe \\?\pipe\discord-ipc-N, opened as a file for
// overlapped I/O, so a read can wait with a time-out and be cut short from another thread.
#include "discord_ipc.h"

#include <windows.h>

#include <string>

namespace platform {

namespace {

// FormatMessageA allocates the text, which LocalFree must release. Its trailing full stop and line
// break are removed so the message can sit inside a longer one; a code without a text becomes, for
// example, "system error 5".
std::string systemText(DWORD code)
{
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message = length && text ? std::string(text, length) : "system error " + std::to_string(code);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' ||
                                message.back() == '.'))
        message.pop_back();
    return message;
}

// Owns the pipe handle and two manual-reset events. m_io signals the end of a transfer and m_stop
// an interruption; m_stop is never reset, so an interrupted pipe stays unusable. All transfers
// share m_io, so only one may run at a time.
class WinDiscordPipe final : public DiscordPipe
{
public:
    explicit WinDiscordPipe(HANDLE pipe)
        : m_pipe(pipe), m_io(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
          m_stop(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {}

    ~WinDiscordPipe() override
    {
        CloseHandle(m_pipe);
        if (m_io) CloseHandle(m_io);
        if (m_stop) CloseHandle(m_stop);
    }

    // Either event may have failed to be created, so this must be checked before the first
    // transfer.
    bool usable() const { return m_io && m_stop; }

    std::string write(std::string_view bytes) override
    {
        std::size_t done = 0;
        while (done < bytes.size()) {
            DWORD moved = 0;
            std::string error;
            // There is no time limit here: a write to a client that doesn't read ends when the
            // pipe closes or interrupt() is called. The const_cast only serves the signature
            // shared with reading, as WriteFile does not change the buffer.
            const Read outcome = transfer(false, const_cast<char*>(bytes.data()) + done,
                                          DWORD(bytes.size() - done), INFINITE, &moved, &error);
            if (outcome == Read::End) return systemText(ERROR_BROKEN_PIPE);
            if (outcome != Read::Ok) return error.empty() ? systemText(ERROR_OPERATION_ABORTED) : error;
            done += moved;
        }
        return {};
    }

    Read read(char* out, std::size_t size, int timeoutMs, std::string* error) override
    {
        // The deadline is fixed once, so later pieces get only what is left: with the deadline at
        // tick 5000 and now at 4700, the next transfer waits at most 300 ms. A negative time-out
        // counts as 0.
        const ULONGLONG deadline = GetTickCount64() + ULONGLONG(timeoutMs < 0 ? 0 : timeoutMs);
        std::size_t done = 0;
        while (done < size) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) return Read::TimedOut;
            DWORD moved = 0;
            const Read outcome =
                transfer(true, out + done, DWORD(size - done), DWORD(deadline - now), &moved, error);
            if (outcome != Read::Ok) return outcome;
            done += moved;
        }
        return Read::Ok;
    }

    // Both calls are safe from any thread; the handles live until the destructor.
    void interrupt() override
    {
        // The event ends a wait in progress and stops later transfers from starting. Cancelling
        // with a null OVERLAPPED then reaches I/O on this handle from any thread of the process.
        SetEvent(m_stop);
        CancelIoEx(m_pipe, nullptr);
    }

private:
    // One overlapped read or write, waiting for it, for the stop event or for the time-out.
    Read transfer(bool reading, char* data, DWORD size, DWORD waitMs, DWORD* moved, std::string* error)
    {
        // Catches an interruption that came between two transfers, before new I/O is started.
        if (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0) return Read::End;
        OVERLAPPED overlapped{};
        // The previous transfer can leave this manual-reset event signaled, which would look like
        // completion of the new one.
        ResetEvent(m_io);
        overlapped.hEvent = m_io;
        const BOOL started = reading ? ReadFile(m_pipe, data, size, nullptr, &overlapped)
                                     : WriteFile(m_pipe, data, size, nullptr, &overlapped);
        // FALSE with ERROR_IO_PENDING is the normal case of a transfer still under way. One that
        // finished at once skips the wait and has its byte count collected below.
        if (!started) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED) return Read::End;
            if (code != ERROR_IO_PENDING) {
                if (error) *error = systemText(code);
                return Read::Failed;
            }
            // If both events are signaled, the lower index is reported, so a finished transfer
            // wins over a stop.
            const HANDLE events[2] = {m_io, m_stop};
            const DWORD woke = WaitForMultipleObjects(2, events, FALSE, waitMs);
            if (woke != WAIT_OBJECT_0) {
                // Cancelled, stopped or timed out: the transfer must be over before its buffer goes.
                CancelIoEx(m_pipe, &overlapped);
                DWORD ignored = 0;
                // Waits until the system has let go of the OVERLAPPED on this stack frame and of
                // the caller's buffer; returning earlier would let it write into memory already
                // reused.
                GetOverlappedResult(m_pipe, &overlapped, &ignored, TRUE);
                if (woke == WAIT_TIMEOUT) return Read::TimedOut;
                return Read::End;
            }
        }
        // The count comes from here for both immediate and pending transfers.
        // ERROR_OPERATION_ABORTED means interrupt() cancelled the I/O, which callers see as End.
        if (!GetOverlappedResult(m_pipe, &overlapped, moved, TRUE)) {
            const DWORD code = GetLastError();
            if (code == ERROR_BROKEN_PIPE || code == ERROR_PIPE_NOT_CONNECTED ||
                code == ERROR_OPERATION_ABORTED)
                return Read::End;
            if (error) *error = systemText(code);
            return Read::Failed;
        }
        // Without this, read() would make no progress on an empty result and go round again until
        // its deadline.
        if (reading && *moved == 0) return Read::End;
        return Read::Ok;
    }

    HANDLE m_pipe;
    HANDLE m_io;
    HANDLE m_stop;
};

} // namespace

std::string discordPipeName(int index)
{
    return "\\\\?\\pipe\\discord-ipc-" + std::to_string(index);
}

std::unique_ptr<DiscordPipe> openDiscordPipe(int index, std::string* error)
{
    // Repeats the name from discordPipeName() in wide form, so the two must be changed together.
    const std::wstring name = L"\\\\?\\pipe\\discord-ipc-" + std::to_wstring(index);
    // transfer() depends on FILE_FLAG_OVERLAPPED for its time-outs and cancellation. If no pipe
    // instance is free the open fails at once instead of waiting.
    const HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        if (error) *error = systemText(GetLastError());
        return nullptr;
    }
    // From here the object owns the handle, so the early return below closes it too.
    auto opened = std::make_unique<WinDiscordPipe>(pipe);
    if (!opened->usable()) {
        if (error) *error = systemText(GetLastError());
        return nullptr;
    }
    return opened;
}

} // namespace platform

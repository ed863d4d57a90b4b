#pragma once

// The local endpoint of a running Discord desktop client. Windows: the named pipes
// \\?\pipe\discord-ipc-0 to -9, opened as files. Elsewhere: the Unix sockets discord-ipc-0 to -9 in
// the first of XDG_RUNTIME_DIR, TMPDIR, TMP and TEMP that is set, else /tmp.
// Reads wait at most a given time and can be interrupted from any thread, so a client that never
// answers holds no one up for long, and a closing player holds no one up at all.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class DiscordPipe
{
public:
    enum class Read {
        Ok,       // every byte asked for arrived
        End,      // the other side closed the connection (or the pipe was interrupted)
        TimedOut, // no data within the time allowed
        Failed,   // an I/O error; the error text says which
    };

    virtual ~DiscordPipe() = default;

    // Writes the bytes with one write call where the system takes them at once. Returns an error
    // text (the system's own words), empty on success.
    virtual std::string write(std::string_view bytes) = 0;
    // Reads exactly `size` bytes into `out`, waiting at most `timeoutMs` in all. `error` gets the
    // system's words for Failed.
    virtual Read read(char* out, std::size_t size, int timeoutMs, std::string* error) = 0;
    // Safe from any thread while another reads or writes: the read or write in progress and every
    // later one end at once. The handle itself is released by the destructor.
    virtual void interrupt() = 0;
};

// Where the endpoint with this index (0 to 9) is looked for.
std::string discordPipeName(int index);

// Connects to the endpoint with this index; nothing, with `error` set, when no client listens there.
std::unique_ptr<DiscordPipe> openDiscordPipe(int index, std::string* error);

} // namespace platform

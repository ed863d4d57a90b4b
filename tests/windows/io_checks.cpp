// Text and I/O of the platform layer: PowerShell literals, durable files, the Discord pipe and the
// crash log.
#include "check.h"
#include "discord_ipc.h"
#include "durable_file.h"
#include "platform.h"
#include "ps_quote.h"

#include <windows.h>

#include <cstdint>

namespace wintest {

// PowerShell literals: every character PowerShell ends a single-quoted string at is doubled.
void powerShellQuoting()
{
    // One case: the name is printed with the result, and the text must turn into the quoted form
    // byte for byte.
    struct Row
    {
        const char* name;
        std::string text;
        std::string quoted;
    };
    // U+2018..U+201B in UTF-8; kept apart from the next literal so no hex escape runs on.
    const std::string lsq = "\xE2\x80\x98", rsq = "\xE2\x80\x99", low = "\xE2\x80\x9A", rev = "\xE2\x80\x9B";
    // The rows cover both directions. The five single-quote characters must be doubled, while
    // double quotes, dashes and dollar signs stay as they are. The cut sequence holds the first
    // two bytes of a curly quote without the third, so it must neither be doubled nor read past
    // the end.
    const Row rows[] = {
        {"plain path", "C:\\sonveyplayer\\sonveyplayer.exe", "'C:\\sonveyplayer\\sonveyplayer.exe'"},
        {"empty", "", "''"},
        {"apostrophe", "C:\\Users\\O'Brien", "'C:\\Users\\O''Brien'"},
        {"left single quote", "a" + lsq + "b", "'a" + lsq + lsq + "b'"},
        {"right single quote", "Zephra" + rsq + "s", "'Zephra" + rsq + rsq + "s'"},
        {"low single quote", low + "x", "'" + low + low + "x'"},
        {"reversed single quote", "x" + rev, "'x" + rev + rev + "'"},
        {"all five in a row", "'" + lsq + rsq + low + rev,
         "'''" + lsq + lsq + rsq + rsq + low + low + rev + rev + "'"},
        {"double quotes and dashes stay single",
         "\xE2\x80\x9C"
         "a\xE2\x80\x9D \xE2\x80\x94 \"b\"",
         "'\xE2\x80\x9C"
         "a\xE2\x80\x9D \xE2\x80\x94 \"b\"'"},
        {"cut sequence at the end", "a\xE2\x80", "'a\xE2\x80'"},
        {"no expansion inside", "$env:TEMP `n $(x)", "'$env:TEMP `n $(x)'"},
    };
    for (const Row& row : rows) {
        const std::string quoted = platform::quotePowerShell(row.text);
        report(quoted == row.quoted,
               std::string(row.name) + (quoted == row.quoted ? "" : " (got " + quoted + ")"), __FILE__,
               __LINE__);
    }
}

// Durable writes and replacements.
void durableFile()
{
    // Uses a folder of this run's own, so the file names can be fixed and the missing subfolder
    // below is sure to be missing.
    const fs::path folder = scratchFolder("durable");
    const fs::path file = folder / L"library.json";
    // The explicit length keeps the bytes after the zero. The line ends, the zero and 0x1a would
    // be changed or cut short by a text-mode write.
    const std::string binary("a\r\nb\n\0c\x1a", 8);

    CHECK_EQ(durable_file::write_synced(file, "a longer first content"), "");
    // Eight bytes over twenty-two: the tail of the longer content must be gone, which shows that
    // the file is truncated and not just overwritten from its start.
    CHECK_EQ(durable_file::write_synced(file, binary), "");
    CHECK(readFile(file) == binary);
    CHECK_EQ(durable_file::write_synced(file, ""), "");
    CHECK(fs::exists(file) && fs::file_size(file) == 0);

    // A missing parent folder has to give an error and must not be created along the way.
    const std::string error = durable_file::write_synced(folder / L"missing" / L"x.json", "x");
    CHECK(!error.empty());
    CHECK(!fs::exists(folder / L"missing"));

    const fs::path temporary = folder / L"library.json.tmp";
    CHECK_EQ(durable_file::write_synced(file, "old"), "");
    CHECK_EQ(durable_file::replace_synced(file, temporary, "new"), "");
    CHECK_EQ(readFile(file), "new");
    CHECK(!fs::exists(temporary));

    // A reader that does not share deletion keeps the target in place; the temporary file goes.
    HANDLE reader = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    CHECK(reader != INVALID_HANDLE_VALUE);
    // The result is kept and the reader closed before checking, since the open handle would also
    // block the removal of the folder at the end.
    const std::string blocked = durable_file::replace_synced(file, temporary, "newer");
    CloseHandle(reader);
    CHECK(!blocked.empty());
    if (!blocked.empty()) note("replace over an open target: " + blocked);
    CHECK_EQ(readFile(file), "new");
    CHECK(!fs::exists(temporary));

    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

namespace {

// The Discord pipe against a named-pipe server of the test's own.

std::string frame(std::uint32_t op, const std::string& json)
{
    // Builds an eight-byte header, the op and then the JSON's length, both lowest byte first,
    // followed by the JSON. For the 32-byte greeting used below the length bytes are 20 00 00 00.
    std::string bytes(8, '\0');
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(i)] = char((op >> (8 * i)) & 0xff);
        bytes[size_t(4 + i)] = char((json.size() >> (8 * i)) & 0xff);
    }
    return bytes + json;
}

// Reverses the header coding of frame: it starts at the highest byte and shifts, so 2f 00 00 00
// gives 47. Without the cast a byte from 0x80 up would be sign-extended and spoil the upper bits.
std::uint32_t le32(const char* bytes)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[i]);
    return value;
}

// One client at a time: reads one frame, answers with `reply`, then holds or closes the connection.
struct PipeServer
{
    HANDLE pipe = INVALID_HANDLE_VALUE;
    // Set once to let the serving thread finish. It is a manual-reset event, so it stays set and
    // hangUp followed by the destructor does no harm.
    HANDLE release = nullptr;
    HANDLE thread = nullptr;
    std::string reply;
    // Written by the serving thread before it sends the reply, so the test may read it once it has
    // the reply in hand.
    std::string received;

    PipeServer(int index, std::string answer) : reply(std::move(answer))
    {
        const std::wstring name = L"\\\\.\\pipe\\discord-ipc-" + std::to_wstring(index);
        // Allows a single instance, so creation fails while another server holds the name. No
        // thread is started then, and listening() returns false.
        pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                                PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (pipe != INVALID_HANDLE_VALUE)
            thread = CreateThread(nullptr, 0, &PipeServer::serve, this, 0, nullptr);
    }
    ~PipeServer()
    {
        // The order matters: release the thread, wait for it, and only then close the pipe and the
        // event it uses.
        SetEvent(release);
        if (thread) {
            WaitForSingleObject(thread, 5000);
            CloseHandle(thread);
        }
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
        CloseHandle(release);
    }
    bool listening() const { return thread != nullptr; }
    // Ends the connection from the server's side.
    void hangUp()
    {
        SetEvent(release);
        WaitForSingleObject(thread, 5000);
    }

    bool readExactly(char* out, DWORD size)
    {
        // A byte pipe may hand over a frame in pieces, such as 3 bytes and then 5 of an 8-byte
        // header, so it reads on until the size is reached. False means the connection failed or
        // ended first.
        DWORD done = 0;
        while (done < size) {
            DWORD got = 0;
            if (!ReadFile(pipe, out + done, size - done, &got, nullptr) || got == 0) return false;
            done += got;
        }
        return true;
    }

    static DWORD WINAPI serve(void* self)
    {
        auto* server = static_cast<PipeServer*>(self);
        // A client may connect between the creation of the pipe and this call. The call then fails
        // with ERROR_PIPE_CONNECTED although the connection is good.
        if (!ConnectNamedPipe(server->pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return 1;
        char header[8];
        if (server->readExactly(header, 8)) {
            std::string body(le32(header + 4), '\0');
            if (server->readExactly(body.data(), DWORD(body.size())))
                server->received = std::string(header, 8) + body;
            DWORD written = 0;
            WriteFile(server->pipe, server->reply.data(), DWORD(server->reply.size()), &written, nullptr);
        }
        // Holds the connection open so the client can test a silent server, but for ten seconds at
        // most, so a failed test can't keep the thread forever.
        WaitForSingleObject(server->release, 10000);
        // Waits until the client has read the reply, because disconnecting throws away what is
        // still unread.
        FlushFileBuffers(server->pipe);
        DisconnectNamedPipe(server->pipe);
        return 0;
    }
};

DWORD WINAPI interruptLater(void* pipe)
{
    // Gives the main thread time to enter its long read, so that the interrupt hits a read in
    // progress.
    Sleep(200);
    static_cast<platform::DiscordPipe*>(pipe)->interrupt();
    return 0;
}

} // namespace

// Plays a whole exchange with a server in this process: no server, greeting and reply, a read that
// times out, an interrupted read and a server that hangs up.
void discordPipe()
{
    using Read = platform::DiscordPipe::Read;
    constexpr int INDEX = 7;
    CHECK_EQ(platform::discordPipeName(INDEX), "\\\\?\\pipe\\discord-ipc-7");

    std::string error;
    // The test serves only index 7, so opening 6 has to fail with a message, provided that no
    // other program is serving it.
    CHECK(!platform::openDiscordPipe(INDEX - 1, &error));
    CHECK(!error.empty());
    note("no client listening: " + error);

    const std::string hello = frame(0, R"({"v":1,"client_id":"1234567890"})");
    const std::string ready = R"({"cmd":"DISPATCH","evt":"READY","data":{"v":1}})";
    {
        PipeServer server(INDEX, frame(1, ready));
        CHECK(server.listening());
        error.clear();
        auto pipe = platform::openDiscordPipe(INDEX, &error);
        CHECK(pipe != nullptr);
        if (!pipe) {
            note("connect failed: " + error);
            return;
        }
        CHECK_EQ(pipe->write(hello), "");
        char header[8];
        CHECK(pipe->read(header, 8, 3000, &error) == Read::Ok);
        CHECK_EQ(le32(header), 1u);
        std::string body(le32(header + 4), '\0');
        CHECK_EQ(body.size(), ready.size());
        CHECK(pipe->read(body.data(), body.size(), 3000, &error) == Read::Ok);
        CHECK_EQ(body, ready);
        CHECK(server.received == hello);

        // Nothing more comes: the read gives up at its time limit, not before and not much later.
        ULONGLONG start = GetTickCount64();
        CHECK(pipe->read(header, 8, 300, &error) == Read::TimedOut);
        ULONGLONG took = GetTickCount64() - start;
        // The lower bound is a little under 300 because the tick count moves in steps of some 10
        // to 16 ms; the upper one leaves room for a busy machine.
        CHECK(took >= 250 && took < 3000);

        // Another thread cuts a long wait short, and the pipe stays closed for writes after it.
        HANDLE stopper = CreateThread(nullptr, 0, interruptLater, pipe.get(), 0, nullptr);
        start = GetTickCount64();
        // The interrupt comes after about 200 ms, so ending well under the limit of 10000, and
        // with End instead of TimedOut, shows that it was the interrupt that stopped the read.
        CHECK(pipe->read(header, 8, 10000, &error) == Read::End);
        took = GetTickCount64() - start;
        CHECK(took < 5000);
        // The other thread holds a bare pointer to the pipe, so it has to finish before the block
        // ends and the pipe is destroyed.
        WaitForSingleObject(stopper, 5000);
        CloseHandle(stopper);
        CHECK(!pipe->write(hello).empty());
    }
    {
        // The client hanging up on its side reads as the end of the connection.
        PipeServer server(INDEX, frame(1, ready));
        auto pipe = platform::openDiscordPipe(INDEX, &error);
        CHECK(pipe != nullptr);
        if (!pipe) return;
        CHECK_EQ(pipe->write(hello), "");
        // Header and body are taken in one read this time, 8 + 47 = 55 bytes, leaving nothing
        // unread when the server hangs up.
        std::string answer(8 + ready.size(), '\0');
        CHECK(pipe->read(answer.data(), answer.size(), 3000, &error) == Read::Ok);
        server.hangUp();
        char more[8];
        CHECK(pipe->read(more, 8, 3000, &error) == Read::End);
    }
}

namespace {

// Runs a copy of this program that crashes with the fatal-fault handler armed; its exit code.
DWORD crashCopy(const fs::path& log, const std::wstring& kind)
{
    const std::wstring program = platform::executablePath().wstring();
    // Both paths are quoted because they may contain spaces. CreateProcessW may write to the
    // command line, so it gets the string's own buffer.
    std::wstring line = L"\"" + program + L"\" crash \"" + log.wstring() + L"\" " + kind;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return 0;
    // Stays 0 when the copy runs past 30 seconds and is ended, the same result as a failed start.
    // Neither crash expected below exits with 0, so both cases fail their check.
    DWORD code = 0;
    if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

bool startsWith(const std::string& text, const std::string& prefix)
{
    // A text shorter than the prefix compares as unequal, so an empty or missing log gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

// A fault and an abort each leave the crashing stack and the other thread's stack in the log.
void crashLog()
{
    const fs::path folder = scratchFolder("crash");
    // An unhandled access violation becomes the exit code, so this also shows that the handler did
    // not swallow the fault after writing the log.
    CHECK_EQ(crashCopy(folder / L"fault.log", L"fault"), DWORD(EXCEPTION_ACCESS_VIOLATION));
    const std::string fault = readFile(folder / L"fault.log");
    CHECK(startsWith(fault, "fatal exception 0x00000000C0000005\r\ncrashing thread "));
    CHECK(fault.find("platform_tests.exe+0x") != std::string::npos);
    CHECK(fault.find("\r\nthread ") != std::string::npos);

    // Microsoft's C runtime ends an aborted program with exit code 3.
    CHECK_EQ(crashCopy(folder / L"abort.log", L"abort"), 3ul);
    const std::string aborted = readFile(folder / L"abort.log");
    CHECK(startsWith(aborted, "abort\r\ncrashing thread "));
    CHECK(aborted.find("platform_tests.exe+0x") != std::string::npos);
    CHECK(aborted.find("\r\nthread ") != std::string::npos);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace wintest

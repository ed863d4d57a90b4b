/*
 * Starts a program with CreateProcessW, which takes one command line instead of a list of
 * arguments. The program path and the arguments are therefore joined into one text, quoted so that
 * the usual Windows parsing splits them back unchanged. A failure comes back as the system's own
 * message.
 */
#include "process_start.h"
#include "utf8_win.h"

#include <windows.h>

namespace platform {

namespace {

// One argument as CommandLineToArgvW reads it back: quoted when needed, backslashes before a quote
// or the closing quote doubled.
void appendQuoted(std::wstring& line, const std::wstring& argument)
{
    // An empty argument needs quotes as well, or it would vanish from the line.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    // The end is tested inside the loop because backslashes at the end of the text need their own
    // treatment.
    for (auto it = argument.begin();; ++it) {
        size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            // The extra backslash escapes the quote itself: one backslash and a quote become three
            // backslashes and a quote.
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

std::string lastErrorText(DWORD code)
{
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, which
    // LocalFree must release.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text;
    if (length && buffer) {
        text = narrow(std::wstring_view(buffer, length));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
    }
    if (buffer) LocalFree(buffer);
    return text.empty() ? "error " + std::to_string(code) : text;
}

} // namespace

std::string startDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workingDirectory)
{
    const std::wstring programPath = program.wstring();
    std::wstring commandLine;
    // The first word becomes the program's argv[0]; without it the first real argument would be
    // taken for the name.
    appendQuoted(commandLine, programPath);
    for (const std::string& argument : arguments) {
        commandLine += L' ';
        appendQuoted(commandLine, widen(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::wstring directory = workingDirectory.wstring();
    // CreateProcessW may write into the command line, so it gets the modifiable text.
    const BOOL started = CreateProcessW(programPath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_NO_WINDOW,
                                        nullptr, directory.c_str(), &startup, &process);
    if (!started) return lastErrorText(GetLastError());
    // Closing the handles gives up only the player's references; the program runs on.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

std::string executableFileName(const std::string& base)
{
    return base + ".exe";
}

} // namespace platform

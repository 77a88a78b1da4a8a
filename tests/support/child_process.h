// Starting helper programs from a test: where this test program lives, and a
// child process run to its end with a bounded wait.
#pragma once

#include <windows.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace testing_support {

inline std::wstring ProgramPath()
{
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), MAX_PATH);
    return std::wstring(path.data(), length);
}

// Without the trailing backslash.
inline std::wstring ProgramDirectory()
{
    const std::wstring path = ProgramPath();
    return path.substr(0, path.find_last_of(L'\\'));
}

// Runs the program with the whole command line (its own name first) and
// returns its exit code, or nothing when it could not be started or did not
// end within a minute: a hung child fails the test instead of blocking the run.
inline std::optional<DWORD> RunChildProcess(const std::wstring& program, std::wstring commandLine)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return std::nullopt;
    }
    struct HandleCloser {
        void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
    };
    const std::unique_ptr<void, HandleCloser> processHandle(process.hProcess);
    const std::unique_ptr<void, HandleCloser> threadHandle(process.hThread);

    constexpr DWORD Limit = 60'000;
    DWORD code = 0;
    if (::WaitForSingleObject(process.hProcess, Limit) != WAIT_OBJECT_0 ||
        !::GetExitCodeProcess(process.hProcess, &code)) {
        return std::nullopt;
    }
    return code;
}

}  // namespace testing_support

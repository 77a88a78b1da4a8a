// The log shared by the volume-encryption stand-in library and the process
// that loads it: one line per event, appended to the file named by
// FVEAPI_STANDIN_LOG. Nothing is written when the variable is not set.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace testing_support {

inline constexpr const wchar_t* StandinLogVariable = L"FVEAPI_STANDIN_LOG";

inline void AppendStandinLog(std::string_view line)
{
    std::array<wchar_t, MAX_PATH> path{};
    const DWORD length = ::GetEnvironmentVariableW(StandinLogVariable, path.data(), MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return;
    }
    const HANDLE file = ::CreateFileW(path.data(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return;
    }
    std::string text(line);
    text.push_back('\n');
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}

inline std::string Hex(std::uint64_t value, int digits)
{
    std::string text(static_cast<std::size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    }
    return text;
}

}  // namespace testing_support

// Stands in for the volume-encryption API library, which Wine does not have.
// It logs every call with its arguments (standin_log.h) and answers as the
// FVEAPI_STANDIN_* variables of its process say:
//   FVEAPI_STANDIN_OPEN    status of FveOpenVolumeW (default 0)
//   FVEAPI_STANDIN_HANDLE  handle that a successful open hands out (default 0x5eed)
//   FVEAPI_STANDIN_STATUS  status of FveGetStatus (default 0)
//   FVEAPI_STANDIN_FLAGS   statusFlags written on success (default 0)
//   FVEAPI_STANDIN_FILL    when set, the byte written over the record's other bytes
// Built without FveCloseVolume when FVEAPI_STANDIN_WITHOUT_CLOSE is defined.
#include "standin_log.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>

using testing_support::AppendStandinLog;
using testing_support::Hex;

namespace {

constexpr std::size_t RecordSize = 32;
constexpr std::size_t FlagsOffset = 12;

std::optional<std::uint32_t> ScriptValue(const wchar_t* name)
{
    wchar_t text[32] = {};
    const DWORD length = ::GetEnvironmentVariableW(name, text, 32);
    if (length == 0 || length >= 32) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::wcstoul(text, nullptr, 0));
}

std::uint32_t ScriptValueOr(const wchar_t* name, std::uint32_t fallback)
{
    return ScriptValue(name).value_or(fallback);
}

std::string HandleText(HANDLE handle)
{
    return Hex(reinterpret_cast<std::uintptr_t>(handle), 16);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI FveOpenVolumeW(PCWSTR volumeName, DWORD flags, HANDLE* volume)
{
    std::string line = "open name=";
    for (PCWSTR unit = volumeName; *unit != L'\0'; ++unit) {
        line += Hex(static_cast<std::uint16_t>(*unit), 4);
    }
    line += " flags=" + Hex(flags, 8) + " handle=" + HandleText(*volume);
    AppendStandinLog(line);

    const auto status = static_cast<HRESULT>(ScriptValueOr(L"FVEAPI_STANDIN_OPEN", 0));
    if (status == 0) {
        *volume = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(ScriptValueOr(L"FVEAPI_STANDIN_HANDLE", 0x5eed)));
    }
    return status;
}

extern "C" __declspec(dllexport) HRESULT WINAPI FveGetStatus(HANDLE volume, std::uint8_t* record)
{
    std::string line = "status handle=" + HandleText(volume) + " record=";
    for (std::size_t i = 0; i < RecordSize; ++i) {
        line += Hex(record[i], 2);
    }
    AppendStandinLog(line);

    const auto status = static_cast<HRESULT>(ScriptValueOr(L"FVEAPI_STANDIN_STATUS", 0));
    if (status == 0) {
        if (const auto fill = ScriptValue(L"FVEAPI_STANDIN_FILL")) {
            std::memset(record, static_cast<int>(*fill & 0xFF), RecordSize);
        }
        const std::uint32_t flags = ScriptValueOr(L"FVEAPI_STANDIN_FLAGS", 0);
        std::memcpy(record + FlagsOffset, &flags, sizeof flags);
    }
    return status;
}

#ifndef FVEAPI_STANDIN_WITHOUT_CLOSE
extern "C" __declspec(dllexport) HRESULT WINAPI FveCloseVolume(HANDLE volume)
{
    AppendStandinLog("close handle=" + HandleText(volume));
    return 0;
}
#endif

// "free" when the library is unloaded by FreeLibrary, "exit" when it is still
// loaded as the process ends.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        ::DisableThreadLibraryCalls(instance);
        AppendStandinLog("attach");
    } else if (reason == DLL_PROCESS_DETACH) {
        AppendStandinLog(reserved == nullptr ? "detach free" : "detach exit");
    }
    return TRUE;
}

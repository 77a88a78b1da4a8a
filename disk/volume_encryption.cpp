/*
 * Reads one status bit of a volume through three entry points of fveapi.dll, which a static
 * initialiser loads during start-up and an atexit handler frees at exit. InitFveApi sets FveModule
 * only when all three lookups succeed, and GetVolumeEncryptionFlag returns nothing while FveModule
 * is null. Each query opens the volume and hands FveGetStatus a zeroed 32-byte record that carries
 * its size and version. It then closes the volume and tests one bit of the flags word.
 */
#include "disk/volume_encryption.h"

#include "os/startup_order.h"

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using FveOpenVolumeWFunction = HRESULT(WINAPI*)(PCWSTR volumeName, DWORD flags, HANDLE* volume);
using FveGetStatusFunction = HRESULT(WINAPI*)(HANDLE volume, std::uint8_t* status);
using FveCloseVolumeFunction = HRESULT(WINAPI*)(HANDLE volume);

// Status record exchanged with FveGetStatus, little-endian.
constexpr std::size_t FveStatusRecordSize = 32;
using FveStatusRecord = std::array<std::uint8_t, FveStatusRecordSize>;
constexpr std::size_t FveStatusSizeOffset = 0;
constexpr std::size_t FveStatusVersionOffset = 4;
constexpr std::size_t FveStatusFlagsOffset = 12;
constexpr std::uint32_t FveStatusVersion = 2;
constexpr std::uint32_t FveStatusEncryptionFlag = 0x8;

// Settled once during start-up; FveModule is set only when all three entry
// points were found, and the pointers are read only while it is set.
HMODULE FveModule = nullptr;
FveOpenVolumeWFunction FveOpenVolumeWProc = nullptr;
FveGetStatusFunction FveGetStatusProc = nullptr;
FveCloseVolumeFunction FveCloseVolumeProc = nullptr;

// Returns null when the module does not export name, and InitFveApi checks each of the three
// results for that.
template <typename Function>
Function LookUp(HMODULE module, const char* name)
{
    // Through void(*)(), the one function type that converts to any other
    // without a cast-function-type warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
}

void FreeFveApi()
{
    if (FveModule != nullptr) {
        ::FreeLibrary(FveModule);
    }
}

// StaticInitialiser drops its return value, so later code learns of the load only through
// FveModule.
bool InitFveApi()
{
    // System directory only: a copy beside the program must never be loaded.
    const HMODULE module = ::LoadLibraryExW(L"fveapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module != nullptr) {
        FveOpenVolumeWProc = LookUp<FveOpenVolumeWFunction>(module, "FveOpenVolumeW");
        FveGetStatusProc = LookUp<FveGetStatusFunction>(module, "FveGetStatus");
        FveCloseVolumeProc = LookUp<FveCloseVolumeFunction>(module, "FveCloseVolume");
        if (FveOpenVolumeWProc != nullptr && FveGetStatusProc != nullptr && FveCloseVolumeProc != nullptr) {
            FveModule = module;
        } else {
            ::FreeLibrary(module);
        }
    }
    // Registered whether or not the load succeeded; the null test in FreeFveApi makes the failed
    // case do nothing.
    std::atexit(FreeFveApi);
    return FveModule != nullptr;
}

// InitFveApi calls Windows directly rather than through WinApiInstance, which is made at a later
// step and is still empty at this point.
[[gnu::init_priority(startup::InitFveApiStep)]] const startup::StaticInitialiser fveApiInitialiser(InitFveApi);

}  // namespace

std::wstring NarrowToWide(const std::string& text)
{
    std::wstring wide;
    for (const char byte : text) {
        if (byte == '\0') {
            break;
        }
        // The unsigned char step keeps bytes above 0x7F positive: byte 0xE9 becomes U+00E9, not
        // 0xFFE9.
        wide.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return wide;
}

std::optional<bool> GetVolumeEncryptionFlag(const std::string& volumeName)
{
    const std::wstring wideName = NarrowToWide(volumeName);
    if (FveModule == nullptr) {
        return std::nullopt;
    }

    HANDLE volume = INVALID_HANDLE_VALUE;
    // Any nonzero HRESULT, S_FALSE included, counts as failure; volume is used only after this
    // call succeeds.
    if (FveOpenVolumeWProc(wideName.c_str(), 0, &volume) != 0) {
        return std::nullopt;
    }

    FveStatusRecord record{};
    const std::uint32_t recordSize = FveStatusRecordSize;
    std::memcpy(record.data() + FveStatusSizeOffset, &recordSize, sizeof recordSize);
    std::memcpy(record.data() + FveStatusVersionOffset, &FveStatusVersion, sizeof FveStatusVersion);
    const HRESULT status = FveGetStatusProc(volume, record.data());
    // Closed before the status is checked, so the volume is released on both paths.
    FveCloseVolumeProc(volume);
    if (status != 0) {
        return std::nullopt;
    }

    std::uint32_t statusFlags = 0;
    std::memcpy(&statusFlags, record.data() + FveStatusFlagsOffset, sizeof statusFlags);
    // Flags 0x0C give 0x0C & 0x8 = 8, so the result is true; flags 0x04 give false.
    return (statusFlags & FveStatusEncryptionFlag) != 0;
}

#include "app/system_disk.h"

#include "app/machine_id.h"
#include "disk/disk_queries.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <optional>

namespace {

// Units of the Windows-directory buffer.
constexpr UINT DirectoryBufferSize = 1024;

constexpr std::string_view VolumePathPrefix = "\\\\?\\";
constexpr std::string_view PhysicalDrivePrefix = "\\\\.\\PhysicalDrive";

constexpr bool IsSlash(wchar_t unit)
{
    return unit == L'\\' || unit == L'/';
}

constexpr bool IsAsciiLetter(wchar_t unit)
{
    return (unit >= L'A' && unit <= L'Z') || (unit >= L'a' && unit <= L'z');
}

}  // namespace

std::wstring_view RootName(std::wstring_view path)
{
    const std::size_t n = path.size();
    if (n < 2) {
        return {};
    }
    if (path[1] == L':' && IsAsciiLetter(path[0])) {
        return path.substr(0, 2);
    }
    if (!IsSlash(path[0])) {
        return {};
    }
    // Device prefixes "\\?\", "\\.\" and "\??\".
    if (n >= 4 && IsSlash(path[3]) && (n == 4 || !IsSlash(path[4])) &&
        ((IsSlash(path[1]) && (path[2] == L'?' || path[2] == L'.')) || (path[1] == L'?' && path[2] == L'?'))) {
        return path.substr(0, 3);
    }
    // Network name "\\server", up to the next slash.
    if (n >= 3 && IsSlash(path[1]) && !IsSlash(path[2])) {
        return path.substr(0, path.find_first_of(L"\\/", 3));
    }
    return {};
}

std::wstring VolumePath(std::wstring_view rootName)
{
    std::wstring path(VolumePathPrefix.begin(), VolumePathPrefix.end());
    path.append(rootName);
    return path;
}

std::string PhysicalDrivePath(std::uint32_t diskNumber)
{
    std::string path(PhysicalDrivePrefix);
    path += std::to_string(diskNumber);
    return path;
}

std::string JoinIdentity(std::string_view serialNumber, std::string_view productId)
{
    std::string identity;
    identity.reserve(serialNumber.size() + 1 + productId.size());
    identity.append(serialNumber);
    identity += ' ';
    identity.append(productId);
    return identity;
}

std::string GetDiskIdentityOfDirectory(std::wstring_view directory)
{
    // An empty root name still goes to the open, which then fails.
    const std::wstring volumePath = VolumePath(RootName(directory));
    const HANDLE opened = ::CreateFileW(volumePath.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::uint32_t diskNumber = 0;
    {
        const UniqueHandle volume(opened);
        // A failed request reads as disk 0.
        diskNumber = GetVolumeDiskNumber(volume.get()).value;
    }
    const std::optional<DiskInfo> record = QueryDiskInfo(PhysicalDrivePath(diskNumber));
    if (!record) {
        return {};
    }
    return JoinIdentity(record->serialNumber, record->productId);
}

std::string GetSystemDiskIdentity()
{
    std::array<wchar_t, DirectoryBufferSize> buffer{};
    if (::GetSystemWindowsDirectoryW(buffer.data(), DirectoryBufferSize) == 0) {
        return {};
    }
    const auto end = std::find(buffer.begin(), buffer.end(), L'\0');
    return GetDiskIdentityOfDirectory(std::wstring_view(buffer.data(), static_cast<std::size_t>(end - buffer.begin())));
}

std::string GetMachineId()
{
    const std::string identity = GetSystemDiskIdentity();
    if (identity.empty()) {
        return std::string(MachineIdTemplate);
    }
    return FormatMachineId(HashIdentity(identity));
}

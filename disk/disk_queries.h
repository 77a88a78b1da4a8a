// The disk number behind a volume and the identity record of a physical disk,
// read with storage device-control requests.
#pragma once

#include "disk/disk_info.h"

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <system_error>

// Owns one open handle for a scope and closes it with closeFunction, unless it
// is null. Fill it only after comparing the open's result with
// INVALID_HANDLE_VALUE.
class UniqueHandle {
public:
    using CloseFunction = BOOL(WINAPI*)(HANDLE);

    explicit UniqueHandle(HANDLE owned, CloseFunction close = ::CloseHandle) noexcept
        : closeFunction(close), handle(owned)
    {
    }
    ~UniqueHandle();
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    HANDLE get() const noexcept { return handle; }

private:
    CloseFunction closeFunction;
    HANDLE handle;
};

// Disk number of the volume's first extent. The handle is borrowed.
QueryResult GetVolumeDiskNumber(HANDLE volume);

// Opens the device (through WinApiInstance), reads its descriptor and sector
// sizes, closes it. Absent when it cannot be opened or either query fails.
std::optional<DiskInfo> QueryDiskInfo(const std::string& devicePath);

bool FillDiskInfo(DiskInfo& record, HANDLE device);
std::error_code QueryDeviceDescriptor(DiskInfo& record, HANDLE device);
std::error_code QuerySectorSizes(DiskInfo& record, HANDLE device);

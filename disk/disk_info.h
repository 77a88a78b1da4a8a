// The disk-information record and the result of a numeric device query.
// Pure C++: no Windows headers.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

struct DiskInfo {
    std::string productId;
    std::string vendorId;
    std::string serialNumber;
    std::string spareText;
    std::uint16_t busType = 0;
    std::uint16_t deviceType = 0x7F;
    std::int32_t spareNumber = -1;
    std::uint32_t logicalSectorSize = 0;
    std::uint32_t physicalSectorSize = 0;
    bool removable = false;
    bool spareFlag = false;
};

// value is 0 whenever error is set; error carries the Win32 error number in
// the system category.
struct QueryResult {
    std::uint32_t value = 0;
    std::error_code error;
};

// A Win32 error number as an error code; 0 is success.
inline std::error_code SystemError(std::uint32_t win32Error)
{
    return {static_cast<int>(win32Error), std::system_category()};
}

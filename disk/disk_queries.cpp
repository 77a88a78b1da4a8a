#include "disk/disk_queries.h"

#include "disk/device_descriptor.h"
#include "disk/ioctl_buffer.h"
#include "disk/ioctl_codes.h"
#include "disk/reply_bytes.h"
#include "os/win_api.h"

#include <array>
#include <cstring>
#include <span>

namespace {

// STORAGE_PROPERTY_QUERY
constexpr std::uint32_t PropertyQueryPropertyIdOffset = 0;
constexpr std::uint32_t PropertyQueryQueryTypeOffset = 4;

// VOLUME_DISK_EXTENTS: the count, then DISK_EXTENT entries from byte 8.
constexpr std::uint32_t DiskExtentsNumberOfDiskExtentsOffset = 0;
constexpr std::uint32_t DiskExtentsFirstDiskNumberOffset = 8;
constexpr std::uint32_t DiskExtentsMinimumSize = 12;

// STORAGE_ACCESS_ALIGNMENT_DESCRIPTOR
constexpr std::uint32_t AlignmentBytesPerLogicalSectorOffset = 16;
constexpr std::uint32_t AlignmentBytesPerPhysicalSectorOffset = 20;
constexpr std::uint32_t AlignmentMinimumSize = 24;

// DISK_GEOMETRY
constexpr std::uint32_t GeometryBytesPerSectorOffset = 20;
constexpr std::uint32_t GeometryMinimumSize = 24;

using PropertyQuery = std::array<std::uint8_t, StoragePropertyQuerySize>;

PropertyQuery MakePropertyQuery(std::uint32_t propertyId)
{
    PropertyQuery query{};
    std::memcpy(query.data() + PropertyQueryPropertyIdOffset, &propertyId, sizeof propertyId);
    std::memcpy(query.data() + PropertyQueryQueryTypeOffset, &PropertyStandardQuery, sizeof PropertyStandardQuery);
    return query;
}

}  // namespace

UniqueHandle::~UniqueHandle()
{
    if (handle != nullptr) {
        closeFunction(handle);
    }
}

QueryResult GetVolumeDiskNumber(HANDLE volume)
{
    IoctlBuffer buffer;
    if (!DeviceIoControlBuffered(buffer, volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0)) {
        return {0, SystemError(buffer.lastError)};
    }
    const auto reply = ReplyBytes(buffer);
    // No first extent, no disk number.
    if (reply.size() < DiskExtentsMinimumSize || ReadUInt32(reply, DiskExtentsNumberOfDiskExtentsOffset) == 0) {
        return {0, SystemError(ERROR_INVALID_DATA)};
    }
    return {ReadUInt32(reply, DiskExtentsFirstDiskNumberOffset), {}};
}

std::optional<DiskInfo> QueryDiskInfo(const std::string& devicePath)
{
    os::Kernel32& kernel32 = *WinApiInstance;
    const HANDLE opened = kernel32.CreateFileA(devicePath.c_str(), FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    const UniqueHandle device(opened);
    // Declared after the handle, so that it is gone before the handle closes.
    DiskInfo record;
    if (!FillDiskInfo(record, device.get())) {
        return std::nullopt;
    }
    return record;
}

bool FillDiskInfo(DiskInfo& record, HANDLE device)
{
    const std::error_code descriptorError = QueryDeviceDescriptor(record, device);
    const std::error_code sectorSizesError = QuerySectorSizes(record, device);
    return descriptorError.value() == 0 && sectorSizesError.value() == 0;
}

std::error_code QueryDeviceDescriptor(DiskInfo& record, HANDLE device)
{
    const PropertyQuery query = MakePropertyQuery(StorageDeviceProperty);
    IoctlBuffer buffer;
    if (!DeviceIoControlBuffered(buffer, device, IOCTL_STORAGE_QUERY_PROPERTY, query.data(),
                                 StoragePropertyQuerySize)) {
        return SystemError(buffer.lastError);
    }
    if (!ParseDeviceDescriptor(ReplyBytes(buffer), record)) {
        return SystemError(ERROR_INVALID_DATA);
    }
    return {};
}

std::error_code QuerySectorSizes(DiskInfo& record, HANDLE device)
{
    record.logicalSectorSize = 0;
    record.physicalSectorSize = 0;

    const PropertyQuery query = MakePropertyQuery(StorageAccessAlignmentProperty);
    IoctlBuffer buffer;
    if (DeviceIoControlBuffered(buffer, device, IOCTL_STORAGE_QUERY_PROPERTY, query.data(), StoragePropertyQuerySize) &&
        buffer.bytesReturned >= AlignmentMinimumSize) {
        const auto reply = ReplyBytes(buffer);
        record.logicalSectorSize = ReadUInt32(reply, AlignmentBytesPerLogicalSectorOffset);
        record.physicalSectorSize = ReadUInt32(reply, AlignmentBytesPerPhysicalSectorOffset);
        return {};
    }
    // Many drivers do not know the alignment property; the geometry still
    // gives the sector size.
    if (!DeviceIoControlBuffered(buffer, device, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0)) {
        return SystemError(buffer.lastError);
    }
    if (buffer.bytesReturned < GeometryMinimumSize) {
        return SystemError(ERROR_INVALID_DATA);
    }
    const std::uint32_t bytesPerSector = ReadUInt32(ReplyBytes(buffer), GeometryBytesPerSectorOffset);
    record.logicalSectorSize = bytesPerSector;
    record.physicalSectorSize = bytesPerSector;
    return {};
}

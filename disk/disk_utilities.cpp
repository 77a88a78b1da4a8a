/*
 * Sets or clears disk attributes, checks whether a device's media can be accessed, and reads a
 * device's storage number, each with one device-control request carried by an IoctlBuffer. The
 * attribute request is a raw 40-byte little-endian record that MakeSetDiskAttributes builds and
 * that is sent with no output area. The device-number reply is read in place from the buffer,
 * after its length has been checked.
 */
#include "disk/disk_utilities.h"

#include "disk/disk_queries.h"
#include "disk/ioctl_buffer.h"
#include "disk/ioctl_codes.h"
#include "disk/reply_bytes.h"

#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// SET_DISK_ATTRIBUTES
constexpr std::uint32_t SetDiskAttributesSize = 40;
// Byte offsets into the 40-byte record. The version field at offset 0 holds the record's own size,
// 40.
constexpr std::size_t SetDiskAttributesVersionOffset = 0;
constexpr std::size_t SetDiskAttributesPersistOffset = 4;
constexpr std::size_t SetDiskAttributesAttributesOffset = 8;
constexpr std::size_t SetDiskAttributesAttributesMaskOffset = 16;

constexpr std::int32_t DISK_ATTRIBUTE_OFFLINE = 1;

// STORAGE_DEVICE_NUMBER
constexpr std::uint32_t DeviceNumberDeviceNumberOffset = 4;
constexpr std::uint32_t DeviceNumberMinimumSize = 8;

using SetDiskAttributesRequest = std::array<std::uint8_t, SetDiskAttributesSize>;

// The mask is sign-extended to 64 bits, so mask -1 fills all 64 mask bits while mask 1 gives 0x1.
// The attributes equal the mask when set is true and are 0 otherwise, so clearing the offline
// attribute sends mask 1 with attributes 0.
SetDiskAttributesRequest MakeSetDiskAttributes(std::int32_t mask, bool set)
{
    SetDiskAttributesRequest request{};  // reserved bytes 0
    const std::uint64_t attributesMask = static_cast<std::uint64_t>(static_cast<std::int64_t>(mask));
    const std::uint64_t attributes = set ? attributesMask : 0;
    std::memcpy(request.data() + SetDiskAttributesVersionOffset, &SetDiskAttributesSize, sizeof SetDiskAttributesSize);
    request[SetDiskAttributesPersistOffset] = 0;
    std::memcpy(request.data() + SetDiskAttributesAttributesOffset, &attributes, sizeof attributes);
    std::memcpy(request.data() + SetDiskAttributesAttributesMaskOffset, &attributesMask, sizeof attributesMask);
    return request;
}

}  // namespace

void SetDiskAttributes(std::int32_t mask, bool set, std::string deviceName)
{
    if (deviceName.empty()) {
        throw std::invalid_argument("Empty volume name.");
    }
    const HANDLE opened = ::CreateFileA(deviceName.c_str(), FILE_GENERIC_READ | FILE_GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        throw std::runtime_error("CreateFile failed for " + deviceName);
    }
    // Only reached after the INVALID_HANDLE_VALUE test above, as UniqueHandle requires; the device
    // is then closed on every exit below, the throw included.
    const UniqueHandle device(opened, ::CloseHandle);

    const SetDiskAttributesRequest request = MakeSetDiskAttributes(mask, set);
    IoctlBuffer buffer;
    if (!DeviceIoControlNoOutput(buffer, device.get(), IOCTL_DISK_SET_DISK_ATTRIBUTES, request.data(),
                                 SetDiskAttributesSize)) {
        throw std::runtime_error("DeviceIoControl failed for " + deviceName);
    }
}

void BringDiskOnline(const std::string& deviceName)
{
    SetDiskAttributes(DISK_ATTRIBUTE_OFFLINE, false, deviceName);
}

bool IsDeviceNotReady(HANDLE device)
{
    IoctlBuffer buffer;
    const bool succeeded = DeviceIoControlNoOutput(buffer, device, IOCTL_STORAGE_CHECK_VERIFY2, nullptr, 0);
    // DeviceIoControlNoOutput clears lastError and sets it only on failure, so after a success it
    // is 0 and the result is true exactly when the call failed.
    return !succeeded || buffer.lastError != 0;
}

QueryResult GetStorageDeviceNumber(HANDLE device)
{
    IoctlBuffer buffer;
    if (!DeviceIoControlBuffered(buffer, device, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0)) {
        // On failure the number is 0 and only the error has meaning.
        return {0, SystemError(buffer.lastError)};
    }
    // A reply too short to hold DeviceNumber carries no number.
    if (buffer.bytesReturned < DeviceNumberMinimumSize) {
        return {0, SystemError(ERROR_INVALID_DATA)};
    }
    // The number is bytes 4 to 7 of the reply, which the length test keeps inside it: an 8-byte
    // reply is enough, while a 6-byte reply returns ERROR_INVALID_DATA.
    return {ReadUInt32(ReplyBytes(buffer), DeviceNumberDeviceNumberOffset), {}};
}

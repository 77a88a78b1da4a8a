#include "disk/device_descriptor.h"

#include "disk/descriptor_strings.h"
#include "disk/reply_bytes.h"

#include <algorithm>
#include <limits>

namespace {

// A string field exists when its offset is set and lies within the
// descriptor's own Size; its bytes still end where the reply ends.
bool HasField(std::uint32_t offset, std::uint32_t descriptorSize)
{
    return offset != 0 && offset < descriptorSize;
}

}  // namespace

std::uint16_t ToBusType(std::uint32_t busType)
{
    return static_cast<std::uint16_t>(busType & 0xFFFF);
}

bool ParseDeviceDescriptor(std::span<const std::uint8_t> reply, DiskInfo& record)
{
    if (reply.size() < DescriptorMinimumSize) {
        return false;
    }
    const auto end =
        static_cast<std::uint32_t>(std::min<std::size_t>(reply.size(), std::numeric_limits<std::uint32_t>::max()));
    const std::uint32_t descriptorSize = ReadUInt32(reply, DescriptorSizeOffset);
    const std::uint32_t busType = ReadUInt32(reply, DescriptorBusTypeOffset);
    const std::uint32_t vendorIdOffset = ReadUInt32(reply, DescriptorVendorIdOffset);
    const std::uint32_t productIdOffset = ReadUInt32(reply, DescriptorProductIdOffset);
    const std::uint32_t serialNumberOffset = ReadUInt32(reply, DescriptorSerialNumberOffset);

    record.busType = ToBusType(busType);
    record.deviceType = reply[DescriptorDeviceTypeOffset];
    record.removable = reply[DescriptorRemovableMediaOffset] != 0;

    if (HasField(serialNumberOffset, descriptorSize)) {
        // USB bridges report their serial as plain text: no hex decoding, no
        // swap. The whole 32-bit bus type has to say USB.
        if (busType == BusTypeUsb) {
            const ByteVector serial = ExtractPrintableBytes(reply, serialNumberOffset, end);
            record.serialNumber.append(serial.begin(), serial.end());
            Trim(record.serialNumber, TrimSet);
        } else {
            record.serialNumber = DecodeDescriptorString(reply, serialNumberOffset, end);
        }
    }
    if (HasField(productIdOffset, descriptorSize)) {
        record.productId = DecodeDescriptorString(reply, productIdOffset, end);
    }
    if (HasField(vendorIdOffset, descriptorSize)) {
        record.vendorId = DecodeDescriptorString(reply, vendorIdOffset, end);
    }
    return true;
}

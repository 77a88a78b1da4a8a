// Arbitrary device-descriptor replies through the descriptor parsing: any
// length, any Size, any string offsets. The input is the reply exactly as the
// driver returned it (bytesReturned bytes), copied into a heap block of that
// size so that AddressSanitizer catches any read past it.
#include "disk/device_descriptor.h"
#include "disk/disk_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>

namespace {

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

std::uint32_t ReadUint32(std::span<const std::uint8_t> reply, std::uint32_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, reply.data() + offset, sizeof value);
    return value;
}

// Printable bytes only, no blank at either end.
void RequireClean(const std::string& text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        Require(byte >= 0x20 && byte <= 0x7F);
    }
    Require(text.empty() || (text.front() != ' ' && text.back() != ' '));
}

// A field with offset 0, or one not below Size, is never read.
void RequireSkippedUnlessInside(const std::string& text, std::uint32_t offset, std::uint32_t size)
{
    if (offset == 0 || offset >= size) {
        Require(text.empty());
    }
}

bool SameAsFresh(const DiskInfo& record)
{
    const DiskInfo fresh;
    return record.productId == fresh.productId && record.vendorId == fresh.vendorId &&
           record.serialNumber == fresh.serialNumber && record.spareText == fresh.spareText &&
           record.busType == fresh.busType && record.deviceType == fresh.deviceType &&
           record.spareNumber == fresh.spareNumber && record.logicalSectorSize == fresh.logicalSectorSize &&
           record.physicalSectorSize == fresh.physicalSectorSize && record.removable == fresh.removable &&
           record.spareFlag == fresh.spareFlag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto block = std::make_unique<std::uint8_t[]>(size);
    if (size != 0) {
        std::memcpy(block.get(), data, size);
    }
    const std::span<const std::uint8_t> reply(block.get(), size);

    DiskInfo record;
    const bool parsed = ParseDeviceDescriptor(reply, record);
    Require(parsed == (size >= DescriptorMinimumSize));
    if (!parsed) {
        Require(SameAsFresh(record));
        return 0;
    }

    const std::uint32_t descriptorSize = ReadUint32(reply, DescriptorSizeOffset);
    const std::uint32_t busType = ReadUint32(reply, DescriptorBusTypeOffset);
    Require(record.busType == static_cast<std::uint16_t>(busType & 0xFFFF));
    Require(record.deviceType == reply[DescriptorDeviceTypeOffset]);
    Require(record.removable == (reply[DescriptorRemovableMediaOffset] != 0));

    for (const std::string* text : {&record.serialNumber, &record.productId, &record.vendorId}) {
        RequireClean(*text);
        Require(text->size() <= size);
    }
    RequireSkippedUnlessInside(record.serialNumber, ReadUint32(reply, DescriptorSerialNumberOffset), descriptorSize);
    RequireSkippedUnlessInside(record.productId, ReadUint32(reply, DescriptorProductIdOffset), descriptorSize);
    RequireSkippedUnlessInside(record.vendorId, ReadUint32(reply, DescriptorVendorIdOffset), descriptorSize);

    // Fields the descriptor does not fill keep their initial values.
    const DiskInfo fresh;
    Require(record.spareText.empty() && record.spareNumber == fresh.spareNumber && !record.spareFlag);
    Require(record.logicalSectorSize == 0 && record.physicalSectorSize == 0);
    return 0;
}

// Parsing of a STORAGE_DEVICE_DESCRIPTOR reply into a DiskInfo. Pure C++: the
// reply bytes in, record fields out, so it runs anywhere.
#pragma once

#include "disk/disk_info.h"

#include <cstdint>
#include <span>

// Byte offsets within STORAGE_DEVICE_DESCRIPTOR.
inline constexpr std::uint32_t DescriptorSizeOffset = 4;
inline constexpr std::uint32_t DescriptorDeviceTypeOffset = 8;
inline constexpr std::uint32_t DescriptorRemovableMediaOffset = 10;
inline constexpr std::uint32_t DescriptorVendorIdOffset = 12;
inline constexpr std::uint32_t DescriptorProductIdOffset = 16;
inline constexpr std::uint32_t DescriptorSerialNumberOffset = 24;
inline constexpr std::uint32_t DescriptorBusTypeOffset = 28;
// The fields read end with BusType.
inline constexpr std::uint32_t DescriptorMinimumSize = 32;

inline constexpr std::uint32_t BusTypeUsb = 7;

// The low 16 bits of a STORAGE_BUS_TYPE.
std::uint16_t ToBusType(std::uint32_t busType);

// Fills busType, deviceType, removable, serialNumber, productId and vendorId
// from reply (exactly the bytes the driver returned). False, with the record
// untouched, when the reply is shorter than DescriptorMinimumSize.
bool ParseDeviceDescriptor(std::span<const std::uint8_t> reply, DiskInfo& record);

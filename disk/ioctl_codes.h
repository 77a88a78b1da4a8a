// Storage and volume device-control codes, spelled as Windows spells them.
// <winioctl.h> is never included, so these names are ours alone.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS = 0x560000;
inline constexpr std::uint32_t IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;
inline constexpr std::uint32_t IOCTL_DISK_GET_DRIVE_GEOMETRY = 0x70000;
inline constexpr std::uint32_t IOCTL_DISK_SET_DISK_ATTRIBUTES = 0x7C0F4;
inline constexpr std::uint32_t IOCTL_STORAGE_CHECK_VERIFY2 = 0x2D0800;
inline constexpr std::uint32_t IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x2D1080;

// STORAGE_PROPERTY_QUERY
inline constexpr std::uint32_t StorageDeviceProperty = 0;
inline constexpr std::uint32_t StorageAccessAlignmentProperty = 6;
inline constexpr std::uint32_t PropertyStandardQuery = 0;
inline constexpr std::uint32_t StoragePropertyQuerySize = 12;

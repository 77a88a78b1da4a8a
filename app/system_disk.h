// The identity of the physical disk that holds the Windows directory, and the
// machine identifier derived from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Serial number, one space, product identification of the system disk; ""
// when the directory, its volume or the disk cannot be read.
std::string GetSystemDiskIdentity();

// The identifier of the system disk, or the unfilled template when no identity
// was read.
std::string GetMachineId();

// The identity of the disk behind the volume that holds directory (the system
// directory text, up to its first NUL).
std::string GetDiskIdentityOfDirectory(std::wstring_view directory);

// The leading drive ("C:") or network/device prefix ("\\server", "\\?") of a
// path; empty when it has none.
std::wstring_view RootName(std::wstring_view path);

// "\\?\" + root name: the volume device itself, not its root directory.
std::wstring VolumePath(std::wstring_view rootName);

// "\\.\PhysicalDrive" + disk number in decimal.
std::string PhysicalDrivePath(std::uint32_t diskNumber);

std::string JoinIdentity(std::string_view serialNumber, std::string_view productId);

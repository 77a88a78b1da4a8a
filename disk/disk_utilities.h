// Disk attributes, media check and storage device number: utilities of the
// disk module that the identifier itself does not need.
#pragma once

#include "disk/disk_info.h"

#include <windows.h>

#include <cstdint>
#include <string>

// Opens the named device for reading and writing and sets (set true) or clears
// the attributes in mask, not persistently. Throws std::invalid_argument for an
// empty name and std::runtime_error when the device cannot be opened or the
// request fails.
void SetDiskAttributes(std::int32_t mask, bool set, std::string deviceName);

// Clears the offline attribute; the exceptions of SetDiskAttributes pass.
void BringDiskOnline(const std::string& deviceName);

// True when the device's media cannot be accessed, for whatever reason. The
// handle is borrowed.
bool IsDeviceNotReady(HANDLE device);

// The storage device number of the device. The handle is borrowed.
QueryResult GetStorageDeviceNumber(HANDLE device);

// One status bit of a volume, read through the volume-encryption API library.
// The library is loaded once during start-up and freed at exit; this module's
// object must be linked into the program for that to happen.
#pragma once

#include <optional>
#include <string>

// Bit 3 of the volume's status flags; absent when the library is not loaded,
// the volume cannot be opened or its status cannot be read.
std::optional<bool> GetVolumeEncryptionFlag(const std::string& volumeName);

// Each byte up to the first NUL becomes the code unit of the same value; no
// code page is involved.
std::wstring NarrowToWide(const std::string& text);

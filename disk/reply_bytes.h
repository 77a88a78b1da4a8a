// Reading little-endian fields out of a device's reply bytes. Pure C++.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

// The uint32 at offset; the caller has checked that offset + 4 lies within
// the reply.
inline std::uint32_t ReadUInt32(std::span<const std::uint8_t> reply, std::uint32_t offset)
{
    std::uint32_t value = 0;
    std::memcpy(&value, reply.subspan(offset, sizeof value).data(), sizeof value);
    return value;
}

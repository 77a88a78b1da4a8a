// One device-control request and its output: a 4096-byte inline area that
// serves every reply that fits, and a heap area that doubles while the driver
// reports ERROR_INSUFFICIENT_BUFFER, at most ten calls per request.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

inline constexpr std::uint32_t IoctlInlineBufferSize = 4096;
inline constexpr int IoctlMaxCalls = 10;

struct IoctlBuffer {
    IoctlBuffer() = default;
    ~IoctlBuffer();
    // data may point into the record itself: use it in place, never copy it.
    IoctlBuffer(const IoctlBuffer&) = delete;
    IoctlBuffer& operator=(const IoctlBuffer&) = delete;

    std::vector<std::uint8_t> heapBuffer;
    std::array<std::uint8_t, IoctlInlineBufferSize> inlineBuffer;  // deliberately not cleared
    std::uint8_t* data = inlineBuffer.data();
    std::uint32_t bytesReturned = 0;
    std::uint32_t lastError = 0;
};

// The reply of the record's last successful request.
inline std::span<const std::uint8_t> ReplyBytes(const IoctlBuffer& buffer)
{
    return {buffer.data, buffer.bytesReturned};
}

// Sends a request that returns data. True when the reply, bytesReturned bytes
// from data on, lies within the output area. On false, lastError holds the
// Win32 error; it is never 0 after a failure.
bool DeviceIoControlBuffered(IoctlBuffer& buffer, HANDLE device, std::uint32_t controlCode, const void* input,
                             std::uint32_t inputSize);

// Sends a request that returns nothing; one call, no retry.
bool DeviceIoControlNoOutput(IoctlBuffer& buffer, HANDLE device, std::uint32_t controlCode, const void* input,
                             std::uint32_t inputSize);

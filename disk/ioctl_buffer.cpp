#include "disk/ioctl_buffer.h"

#include "os/win_api.h"

namespace {

// DeviceIoControl stores its count through a DWORD*, and DWORD is not the same
// type as std::uint32_t here; the count goes through a DWORD of our own.
BOOL CallDeviceIoControl(IoctlBuffer& buffer, HANDLE device, std::uint32_t controlCode, const void* input,
                         std::uint32_t inputSize, void* output, std::uint32_t outputSize)
{
    DWORD bytesReturned = buffer.bytesReturned;
    os::Kernel32& kernel32 = *WinApiInstance;
    // DeviceIoControl only reads its input, whatever its signature says.
    const BOOL succeeded = kernel32.DeviceIoControl(device, controlCode, const_cast<void*>(input), inputSize, output,
                                                    outputSize, &bytesReturned, nullptr);
    buffer.bytesReturned = bytesReturned;
    return succeeded;
}

}  // namespace

IoctlBuffer::~IoctlBuffer() = default;

bool DeviceIoControlBuffered(IoctlBuffer& buffer, HANDLE device, std::uint32_t controlCode, const void* input,
                             std::uint32_t inputSize)
{
    buffer.lastError = 0;
    for (int call = 0; call < IoctlMaxCalls; ++call) {
        const std::uint32_t outputSize = buffer.heapBuffer.empty()
                                             ? IoctlInlineBufferSize
                                             : static_cast<std::uint32_t>(buffer.heapBuffer.size());
        const BOOL succeeded =
            CallDeviceIoControl(buffer, device, controlCode, input, inputSize, buffer.data, outputSize);
        if (succeeded) {
            if (buffer.bytesReturned > outputSize) {
                // A count beyond the area would send callers reading past it.
                buffer.lastError = ERROR_INVALID_DATA;
                return false;
            }
            return true;
        }
        buffer.lastError = ::GetLastError();
        if (buffer.lastError != ERROR_INSUFFICIENT_BUFFER) {
            return false;
        }
        buffer.lastError = 0;
        buffer.heapBuffer.resize(std::size_t{outputSize} * 2);
        buffer.data = buffer.heapBuffer.data();
    }
    // Out of retries is a failure too; it must not read as success.
    buffer.lastError = ERROR_INSUFFICIENT_BUFFER;
    return false;
}

bool DeviceIoControlNoOutput(IoctlBuffer& buffer, HANDLE device, std::uint32_t controlCode, const void* input,
                             std::uint32_t inputSize)
{
    buffer.lastError = 0;
    const BOOL succeeded = CallDeviceIoControl(buffer, device, controlCode, input, inputSize, nullptr, 0);
    if (!succeeded) {
        buffer.lastError = ::GetLastError();
    }
    return succeeded != FALSE;
}

/*
 * Gives tests a scripted platform facade and a leak check. A test registers device paths and
 * queues replies per control code on FakeWinApi. Code under test reaches it through
 * WinApiInstance, which ScopedFakeWinApi swaps in and restores. Each CreateFileA and
 * DeviceIoControl call is recorded before it is answered. OpenHandleCount lets a test compare
 * handle counts taken before and after.
 */
#include "tests/support/fake_win_api.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace testing_support {

void FakeWinApi::AddDevice(const std::string& path)
{
    devices_.insert(path);
}

void FakeWinApi::Reply(DWORD controlCode, ScriptedReply reply)
{
    replies_[controlCode].push_back(std::move(reply));
}

const std::vector<RecordedIoctl>& FakeWinApi::Ioctls() const
{
    return ioctls_;
}

const std::vector<RecordedOpen>& FakeWinApi::Opens() const
{
    return opens_;
}

HANDLE FakeWinApi::CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                               LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                               DWORD dwFlagsAndAttributes, HANDLE hTemplateFile)
{
    const std::string path = lpFileName != nullptr ? lpFileName : "";
    // Recorded before the device check, so opens of unknown paths also appear in Opens().
    opens_.push_back(RecordedOpen{path, dwDesiredAccess, dwShareMode, lpSecurityAttributes == nullptr,
                                  dwCreationDisposition, dwFlagsAndAttributes, hTemplateFile == nullptr});
    if (!devices_.contains(path)) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // A real kernel handle, so that a test can tell whether it was closed.
    return ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

BOOL FakeWinApi::DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                                 LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                                 LPOVERLAPPED /*lpOverlapped*/)
{
    std::vector<std::uint8_t> input;
    if (lpInBuffer != nullptr) {
        const auto* first = static_cast<const std::uint8_t*>(lpInBuffer);
        input.assign(first, first + nInBufferSize);
    }
    // Recorded before any reply is looked up, so calls that then fail still appear in Ioctls().
    // The input bytes are copied into the record.
    ioctls_.push_back(RecordedIoctl{hDevice, dwIoControlCode, std::move(input), lpInBuffer == nullptr,
                                    nOutBufferSize, lpOutBuffer == nullptr, lpBytesReturned == nullptr});

    // operator[] makes an empty queue for a code that was never scripted, and the call then fails.
    auto& queue = replies_[dwIoControlCode];
    if (queue.empty()) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return FALSE;
    }
    // The reply is taken off the queue even when it carries an error, so each error reply answers
    // only one call.
    const ScriptedReply reply = std::move(queue.front());
    queue.pop_front();
    if (reply.error != 0) {
        ::SetLastError(reply.error);
        return FALSE;
    }
    // The copy and the reported count are independent: an 8-byte reply into a 4-byte output copies
    // 4 bytes but still reports 8 unless reportedBytes is set.
    const std::size_t copied = std::min<std::size_t>(reply.bytes.size(), nOutBufferSize);
    if (lpOutBuffer != nullptr && copied != 0) {
        std::memcpy(lpOutBuffer, reply.bytes.data(), copied);
    }
    if (lpBytesReturned != nullptr) {
        *lpBytesReturned = reply.reportedBytes.value_or(static_cast<DWORD>(reply.bytes.size()));
    }
    return TRUE;
}

// fake_ is declared before previous_, so it is built first, and the exchange installs it.
ScopedFakeWinApi::ScopedFakeWinApi()
    : fake_(std::make_shared<FakeWinApi>()), previous_(std::exchange(WinApiInstance, fake_))
{
}

ScopedFakeWinApi::~ScopedFakeWinApi()
{
    // The fake stays alive after this if anyone else still holds a shared_ptr to it.
    WinApiInstance = std::move(previous_);
}

FakeWinApi& ScopedFakeWinApi::fake()
{
    return *fake_;
}

DWORD OpenHandleCount()
{
    DWORD count = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &count) && count != 0) {
        return count;
    }
    // Wine 8 reports 0 handles. It hands out the lowest free handle value,
    // multiples of 4, so in a test process every handle lies well below the
    // limit here; count the values that name an open handle.
    constexpr std::uintptr_t HandleValueLimit = 0x1000;
    // Probes 4, 8, … up to 0xFFC, which is 1023 values.
    for (std::uintptr_t value = 4; value < HandleValueLimit; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
        }
    }
    return count;
}

}  // namespace testing_support

// A scripted stand-in for the platform facade: device opens and device-control
// replies come from the test's script, every call is recorded, and failures
// set the thread's last error as Windows would.
#pragma once

#include "os/win_api.h"

#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace testing_support {

// One answer of DeviceIoControl.
struct ScriptedReply {
    DWORD error = 0;                     // 0: the call succeeds; else it fails with SetLastError(error)
    std::vector<std::uint8_t> bytes;     // on success copied to the output area (at most the output size)
    std::optional<DWORD> reportedBytes;  // count stored in *lpBytesReturned; default bytes.size()
};

struct RecordedIoctl {
    HANDLE device;
    DWORD controlCode;
    std::vector<std::uint8_t> input;
    bool inputWasNull;
    DWORD outputSize;
    bool outputWasNull;
    bool bytesReturnedWasNull;
};

struct RecordedOpen {
    std::string path;
    DWORD access;
    DWORD share;
    bool securityWasNull;
    DWORD disposition;
    DWORD flags;
    bool templateWasNull;
};

class FakeWinApi : public os::WinApi {
public:
    // CreateFileA on this path returns a fresh real event handle, which the
    // caller owns and must close.
    void AddDevice(const std::string& path);
    // Replies are used in order, per control code. A code with no reply left
    // fails with ERROR_INVALID_FUNCTION.
    void Reply(DWORD controlCode, ScriptedReply reply);

    const std::vector<RecordedIoctl>& Ioctls() const;
    const std::vector<RecordedOpen>& Opens() const;

    // An unknown path gives INVALID_HANDLE_VALUE with ERROR_FILE_NOT_FOUND.
    HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                       LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                       DWORD dwFlagsAndAttributes, HANDLE hTemplateFile) override;
    BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                         LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                         LPOVERLAPPED lpOverlapped) override;

private:
    std::set<std::string> devices_;
    std::map<DWORD, std::deque<ScriptedReply>> replies_;
    std::vector<RecordedIoctl> ioctls_;
    std::vector<RecordedOpen> opens_;
};

// Installs a new FakeWinApi as WinApiInstance for its scope and restores the
// previous instance after.
class ScopedFakeWinApi {
public:
    ScopedFakeWinApi();
    ~ScopedFakeWinApi();
    ScopedFakeWinApi(const ScopedFakeWinApi&) = delete;
    ScopedFakeWinApi& operator=(const ScopedFakeWinApi&) = delete;

    FakeWinApi& fake();

private:
    std::shared_ptr<FakeWinApi> fake_;
    std::shared_ptr<os::WinApi> previous_;
};

// Handles open in this process, to prove that nothing leaked. Compare counts
// taken the same way; the number itself is not meaningful across systems.
DWORD OpenHandleCount();

}  // namespace testing_support

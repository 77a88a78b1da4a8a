// Holds the clipboard open from another process: opens it for a window of its
// own, sets the event named by argv[1], and closes it once the event named by
// argv[2] is set.
#include <windows.h>

#include <memory>

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const noexcept { ::CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

struct WindowDestroyer {
    void operator()(HWND window) const noexcept { ::DestroyWindow(window); }
};
using Window = std::unique_ptr<std::remove_pointer_t<HWND>, WindowDestroyer>;

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        return 2;
    }
    const Handle held(::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]));
    const Handle release(::OpenEventW(SYNCHRONIZE, FALSE, argv[2]));
    if (!held || !release) {
        return 3;
    }
    // Another process's open for a window is what keeps others out.
    const Window owner(::CreateWindowExW(0, L"Static", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr));
    if (!owner || !::OpenClipboard(owner.get())) {
        return 4;
    }
    ::SetEvent(held.get());
    ::WaitForSingleObject(release.get(), INFINITE);
    ::CloseClipboard();
    return 0;
}

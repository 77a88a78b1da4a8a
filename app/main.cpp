#include "app/main_window.h"

#include <windows.h>

// Every static initialiser, the shared facade's among them, has run by now:
// the disk queries run inside the main window's creation.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showMode)
{
    RegisterMainWindowClass(instance);
    const HWND window = CreateMainWindow(instance);
    if (window == nullptr) {
        return 0;
    }
    ::ShowWindow(window, showMode);
    RunMessageLoop();
    return 0;
}

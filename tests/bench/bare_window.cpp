// The program's window without the program's work: the same class style,
// window size and style, background and three controls, a fixed text and no
// disk query. scripts/benchmark.sh starts it beside the program to show what
// the identifier costs at start-up. It shares only the layout constants: the
// window code is repeated here on purpose, since linking the program's own
// would bring the disk code and its DLL imports along.
#include "app/main_window.h"

#include <windows.h>

namespace {

constexpr wchar_t BareClassName[] = L"Bare Window";
constexpr wchar_t BareTitle[] = L"Bare Window";

LRESULT CALLBACK BareWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        ::CreateWindowExW(0, L"Edit", L"XXX-XXX-XXX-XXX-XXX", EditStyle, Margin, Margin, EditWidth, EditHeight, window,
                          nullptr, nullptr, nullptr);
        ::CreateWindowExW(0, L"Button", L"Copy", ButtonStyle, Margin, Margin + ButtonHeight, ButtonWidth,
                          ButtonHeight, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(CopyButtonId)), nullptr,
                          nullptr);
        ::CreateWindowExW(0, L"Button", L"Exit", ButtonStyle, ButtonWidth + 2 * Margin, Margin + ButtonHeight,
                          ButtonWidth, ButtonHeight, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ExitButtonId)),
                          nullptr, nullptr);
        break;
    case WM_DESTROY:
        ::PostQuitMessage(0);
        return 0;
    case WM_COMMAND:
        if (wParam == ExitButtonId) {
            ::PostQuitMessage(0);
            return 0;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showMode)
{
    WNDCLASSW windowClass{};
    windowClass.style = 0;
    windowClass.lpfnWndProc = BareWndProc;
    windowClass.hInstance = instance;
    windowClass.hbrBackground = ::CreateSolidBrush(BackgroundColour);
    windowClass.lpszClassName = BareClassName;
    ::RegisterClassW(&windowClass);

    const int x = ::GetSystemMetrics(SM_CXSCREEN) / 2 - WindowWidth / 2;
    const int y = ::GetSystemMetrics(SM_CYSCREEN) / 2 - WindowHeight / 2;
    const HWND window = ::CreateWindowExW(0, BareClassName, BareTitle, MainWindowStyle, x, y, WindowWidth,
                                          WindowHeight, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return 0;
    }
    ::ShowWindow(window, showMode);
    MSG message{};
    while (::GetMessageW(&message, nullptr, 0, 0) != 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

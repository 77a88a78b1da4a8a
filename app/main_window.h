// The main window: the identifier in a read-only text box, "Copy" and "Exit".
#pragma once

#include <windows.h>

#include <string>

// Layout, in pixels.
inline constexpr int Margin = 10;
inline constexpr int ButtonWidth = 145;
inline constexpr int ButtonHeight = 30;
inline constexpr int EditWidth = 300;
inline constexpr int EditHeight = 20;
// Outer size, frame and caption included.
inline constexpr int WindowWidth = 336;
inline constexpr int WindowHeight = 119;

// Client-area positions of the controls, set before the entry runs.
extern int EditX;
extern int EditY;
extern int CopyX;
extern int CopyY;
extern int ExitX;
extern int ExitY;

extern const wchar_t* const WindowClassName;
extern const wchar_t* const WindowTitle;
extern const wchar_t* const CopyButtonText;
extern const wchar_t* const ExitButtonText;

inline constexpr int CopyButtonId = 74;
inline constexpr int ExitButtonId = 18;

inline constexpr DWORD MainWindowStyle = WS_CAPTION | WS_SYSMENU;
inline constexpr DWORD EditStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_READONLY | ES_CENTER;
inline constexpr DWORD ButtonStyle = WS_CHILD | WS_VISIBLE;
// RGB(240, 240, 240).
inline constexpr COLORREF BackgroundColour = 0xF0F0F0;

// The identifier shown and copied; its length counts a final NUL unit.
extern std::wstring MachineIdText;

struct WindowPosition {
    int x;
    int y;
};

// Top-left corner that centres the main window on a screen of this size.
WindowPosition CentredPosition(int screenWidth, int screenHeight);

// The class of the main window; the result is not needed by the entry.
ATOM RegisterMainWindowClass(HINSTANCE instance);

// The main window, hidden, centred on the primary screen; NULL on failure.
HWND CreateMainWindow(HINSTANCE instance);

// Dispatches messages until WM_QUIT.
void RunMessageLoop();

LRESULT CALLBACK WndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void CreateControls(HWND parent);
void ComputeMachineIdText();
std::wstring AnsiToWide(const std::string& text);
void CopyMachineIdToClipboard();

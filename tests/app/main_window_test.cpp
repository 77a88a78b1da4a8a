/*
 * Drives the real main window on a live desktop. The fixture registers the window class once per
 * suite and creates a fresh window for each test. Afterwards it destroys the window and takes any
 * WM_QUIT a test posted, so none leaks into the next test. Tests check placement, styles and child
 * controls, then send WM_COMMAND and WM_CLOSE directly and inspect the system clipboard and the
 * message queue. One test starts clipboard_holder in another process to hold the clipboard while
 * Copy is pressed, and the last unregisters and re-registers the class.
 */
#include "app/main_window.h"

#include "app/system_disk.h"
#include "disk/disk_queries.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

TEST(CentredPosition, HalvesEachTermBeforeSubtracting)
{
    struct Case {
        int width;
        int height;
        int x;
        int y;
    };
    // Worked example: for 1920x1080 and a 336x119 window, x is 960 - 168 = 792 and y is 540 - 59 =
    // 481, whereas subtracting first would give (1080 - 119) / 2 = 480; the 320x240 case keeps a
    // negative x.
    const Case cases[] = {
        {1920, 1080, 792, 481},
        {1366, 768, 515, 325},
        {320, 240, -8, 61},
    };
    for (const Case& c : cases) {
        const WindowPosition position = CentredPosition(c.width, c.height);
        EXPECT_EQ(position.x, c.x) << c.width << "x" << c.height;
        EXPECT_EQ(position.y, c.y) << c.width << "x" << c.height;
    }
}

TEST(ControlPositions, SetBeforeEntry)
{
    EXPECT_EQ(EditX, 10);
    EXPECT_EQ(EditY, 10);
    EXPECT_EQ(CopyX, 10);
    EXPECT_EQ(CopyY, 40);
    EXPECT_EQ(ExitX, 165);
    EXPECT_EQ(ExitY, 40);
}

TEST(AnsiToWide, KeepsTerminatingNulAsCountedUnit)
{
    // Each wide string carries one unit more than the text, its NUL, so "abc" becomes four units.
    const std::pair<std::string, std::wstring> cases[] = {
        {"", std::wstring(1, L'\0')},
        {"abc", std::wstring(L"abc", 4)},
        {"HTK-NHZ-HBQ-MTH-MQN", std::wstring(L"HTK-NHZ-HBQ-MTH-MQN", 20)},
    };
    for (const auto& [text, wide] : cases) {
        EXPECT_EQ(AnsiToWide(text), wide) << text;
    }
}

std::wstring WindowText(HWND window)
{
    wchar_t buffer[256] = {};
    ::GetWindowTextW(window, buffer, 256);
    return buffer;
}

std::wstring ClassName(HWND window)
{
    wchar_t buffer[256] = {};
    ::GetClassNameW(window, buffer, 256);
    return buffer;
}

// Rectangle of a child in its parent's client coordinates.
RECT ChildRect(HWND child)
{
    RECT rect{};
    ::GetWindowRect(child, &rect);
    ::MapWindowPoints(HWND_DESKTOP, ::GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

void ExpectRect(const RECT& rect, int x, int y, int width, int height, const char* what)
{
    EXPECT_EQ(rect.left, x) << what;
    EXPECT_EQ(rect.top, y) << what;
    EXPECT_EQ(rect.right - rect.left, width) << what;
    EXPECT_EQ(rect.bottom - rect.top, height) << what;
}

// The clipboard's Unicode text with the size of its block, or nothing.
struct ClipboardText {
    std::wstring text;
    SIZE_T blockSize;
    std::wstring tail;  // the units after the text's NUL
};

std::optional<ClipboardText> ReadClipboardText()
{
    // A null owner opens the clipboard for this task; while another process holds it open, nothing
    // is read.
    if (!::OpenClipboard(nullptr)) {
        return std::nullopt;
    }
    std::optional<ClipboardText> result;
    if (const HANDLE block = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(::GlobalLock(block))) {
            const SIZE_T size = ::GlobalSize(block);
            const std::size_t count = size / sizeof(wchar_t);
            const std::wstring all(units, count);
            const std::size_t nul = all.find(L'\0');
            // The text stops at the first NUL, and whatever units the block holds after it land in
            // tail, so padding in what the window copied shows up in the checks.
            result = ClipboardText{all.substr(0, nul), size, nul == std::wstring::npos ? L"" : all.substr(nul + 1)};
            ::GlobalUnlock(block);
        }
    }
    ::CloseClipboard();
    return result;
}

void PutClipboardText(const std::wstring& text)
{
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    // Room for the text and its NUL, in bytes.
    const SIZE_T size = (text.size() + 1) * sizeof(wchar_t);
    const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size);
    ASSERT_NE(block, nullptr);
    std::memcpy(::GlobalLock(block), text.c_str(), size);
    ::GlobalUnlock(block);
    // Once the clipboard accepts the block the system owns it; only a refused block is still ours
    // to free.
    if (::SetClipboardData(CF_UNICODETEXT, block) == nullptr) {
        ::GlobalFree(block);
    }
    ::CloseClipboard();
}

bool TakeQuitMessage()
{
    MSG message{};
    // Filtering on WM_QUIT alone removes just a quit message and leaves other queued messages in
    // place.
    return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != 0;
}

class MainWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_NE(RegisterMainWindowClass(::GetModuleHandleW(nullptr)), 0);
    }

    void SetUp() override
    {
        window_ = CreateMainWindow(::GetModuleHandleW(nullptr));
        ASSERT_NE(window_, nullptr);
        // Building the string from c_str stops at the first NUL, dropping the terminator
        // AnsiToWide counts.
        identifier_ = AnsiToWide(GetMachineId()).c_str();
    }

    void TearDown() override
    {
        if (::IsWindow(window_)) {
            ::DestroyWindow(window_);
        }
        // A test that posts WM_QUIT and fails before taking it would otherwise leave the message
        // for the next test.
        TakeQuitMessage();
    }

    HWND window_ = nullptr;
    std::wstring identifier_;  // without the counted NUL
};

TEST_F(MainWindow, IsCentredHiddenAndFixedInSize)
{
    EXPECT_EQ(ClassName(window_), L"VRQ PXN Generator");
    EXPECT_EQ(WindowText(window_), L"VRQ Pelmora");

    const LONG style = ::GetWindowLongW(window_, GWL_STYLE);
    EXPECT_EQ(style & WS_CAPTION, WS_CAPTION);
    EXPECT_EQ(style & WS_SYSMENU, WS_SYSMENU);
    // The window stays hidden when created and cannot be resized, minimized or maximized.
    EXPECT_EQ(style & (WS_VISIBLE | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0);

    const WindowPosition position =
        CentredPosition(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    RECT rect{};
    ::GetWindowRect(window_, &rect);
    // 336x119 is the outer size that the CentredPosition cases above are worked from.
    ExpectRect(rect, position.x, position.y, 336, 119, "main window");
}

TEST_F(MainWindow, ShownTextCountsItsNul)
{
    ASSERT_EQ(identifier_.size(), 19u);
    ASSERT_EQ(MachineIdText.size(), 20u);
    EXPECT_EQ(MachineIdText.back(), L'\0');
    EXPECT_EQ(MachineIdText.substr(0, 19), identifier_);
}

TEST_F(MainWindow, HasTextBoxAndTwoButtons)
{
    int children = 0;
    for (HWND child = ::GetWindow(window_, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT)) {
        ++children;
    }
    EXPECT_EQ(children, 3);

    const HWND edit = ::FindWindowExW(window_, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(WindowText(edit), identifier_);
    // The edit control is found by class, not by ID, since its ID is 0.
    EXPECT_EQ(::GetDlgCtrlID(edit), 0);
    const LONG editStyle = ::GetWindowLongW(edit, GWL_STYLE);
    // The edit control turns WS_BORDER into a border of its own drawing.
    constexpr LONG editBits = WS_CHILD | WS_VISIBLE | ES_READONLY | ES_CENTER;
    EXPECT_EQ(editStyle & editBits, editBits);
    EXPECT_EQ(editStyle & WS_TABSTOP, 0);
    ExpectRect(ChildRect(edit), 10, 10, 300, 20, "text box");

    struct Button {
        int id;
        const wchar_t* text;
        int x;
    };
    for (const Button& b : {Button{74, L"Copy", 10}, Button{18, L"Exit", 165}}) {
        const HWND button = ::GetDlgItem(window_, b.id);
        ASSERT_NE(button, nullptr) << b.id;
        EXPECT_EQ(ClassName(button), L"Button");
        EXPECT_EQ(WindowText(button), b.text);
        // The whole style is compared, so any extra bit such as WS_TABSTOP fails.
        EXPECT_EQ(::GetWindowLongW(button, GWL_STYLE), static_cast<LONG>(WS_CHILD | WS_VISIBLE));
        ExpectRect(ChildRect(button), b.x, 40, 145, 30, "button");
    }
}

TEST_F(MainWindow, CopyPlacesExactlyTheIdentifier)
{
    for (int press = 0; press < 2; ++press) {
        // Each press replaces what the clipboard holds.
        PutClipboardText(L"before");
        ::SendMessageW(window_, WM_COMMAND, CopyButtonId, 0);
        const std::optional<ClipboardText> copied = ReadClipboardText();
        ASSERT_TRUE(copied.has_value());
        EXPECT_EQ(copied->text, identifier_);
        // 19 characters, their NUL and one more unit, which is zero.
        EXPECT_EQ(copied->blockSize, 42u);
        EXPECT_EQ(copied->tail, std::wstring(1, L'\0'));
    }
    // Copy must not end the program.
    EXPECT_FALSE(TakeQuitMessage());
}

TEST_F(MainWindow, CommandWithNotificationCodeCopiesNothing)
{
    PutClipboardText(L"before");
    ::SendMessageW(window_, WM_COMMAND, (1 << 16) | CopyButtonId, 0);
    ::SendMessageW(window_, WM_COMMAND, (1 << 16) | ExitButtonId, 0);
    // A nonzero notification code in the high word of wParam leaves both Copy and Exit without
    // effect: the clipboard keeps its text and no quit is posted.
    const std::optional<ClipboardText> kept = ReadClipboardText();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->text, L"before");
    EXPECT_FALSE(TakeQuitMessage());
}

// clipboard_holder.exe, built beside this test.
std::wstring HolderPath()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring holder(path, length);
    // With no separator in the path, find_last_of gives npos and npos + 1 wraps to 0, leaving only
    // the file name.
    holder.resize(holder.find_last_of(L"\\/") + 1);
    return holder + L"clipboard_holder.exe";
}

TEST_F(MainWindow, CopyWhileAnotherProgramHoldsClipboardLeavesIt)
{
    PutClipboardText(L"before");
    // The process ID in the event names keeps test runs side by side from sharing events.
    const std::wstring suffix = std::to_wstring(::GetCurrentProcessId());
    const std::wstring heldName = L"MachineIdTestHeld" + suffix;
    const std::wstring releaseName = L"MachineIdTestRelease" + suffix;
    const UniqueHandle held(::CreateEventW(nullptr, TRUE, FALSE, heldName.c_str()));
    const UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    ASSERT_NE(held.get(), nullptr);
    ASSERT_NE(release.get(), nullptr);

    // The holder opens both events by name, so they must exist before it starts.
    std::wstring commandLine = L"\"" + HolderPath() + L"\" " + heldName + L" " + releaseName;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process));
    const UniqueHandle holder(process.hProcess);
    const UniqueHandle holderThread(process.hThread);

    const HANDLE waits[] = {held.get(), holder.get()};
    // Waiting on the process as well stops the test hanging if the holder exits without ever
    // setting the held event.
    const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    ::SendMessageW(window_, WM_COMMAND, CopyButtonId, 0);
    ::SetEvent(release.get());
    ::WaitForSingleObject(holder.get(), INFINITE);
    // The holder is released and awaited before any assertion, so a failed check does not leave it
    // holding the clipboard.
    DWORD exitCode = 1;
    ::GetExitCodeProcess(holder.get(), &exitCode);
    ASSERT_EQ(woken, WAIT_OBJECT_0) << "the holder ended with " << exitCode << " before holding the clipboard";
    ASSERT_EQ(exitCode, 0u);

    const std::optional<ClipboardText> kept = ReadClipboardText();
    ASSERT_TRUE(kept.has_value());
    // Copy could not open the clipboard while the holder had it, so the earlier text is untouched.
    EXPECT_EQ(kept->text, L"before");
}

TEST_F(MainWindow, ExitPostsQuitWithoutDestroying)
{
    // Exit returns 0 and posts WM_QUIT while the window itself still exists.
    EXPECT_EQ(::SendMessageW(window_, WM_COMMAND, ExitButtonId, 0), 0);
    EXPECT_TRUE(TakeQuitMessage());
    EXPECT_TRUE(::IsWindow(window_));
}

TEST_F(MainWindow, CloseDestroysAndPostsQuit)
{
    ::SendMessageW(window_, WM_CLOSE, 0, 0);
    // Close destroys the window and also posts WM_QUIT, unlike Exit.
    EXPECT_FALSE(::IsWindow(window_));
    EXPECT_TRUE(TakeQuitMessage());
}

// Runs last: it leaves the class registered, as the fixture above expects.
TEST(MainWindowClass, WithoutTheClassThereIsNoWindow)
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    ::UnregisterClassW(WindowClassName, instance);
    // Without a registered class, creation returns null instead of a window.
    EXPECT_EQ(CreateMainWindow(instance), nullptr);

    ASSERT_NE(RegisterMainWindowClass(instance), 0);
    // The class exists now: registering it again fails.
    EXPECT_EQ(RegisterMainWindowClass(instance), 0);
}

}  // namespace

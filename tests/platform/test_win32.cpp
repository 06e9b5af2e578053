// The window layer's paths that need no display: the tick source, the module
// path, console message boxes, window classes and the message queue.
#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/window/win32.h"
#include "support/display_host.h"

namespace {

// Runs the window layer's Win32-style calls against a replaceable clock, a redirected standard
// input and an offscreen window. Settings go in through changeDisplayHost and are shared by the
// whole process, so a test that changes them puts them back. Posted messages wait in a queue until
// PeekMessageA takes them, and DefWindowProcA turns a close into a call of the window's procedure.
// Registered class names also outlast a test, so each test uses its own.
DWORD virtualNow = 0;
DWORD virtualClock(void*) { return virtualNow; }

TEST(Win32, TickSourceCanBeReplacedAndRestored) {
    changeDisplayHost([](DisplayHost& host) { host.tick = virtualClock; });
    virtualNow = 0xFFFFFFF0u;
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    // 0xFFFFFFF0 + 0x20 passes 2^32 and leaves 0x10.
    virtualNow += 0x20;  // wraps like the real counter
    EXPECT_EQ(GetTickCount(), 0x10u);
    // A null tick hook brings the real clock back.
    changeDisplayHost([](DisplayHost& host) { host.tick = nullptr; });
    const DWORD a = GetTickCount();
    usleep(20000);
    const DWORD b = GetTickCount();
    // The unsigned difference holds even if the counter wraps between the readings. The upper
    // bound would catch a wrong unit: 20 ms counted in microseconds would be about 20000.
    EXPECT_GE(b - a, 15u);
    EXPECT_LT(b - a, 2000u);
}

TEST(Win32, ModuleFileNameIsTheRunningExecutable) {
    char path[1024];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(strlen(path), n);
    EXPECT_NE(std::string(path).find("test_platform_gfx"), std::string::npos);
    EXPECT_EQ(access(path, X_OK), 0);
    char small[5];
    // Five bytes hold four characters and the terminator, and the return value counts only the
    // characters.
    EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 4u);  // cut, terminated
    EXPECT_EQ(small[4], 0);
}

// Runs one console message box with the given standard input.
int boxWithInput(const char* input, UINT type, std::string* printed) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    if (write(fds[1], input, strlen(input)) < 0) return -1;
    // With the write end closed, the reader meets end of file after the input instead of blocking.
    close(fds[1]);
    const int saved = dup(0);
    // Swapping descriptor 0 does not touch what stdio has already buffered, so old bytes are
    // dropped first.
    __fpurge(stdin);
    dup2(fds[0], 0);
    close(fds[0]);
    // End of file is sticky on the stream; without this, a case with empty input could spoil the
    // next one.
    clearerr(stdin);
    testing::internal::CaptureStderr();
    const int answer = MessageBoxA(nullptr, "Use this device?", "llvmpipe", type);
    *printed = testing::internal::GetCapturedStderr();
    // Input the box left unread must not leak into the next reader of the restored stdin.
    __fpurge(stdin);
    dup2(saved, 0);
    close(saved);
    clearerr(stdin);
    return answer;
}

TEST(Win32, ConsoleMessageBoxesPrintAndReadAnswers) {
    changeDisplayHost([](DisplayHost& host) { host.consoleDialogs = 1; });
    // A question shows its default and waits on its line; with no input at
    // all the line is ended for what follows.
    const char* const asked = "llvmpipe: Use this device? [y/N] ";
    const std::string unanswered = std::string(asked) + "\n";
    struct Case {
        const char* input;
        UINT type;
        int answer;
        std::string printed;
    } cases[] = {
        {"y\n", MB_YESNO, IDYES, asked},
        {"Yes please\n", MB_YESNO, IDYES, asked},
        {"n\n", MB_YESNO, IDNO, asked},
        {"maybe\n", MB_YESNO, IDNO, asked},
        {"", MB_YESNO, IDNO, unanswered},
        {"\n", MB_YESNO, IDNO, asked},
        {"y\n", MB_OK, IDOK, "llvmpipe: Use this device?\n"},
        {"", MB_ICONERROR, IDOK, "llvmpipe: Use this device?\n"},
    };
    // A leading y in either case means yes; anything else, or no input, means no. MB_ICONERROR
    // alone carries no button choice, so it acts as a plain OK box, which answers IDOK without a
    // prompt.
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(boxWithInput(c.input, c.type, &printed), c.answer) << "input '" << c.input << "'";
        EXPECT_EQ(printed, c.printed) << "input '" << c.input << "'";
    }
    changeDisplayHost([](DisplayHost& host) { host.consoleDialogs = 0; });
}

LRESULT recordingProc(HWND, UINT, WPARAM, LPARAM) { return 0; }

TEST(Win32, WindowClassesRegisterOnce) {
    WNDCLASSEXA wc{};
    wc.cbSize = 48;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = recordingProc;
    wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
    wc.lpszClassName = "a test class";
    EXPECT_NE(RegisterClassExA(&wc), 0);
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    // A fresh name makes the null procedure the only reason for this refusal, not the duplicate
    // name.
    wc.lpszClassName = "no procedure";
    wc.lpfnWndProc = nullptr;
    EXPECT_EQ(RegisterClassExA(&wc), 0);
    EXPECT_EQ(CreateWindowExA(0, "never registered", "x", WS_VISIBLE, CW_USEDEFAULT, 0, 640, 480,
                              nullptr, nullptr, nullptr, nullptr),
              nullptr);
}

TEST(Win32, PostedMessagesComeBackInOrder) {
    MSG m;
    // Messages left by earlier tests would break the order checks and the final empty check.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    EXPECT_TRUE(PostMessageA(nullptr, WM_KEYDOWN, VK_F12, 0));
    EXPECT_TRUE(PostMessageA(nullptr, WM_CLOSE, 0, 0));
    // PM_NOREMOVE leaves the message queued, so the next peek must return the same key.
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_KEYDOWN);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_KEYDOWN);
    EXPECT_EQ(m.wParam, (WPARAM)VK_F12);
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, (UINT)WM_CLOSE);
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST(Win32DeathTest, ExitProcessEndsWithTheCode) {
    // The exit happens in a child process, so the test run itself goes on.
    EXPECT_EXIT(ExitProcess(3), testing::ExitedWithCode(3), "");
}

}  // namespace

namespace {

std::vector<UINT> seen;
// Logs each message before handling it, so a test can tell what reached the procedure.
LRESULT closingProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    seen.push_back(message);
    return message == WM_DESTROY ? 0 : DefWindowProcA(w, message, wParam, lParam);
}

// Offscreen runs make windows that only carry messages, with no display.
TEST(Win32, OffscreenWindowsCarryMessagesAndCloseThroughTheProcedure) {
    changeDisplayHost([&](DisplayHost& host) { host.mode = CONTEXT_OFFSCREEN; });
    WNDCLASSEXA wc{};
    wc.lpfnWndProc = closingProc;
    wc.lpszClassName = "offscreen class";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND w = CreateWindowExA(0, "offscreen class", "t", WS_VISIBLE, CW_USEDEFAULT, 0, 640, 480,
                             nullptr, nullptr, nullptr, nullptr);
    // The offscreen mode matters only while the window is created; the window must keep working
    // after the reset.
    resetDisplayHost();
    ASSERT_NE(w, nullptr);
    ShowWindow(w, SW_SHOWDEFAULT);
    EXPECT_TRUE(PostMessageA(w, WM_KEYDOWN, VK_ESCAPE, 0));
    EXPECT_TRUE(PostMessageA(nullptr, WM_KEYDOWN, 'X', 0));  // not this window's
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, (WPARAM)VK_ESCAPE);
    EXPECT_EQ(m.hwnd, w);
    // The 'X' message is still queued, but the window filter hides it; the null filter below finds
    // it.
    EXPECT_FALSE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.wParam, (WPARAM)'X');
    // Drops whatever creating and showing the window may have logged.
    seen.clear();
    PostMessageA(w, WM_CLOSE, 0, 0);
    ASSERT_TRUE(PeekMessageA(&m, w, 0, 0, PM_REMOVE));
    // WM_CLOSE goes straight to DefWindowProcA and not through closingProc, so only the resulting
    // WM_DESTROY is logged.
    DefWindowProcA(w, m.message, m.wParam, m.lParam);
    EXPECT_EQ(seen, std::vector<UINT>({WM_DESTROY}));
    // The window is gone by now, so posting to its handle fails.
    EXPECT_FALSE(PostMessageA(w, WM_CLOSE, 0, 0));
}

}  // namespace

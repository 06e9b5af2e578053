// The window, time and message layer the demo was written against, in the
// shape it expects: our own types and functions over SDL2 (no SDL in here).
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int32_t HRESULT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef DWORD* LPDWORD;

struct HWND__;
struct HINSTANCE__;
struct HICON__;
struct HCURSOR__;
struct HBRUSH__;
struct HMENU__;
typedef HWND__* HWND;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
typedef HICON__* HICON;
typedef HCURSOR__* HCURSOR;
typedef HBRUSH__* HBRUSH;
typedef HMENU__* HMENU;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef WINAPI
#define WINAPI
#endif

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
    // Our layer's own use: for WM_KEYDOWN, the KEY_* modifier bits held as
    // the key was pressed (GetKeyState answers from them).
    DWORD lPrivate;
};

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};

// Message boxes.
enum : UINT { MB_OK = 0x0, MB_YESNO = 0x4, MB_TYPEMASK = 0xF, MB_ICONERROR = 0x10 };
enum : int { IDOK = 1, IDYES = 6, IDNO = 7 };

// Messages and keys.
enum : UINT {
    WM_DESTROY = 0x0002,
    WM_CLOSE = 0x0010,
    WM_QUIT = 0x0012,
    WM_KEYDOWN = 0x0100,
};
enum : UINT { PM_NOREMOVE = 0x0, PM_REMOVE = 0x1 };
enum : int {
    VK_BACK = 8,
    VK_TAB = 9,
    VK_RETURN = 13,
    VK_SHIFT = 16,
    VK_CONTROL = 17,
    VK_MENU = 18,
    VK_ESCAPE = 27,
    VK_SPACE = 32,
    VK_PRIOR = 33,
    VK_NEXT = 34,
    VK_END = 35,
    VK_HOME = 36,
    VK_LEFT = 37,
    VK_UP = 38,
    VK_RIGHT = 39,
    VK_DOWN = 40,
    VK_F1 = 112,
    VK_F11 = 122,
    VK_F12 = 123,
};

// Window class and window.
enum : UINT { CS_DBLCLKS = 0x8 };
enum : DWORD {
    WS_VISIBLE = 0x10000000,
    WS_CAPTION = 0x00C00000,
    WS_SYSMENU = 0x00080000,
    WS_MINIMIZEBOX = 0x00020000,
};
enum : int { CW_USEDEFAULT = (int)0x80000000 };
enum : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOW = 5, SW_SHOWDEFAULT = 10 };
enum : int { COLOR_APPWORKSPACE = 12 };
#define MAKEINTRESOURCEA(i) ((LPCSTR)(uintptr_t)(WORD)(i))
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)
#define IDC_ARROW MAKEINTRESOURCEA(32512)

// Milliseconds since an arbitrary start, 32 bits, wrapping.
DWORD GetTickCount(void);
// Path of the running executable; returns its length, 0 on failure. The
// result is cut to size-1 characters and always terminated.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
HMODULE GetModuleHandleA(LPCSTR name);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HBRUSH GetSysColorBrush(int index);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
BOOL ShowWindow(HWND window, int command);
BOOL DestroyWindow(HWND window);
HCURSOR SetCursor(HCURSOR cursor);
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
[[noreturn]] void ExitProcess(UINT code);

// --- Our own additions ---------------------------------------------------

// A clock for GetTickCount in place of the monotonic one (a virtual clock for
// tests and the frame-exact capture), given by the host description (host.h).
typedef DWORD (*TickSource)(void* user);
// The monotonic clock itself, in milliseconds, whatever clock the host gave.
DWORD platformTicks(void);

// Whether SDL can reach a real display (not its offscreen or dummy driver).
int platformHasDisplay(void);

// Modifier bits a WM_KEYDOWN carries in its lPrivate. An auto-repeat has bit
// 30 of lParam set (the key was already down), as on the original platform.
enum : int { KEY_SHIFT = 1, KEY_CONTROL = 2, KEY_ALT = 4 };
// VK_SHIFT, VK_CONTROL or VK_MENU as of the last message taken with
// PM_REMOVE: the high bit (0x8000) set while it was held.
short GetKeyState(int virtualKey);

// Puts the window on the whole display (at the display's own mode) or back
// into a window; 1, or 0 when it has no window or the display refused.
int setWindowFullScreen(HWND window, int fullScreen);
// 1 when the window covers the display, else 0.
int windowFullScreen(HWND window);

// The pixel size of the window's drawing area; 0 when it has none.
int windowDrawableSize(HWND window, int* width, int* height);

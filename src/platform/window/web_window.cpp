// The window, time and message layer in the browser: keys from html5.h, the
// clock from emscripten_get_now, message boxes drawn by the page, and the
// end of the process handed to the page.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/device/core.h"
#include "platform/device/host.h"
#include "platform/window/win32.h"
#include "platform/window/window_queue.h"
#include "platform/web/web.h"
#include "platform/window/web_window.h"

struct HWND__ {
    WNDPROC proc;
    int destroyed;
};

namespace {

// The layer's state; what the host asked for is the display layer's
// description (displayHost()).
struct WindowLayer {
    std::vector<HWND> windows;
    int keysHooked = 0;
    double lastYield = 0.0;
};
WindowLayer layer;

// A loop that only reads the clock (the show's final music fade) would hold
// the page's only thread: past this much time without a present, reading the
// clock gives the page a turn.
constexpr double busyYieldMs = 8.0;

DWORD readTicks() {
    const DisplayHost& host = displayHost();
    return host.tick ? host.tick(host.tickUser) : platformTicks();
}

// The page's own keys: the browser would scroll, move the focus, change full
// screen or open its tools with them, where the show takes them.
int pageKeepsKey(unsigned long code, const EmscriptenKeyboardEvent* e) {
    switch (code) {
        case VK_ESCAPE:
        case VK_F12:
        case VK_F11:
        case VK_SPACE:
        case VK_LEFT:
        case VK_RIGHT:
        case VK_UP:
        case VK_DOWN:
        case VK_HOME:
        case VK_PRIOR:
        case VK_NEXT:
        case VK_TAB: return 1;
        case VK_RETURN: return e->altKey ? 1 : 0;
        default: return 0;
    }
}

// DOM key codes are the virtual-key codes for the keys the show knows
// (Escape, F1-F12, letters, digits, arrows, Enter, Space). Called while the
// show is suspended: queueing gives the page no turn of its own.
EM_BOOL onKeyDown(int, const EmscriptenKeyboardEvent* e, void*) {
    const unsigned long code = e->keyCode;
    if (code == 0 || code > 255) return EM_FALSE;
    const DWORD modifiers =
        (e->shiftKey ? KEY_SHIFT : 0) | (e->ctrlKey ? KEY_CONTROL : 0) | (e->altKey ? KEY_ALT : 0);
    for (HWND w : layer.windows)
        if (!w->destroyed) {
            queueMessage(w, WM_KEYDOWN, (WPARAM)code, e->repeat ? 0x40000001 : 1, readTicks(),
                         modifiers);
            break;
        }
    return pageKeepsKey(code, e) ? EM_TRUE : EM_FALSE;
}

// clang-format off
EM_ASYNC_JS(int, pageMessageBox, (const char* text, const char* caption, int yesNo), {
    if (!Module.showMessageBox) {
        console.log(UTF8ToString(caption) + ': ' + UTF8ToString(text));
        return yesNo ? 7 : 1;
    }
    return await Module.showMessageBox(UTF8ToString(text), UTF8ToString(caption), !!yesNo);
});

EM_JS(void, pageShowEnded, (int code), {
    if (Module.onShowEnded) Module.onShowEnded(code);
});

// Never resolves: the program stays suspended here for the page's life.
EM_ASYNC_JS(void, pageParkForever, (), {
    await new Promise(function() {});
});

// Full screen is the page's to give (Module.setFullScreen); it comes once
// the browser has granted it.
EM_JS(int, pageSetFullScreen, (int on), {
    if (!Module.setFullScreen) return 0;
    Module.setFullScreen(!!on);
    return 1;
});

EM_JS(int, pageFullScreen, (), {
    return document.fullscreenElement ? 1 : 0;
});

EM_JS(void, pageSetCursor, (int visible), {
    if (Module.canvas) Module.canvas.style.cursor = visible ? 'default' : 'none';
});

// clang-format on

}  // namespace

void webPresented(void) { layer.lastYield = emscripten_get_now(); }

DWORD platformTicks(void) {
    return (DWORD)(unsigned long long)emscripten_get_now();  // wraps like the tick count
}

DWORD GetTickCount(void) {
    if (emscripten_get_now() - layer.lastYield > busyYieldMs) {
        emscripten_sleep(1);
        layer.lastYield = emscripten_get_now();
    }
    return readTicks();
}

// The page is the display.
int platformHasDisplay(void) { return 1; }

// The page has no file of its own that could carry the archive: start-up
// falls back to the archive file the page put next to it.
DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    if (buffer && size) buffer[0] = 0;
    return 0;
}

HMODULE GetModuleHandleA(LPCSTR) {
    static int self;
    return (HMODULE)&self;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    const int yesno = (type & 0xF) == MB_YESNO;
    if (displayHost().consoleDialogs) {
        std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
        return yesno ? IDNO : IDOK;
    }
    return pageMessageBox(text ? text : "", caption ? caption : "", yesno);
}

HICON LoadIconA(HINSTANCE, LPCSTR name) { return (HICON)(uintptr_t)name; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return (HCURSOR)(uintptr_t)name; }
HBRUSH GetSysColorBrush(int index) { return (HBRUSH)(uintptr_t)(index + 1); }

// The window is the page's canvas; its title is the page's.
HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD, int, int, int, int, HWND, HMENU,
                     HINSTANCE, LPVOID) {
    const WNDPROC proc = registeredClassProc(className);
    if (!proc) return nullptr;
    if (title) emscripten_set_window_title(title);
    if (!layer.keysHooked) {
        emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE,
                                        onKeyDown);
        layer.keysHooked = 1;
    }
    HWND w = new HWND__{proc, 0};
    layer.windows.push_back(w);
    return w;
}

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webCanvasSurface(void) {
    static EMSCRIPTEN_WEBGL_CONTEXT_HANDLE surface = 0;
    if (surface > 0) return surface;
    EmscriptenWebGLContextAttributes a;
    emscripten_webgl_init_context_attributes(&a);
    a.majorVersion = 2;
    a.minorVersion = 0;
    a.alpha = EM_FALSE;
    a.depth = EM_FALSE;  // the targets have their own
    a.stencil = EM_FALSE;
    a.antialias = EM_FALSE;
    a.powerPreference = EM_WEBGL_POWER_PREFERENCE_HIGH_PERFORMANCE;
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE h = emscripten_webgl_create_context("#canvas", &a);
    if (h > 0) surface = h;
    return h;
}

BOOL ShowWindow(HWND window, int) { return window && !window->destroyed ? TRUE : FALSE; }

BOOL DestroyWindow(HWND window) {
    if (!window || window->destroyed) return FALSE;
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    window->destroyed = 1;
    dropMessagesOf(window);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = (HCURSOR)(uintptr_t)IDC_ARROW;
    HCURSOR previous = current;
    if (cursor != current) pageSetCursor(cursor != nullptr);
    current = cursor;
    return previous;
}

// Key events arrive while the show waits for the next animation frame, so
// the queue is already filled when the loop looks.
BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    return takeMessage(msg, window, filterMin, filterMax, remove);
}

int windowDestroyed(HWND w) { return w->destroyed; }

int setWindowFullScreen(HWND window, int fullScreen) {
    if (!window || window->destroyed) return 0;
    return pageSetFullScreen(fullScreen);
}

int windowFullScreen(HWND window) { return window && !window->destroyed ? pageFullScreen() : 0; }

// The canvas's drawing buffer is the window's drawing area.
int windowDrawableSize(HWND window, int* width, int* height) {
    if (!window || window->destroyed) return 0;
    int w = 0, h = 0;
    if (emscripten_get_canvas_element_size("#canvas", &w, &h) != EMSCRIPTEN_RESULT_SUCCESS)
        return 0;
    if (width) *width = w;
    if (height) *height = h;
    return w > 0 && h > 0;
}
// Posting never gives the page a turn (see post).
DWORD messageTime(void) { return readTicks(); }

// A page cannot end its process. The show's end is handed to the page (which
// stops the audio and says so), and the program stays suspended: no exit
// exception is thrown through the page's callbacks.
void webEndShow(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    pageShowEnded(code);
    for (;;) pageParkForever();
}

void ExitProcess(UINT code) { webEndShow((int)code); }

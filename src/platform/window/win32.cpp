// The window, time and message layer over SDL2.
#include "platform/window/win32.h"

#include <SDL.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/device/core.h"
#include "platform/device/host.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_queue.h"

namespace {

// The layer's state; what the host asked for is the display layer's
// description (displayHost()).
struct WindowLayer {
    int displayState = -1;  // -1 unknown, 0 none, 1 real display
    // Destroyed windows stay as tombstones, so a stale handle is recognised.
    std::vector<HWND> windows;
};

WindowLayer& layer() {
    static WindowLayer* state = new WindowLayer;
    return *state;
}

HWND windowOf(Uint32 sdlId) {
    for (HWND w : layer().windows)
        if (w->sdl && SDL_GetWindowID(w->sdl) == sdlId && !w->destroyed) return w;
    return nullptr;
}

WPARAM virtualKey(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return VK_F1 + (key - SDLK_F1);
    switch (key) {
        case SDLK_ESCAPE: return VK_ESCAPE;
        case SDLK_RETURN: return VK_RETURN;
        case SDLK_SPACE: return VK_SPACE;
        case SDLK_TAB: return VK_TAB;
        case SDLK_BACKSPACE: return VK_BACK;
        case SDLK_PAGEUP: return VK_PRIOR;
        case SDLK_PAGEDOWN: return VK_NEXT;
        case SDLK_END: return VK_END;
        case SDLK_HOME: return VK_HOME;
        case SDLK_LEFT: return VK_LEFT;
        case SDLK_UP: return VK_UP;
        case SDLK_RIGHT: return VK_RIGHT;
        case SDLK_DOWN: return VK_DOWN;
        case SDLK_LSHIFT:
        case SDLK_RSHIFT: return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL: return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT: return VK_MENU;
        default: return 0;
    }
}

void post(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    queueMessage(w, message, wParam, lParam, GetTickCount());
}

// SDL events become the window's messages.
void pumpEvents() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        switch (e.type) {
            case SDL_KEYDOWN: {
                HWND w = windowOf(e.key.windowID);
                WPARAM vk = virtualKey(e.key.keysym.sym);
                if (!w || !vk) break;
                const Uint16 mod = e.key.keysym.mod;
                const DWORD modifiers = ((mod & KMOD_SHIFT) ? KEY_SHIFT : 0) |
                                        ((mod & KMOD_CTRL) ? KEY_CONTROL : 0) |
                                        ((mod & KMOD_ALT) ? KEY_ALT : 0);
                queueMessage(w, WM_KEYDOWN, vk, e.key.repeat ? 0x40000001 : 1, GetTickCount(),
                             modifiers);
                break;
            }
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                    HWND w = windowOf(e.window.windowID);
                    if (w) post(w, WM_CLOSE, 0, 0);
                }
                break;
            case SDL_QUIT:
                // A signal or the last window's close: ask every window to close.
                for (HWND w : layer().windows)
                    if (!w->destroyed) post(w, WM_CLOSE, 0, 0);
                break;
            default: break;
        }
    }
}

int consoleDialogs() {
    if (displayHost().consoleDialogs || gfxDebugSwitches().consoleDialogs) return 1;
    return !platformHasDisplay();
}

int consoleBox(LPCSTR text, LPCSTR caption, UINT type) {
    if (!caption) caption = "";
    if (!text) text = "";
    // "CAPTION: TEXT"; a caption that ends in its own colon keeps just that one.
    const size_t length = strlen(caption);
    const char* joint = length > 0 && caption[length - 1] == ':' ? " " : ": ";
    if ((type & MB_TYPEMASK) != MB_YESNO) {
        fprintf(stderr, "%s%s%s\n", caption, joint, text);
        fflush(stderr);
        return IDOK;
    }
    // A question waits on the same line; anything but y or Y (or no input) is No.
    fprintf(stderr, "%s%s%s [y/N] ", caption, joint, text);
    fflush(stderr);
    char line[256];
    if (!fgets(line, sizeof line, stdin)) {
        fputc('\n', stderr);
        return IDNO;
    }
    return (line[0] == 'y' || line[0] == 'Y') ? IDYES : IDNO;
}

}  // namespace

SDL_Window* sdlWindowOf(HWND w) { return (w && !w->destroyed) ? w->sdl : nullptr; }

DWORD platformTicks(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
    return (DWORD)ms;  // wraps like the 32-bit tick count
}

DWORD GetTickCount(void) {
    const DisplayHost& host = displayHost();
    return host.tick ? host.tick(host.tickUser) : platformTicks();
}

int platformHasDisplay(void) {
    int& displayState = layer().displayState;
    if (displayState >= 0) return displayState;
    const char* x = getenv("DISPLAY");
    const char* wl = getenv("WAYLAND_DISPLAY");
    const char* drv = getenv("SDL_VIDEODRIVER");
    if ((!x || !*x) && (!wl || !*wl) && (!drv || !*drv)) return displayState = 0;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return displayState = 0;
    const char* name = SDL_GetCurrentVideoDriver();
    displayState = (name && strcmp(name, "offscreen") != 0 && strcmp(name, "dummy") != 0) ? 1 : 0;
    return displayState;
}

DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        buffer[0] = 0;
        return 0;
    }
    DWORD len = (DWORD)n < size - 1 ? (DWORD)n : size - 1;
    memcpy(buffer, path, len);
    buffer[len] = 0;
    return len;
}

HMODULE GetModuleHandleA(LPCSTR) {
    static int self;
    return (HMODULE)&self;
}

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    if (consoleDialogs()) return consoleBox(text, caption, type);
    const int yesno = (type & MB_TYPEMASK) == MB_YESNO;
    SDL_MessageBoxButtonData yesNo[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"},
    };
    SDL_MessageBoxButtonData ok[1] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
         "OK"},
    };
    SDL_MessageBoxData box{};
    box.flags = (type & MB_ICONERROR) ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    box.title = caption ? caption : "";
    box.message = text ? text : "";
    box.numbuttons = yesno ? 2 : 1;
    box.buttons = yesno ? yesNo : ok;
    int pressed = -1;
    if (SDL_ShowMessageBox(&box, &pressed) != 0) return consoleBox(text, caption, type);
    if (pressed < 0) return yesno ? IDNO : IDOK;  // closed without a button
    return pressed;
}

HICON LoadIconA(HINSTANCE, LPCSTR name) { return (HICON)(uintptr_t)name; }
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) { return (HCURSOR)(uintptr_t)name; }
HBRUSH GetSysColorBrush(int index) { return (HBRUSH)(uintptr_t)(index + 1); }

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width,
                     int height, HWND, HMENU, HINSTANCE, LPVOID) {
    const WNDPROC proc = registeredClassProc(className);
    if (!proc) return nullptr;
    const DisplayHost& host = displayHost();
    if (host.mode != CONTEXT_WINDOW) {
        // Offscreen and recording runs (capture, tests) need no display: the
        // window is only a target for messages.
        HWND wnd = new HWND__{};
        wnd->proc = proc;
        layer().windows.push_back(wnd);
        return wnd;
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    // The core profile must be asked for before any context of this window.
    setWindowGLAttributes();
    int px = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : x;
    int py = x == CW_USEDEFAULT ? (int)SDL_WINDOWPOS_UNDEFINED : y;
    // CW_USEDEFAULT is negative, so it takes the default size too.
    int w = width <= 0 ? 640 : width;
    int h = height <= 0 ? 480 : height;
    Uint32 flags =
        SDL_WINDOW_OPENGL | ((style & WS_VISIBLE) ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN);
    if (host.windowWidth > 0 && host.windowHeight > 0) {
        w = host.windowWidth;
        h = host.windowHeight;
        if (host.windowResizable) flags |= SDL_WINDOW_RESIZABLE;
    }
    SDL_Window* sdl = SDL_CreateWindow(title ? title : "", px, py, w, h, flags);
    if (!sdl) return nullptr;
    HWND wnd = new HWND__{};
    wnd->sdl = sdl;
    wnd->proc = proc;
    layer().windows.push_back(wnd);
    return wnd;
}

BOOL ShowWindow(HWND window, int command) {
    SDL_Window* sdl = sdlWindowOf(window);
    if (!sdl) return FALSE;  // no window, or one without a display
    const BOOL wasVisible = (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) ? TRUE : FALSE;
    if (command == SW_HIDE)
        SDL_HideWindow(sdl);
    else
        SDL_ShowWindow(sdl);
    return wasVisible;
}

BOOL DestroyWindow(HWND window) {
    if (!window || window->destroyed) return FALSE;
    if (window->sdl) SDL_HideWindow(window->sdl);
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    window->destroyed = 1;
    dropMessagesOf(window);
    // The SDL window itself stays until its render context is gone (a context
    // may still present into it); windowReleased() frees it then.
    if (!window->contextUses && window->sdl) {
        SDL_DestroyWindow(window->sdl);
        window->sdl = nullptr;
    }
    return TRUE;
}

void windowContextAttached(HWND w, int delta) {
    if (!w) return;
    w->contextUses += delta;
    if (w->contextUses <= 0 && w->destroyed && w->sdl) {
        SDL_DestroyWindow(w->sdl);
        w->sdl = nullptr;
    }
}

void setWindowGLAttributes() {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
}

SDL_Window* openProbeSurface() {
    if (!platformHasDisplay()) return nullptr;
    setWindowGLAttributes();
    return SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
}

void closeProbeSurface(SDL_Window* probe) {
    if (probe) SDL_DestroyWindow(probe);
}

namespace {

// Full screen in a display mode of exactly w x h, where the display offers
// one; 1 when the window is in it.
int useDisplayMode(SDL_Window* window, int w, int h) {
    const int display = SDL_GetWindowDisplayIndex(window);
    if (display < 0) return 0;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return 0;
    // The desktop already at that size needs no switch of its own.
    if (desktop.w == w && desktop.h == h) return 0;
    const int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; i++) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w != w || mode.h != h) continue;
        if (SDL_SetWindowDisplayMode(window, &mode) != 0) return 0;
        if (SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN) != 0) return 0;
        int dw = 0, dh = 0;
        SDL_GL_GetDrawableSize(window, &dw, &dh);
        if (dw == w && dh == h) return 1;
        // Not granted after all: back to the desktop's mode.
        SDL_SetWindowFullscreen(window, 0);
        return 0;
    }
    return 0;
}

}  // namespace

int enterFullScreen(HWND window, int width, int height, int exactMode) {
    SDL_Window* sdl = sdlWindowOf(window);
    if (!sdl) return 0;
    if (exactMode && useDisplayMode(sdl, width, height)) return 1;
    // Cover the display first: without a window manager (a bare X server)
    // the full-screen request alone does not resize the window.
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl), &bounds) == 0) {
        SDL_SetWindowPosition(sdl, bounds.x, bounds.y);
        SDL_SetWindowSize(sdl, bounds.w, bounds.h);
    }
    SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return 0;
}

HCURSOR SetCursor(HCURSOR cursor) {
    static HCURSOR current = (HCURSOR)(uintptr_t)IDC_ARROW;
    HCURSOR previous = current;
    current = cursor;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
    return previous;
}

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    pumpEvents();
    return takeMessage(msg, window, filterMin, filterMax, remove);
}

int windowDestroyed(HWND w) { return w->destroyed; }
DWORD messageTime(void) { return GetTickCount(); }

void ExitProcess(UINT code) {
    fflush(stdout);
    fflush(stderr);
    exit((int)code);
}

int setWindowFullScreen(HWND window, int fullScreen) {
    SDL_Window* sdl = sdlWindowOf(window);
    if (!sdl) return 0;
    if (!fullScreen) {
        if (SDL_SetWindowFullscreen(sdl, 0) != 0) return 0;
        // Without a window manager nothing puts the window back by itself.
        if (window->restoreW > 0) {
            SDL_SetWindowSize(sdl, window->restoreW, window->restoreH);
            SDL_SetWindowPosition(sdl, window->restoreX, window->restoreY);
        }
        return 1;
    }
    if (!windowFullScreen(window)) {
        SDL_GetWindowSize(sdl, &window->restoreW, &window->restoreH);
        SDL_GetWindowPosition(sdl, &window->restoreX, &window->restoreY);
    }
    // Cover the display first: on a bare X server the request alone does not
    // resize the window.
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl), &bounds) == 0) {
        SDL_SetWindowPosition(sdl, bounds.x, bounds.y);
        SDL_SetWindowSize(sdl, bounds.w, bounds.h);
    }
    return SDL_SetWindowFullscreen(sdl, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
}

int windowFullScreen(HWND window) {
    SDL_Window* sdl = sdlWindowOf(window);
    if (!sdl) return 0;
    return (SDL_GetWindowFlags(sdl) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) != 0;
}

int windowDrawableSize(HWND window, int* width, int* height) {
    SDL_Window* sdl = sdlWindowOf(window);
    if (!sdl) return 0;
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(sdl, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
    return w > 0 && h > 0;
}

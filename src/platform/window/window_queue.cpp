// The window classes and the message queue of both window layers
// (window_queue.h): no SDL, no page, only records.
#include "platform/window/window_queue.h"

#include <deque>
#include <string>
#include <vector>

#include "platform/device/controls.h"
#include "platform/device/testing.h"

namespace {

// The name is a copy, so the caller's string need not outlive the registration.
struct WindowClass {
    std::string name;
    WNDPROC proc;
    ATOM atom;
};
// The registered classes, the one message queue, and the test switch.
struct MessageLayer {
    // Only ever appended to in this code; the atoms count on that.
    std::vector<WindowClass> classes;
    std::deque<MSG> queue;
    DWORD keyModifiers = 0;  // of the last key message taken
    int registerClassFailure = 0;
};
MessageLayer layer;

}  // namespace

void setRegisterClassFailure(int on) { layer.registerClassFailure = on; }

// Every refusal returns 0: the test switch, a missing procedure, a null or empty name, or a name
// already taken.
ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
    if (layer.registerClassFailure) return 0;
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || !*wc->lpszClassName) return 0;
    for (const WindowClass& c : layer.classes)
        if (c.name == wc->lpszClassName) return 0;  // already registered
    // The atom comes from the list's length before the append: the first class gets 0xC000, the
    // second 0xC001. Removing a class would let a later one repeat an atom.
    WindowClass c{wc->lpszClassName, wc->lpfnWndProc, (ATOM)(0xC000 + layer.classes.size())};
    layer.classes.push_back(c);
    return c.atom;
}

// The comparison is exact, case included. Registration refuses duplicates, so at most one entry
// matches.
WNDPROC registeredClassProc(LPCSTR className) {
    if (!className) return nullptr;
    WNDPROC proc = nullptr;
    for (const WindowClass& c : layer.classes)
        if (c.name == className) proc = c.proc;
    return proc;
}

void queueMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time,
                  DWORD keyModifiers) {
    MSG m{};
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = time;
    // The modifiers travel with the message, so GetKeyState answers for the key message being
    // handled and not for one still waiting.
    m.lPrivate = keyModifiers;
    layer.queue.push_back(m);
}

// Only the three modifier keys map to a bit; any other key gives 0 and reads as up. A held key
// sets the top bit, so the result is negative.
short GetKeyState(int virtualKey) {
    const int bit = virtualKey == VK_SHIFT     ? KEY_SHIFT
                    : virtualKey == VK_CONTROL ? KEY_CONTROL
                    : virtualKey == VK_MENU    ? KEY_ALT
                                               : 0;
    return (layer.keyModifiers & static_cast<DWORD>(bit)) ? static_cast<short>(0x8000) : 0;
}

BOOL takeMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    for (auto it = layer.queue.begin(); it != layer.queue.end(); ++it) {
        if (window && it->hwnd != window) continue;
        // The range applies as soon as either bound is set: 0x100 with 0 matches nothing, since no
        // message is both at least 0x100 and at most 0.
        if ((filterMin || filterMax) && (it->message < filterMin || it->message > filterMax))
            continue;
        *msg = *it;
        if (remove & PM_REMOVE) {
            // The keys held are those of the last key message taken.
            if (it->message == WM_KEYDOWN) layer.keyModifiers = it->lPrivate;
            // Erasing invalidates the iterator, so the message is copied out and its modifiers are
            // read first, and the loop is left at once.
            layer.queue.erase(it);
        }
        return TRUE;
    }
    return FALSE;
}

void dropMessagesOf(HWND window) {
    for (auto it = layer.queue.begin(); it != layer.queue.end();)
        it = it->hwnd == window ? layer.queue.erase(it) : it + 1;
}

// A null window is accepted; only a takeMessage call with a null window finds that message.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window && windowDestroyed(window)) return FALSE;
    queueMessage(window, message, wParam, lParam, messageTime());
    return TRUE;
}

LRESULT DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
    if (message == WM_CLOSE) DestroyWindow(window);
    return 0;
}

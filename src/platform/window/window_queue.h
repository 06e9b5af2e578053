// Inside the window layers only (win32.cpp over SDL, the browser's
// window.cpp): the window classes and the message queue, which need no
// display and are the same in both. RegisterClassExA, PostMessageA,
// DefWindowProcA and setRegisterClassFailure are defined with them
// (window_queue.cpp).
#pragma once

#include "platform/window/win32.h"

// The window procedure of the class registered under this name, or null.
WNDPROC registeredClassProc(LPCSTR className);

// Appends a message, stamped with time, to the queue (keyModifiers: a
// WM_KEYDOWN's KEY_* bits).
void queueMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD time,
                  DWORD keyModifiers = 0);
// PeekMessageA's search: the first queued message for window (null: any) in
// the filter range (0, 0: any), removed with PM_REMOVE; TRUE if one was found.
BOOL takeMessage(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove);
// A destroyed window's messages go with it.
void dropMessagesOf(HWND window);
// PostMessageA and DefWindowProcA are defined here too; each window layer
// supplies what they ask of its windows and its clock:
int windowDestroyed(HWND window);  // 1 once DestroyWindow ran
DWORD messageTime(void);           // a posted message's time stamp

#pragma once
// Tests that make contexts and windows without the show change the display
// description in force one part at a time, and put back the default after.

#include "platform/device/host.h"

template <class Change>
void changeDisplayHost(Change change) {
    DisplayHost host = displayHost();
    change(host);
    useDisplayHost(host);
}

inline void resetDisplayHost() { useDisplayHost(defaultDisplayHost()); }

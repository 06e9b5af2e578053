// The show's executable: the command line as one text without the program's
// own name, handed to the graphical entry, after the debug switches.
#include <string>

#include "runtime/demo.h"
#include "runtime/switches.h"

int main(int argc, char** argv) {
    useDebugSwitches(readDebugSwitches());
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) commandLine += ' ';
        commandLine += argv[i];
    }
    return demoMain(GetModuleHandleA(nullptr), nullptr, commandLine.data(), SW_SHOWDEFAULT);
}

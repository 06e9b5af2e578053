#pragma once
// SIGINT and SIGTERM only set a flag; the run looks at it at every frame and
// tick, removes what it had not finished and exits with 128 + the signal.

// Installs the handlers (a signal ignored at start, as in a background job,
// stays ignored).
void installStopHandlers();
// The signal that asked the run to stop, or 0.
int stopSignal();

#pragma once
// For tests only: makes one step of the next atomic file's write fail, as a
// full disk or a lost device would, so every failure path can be seen to
// leave nothing behind.

enum AtomicStep {
    ATOMIC_STEP_NONE = 0,
    ATOMIC_STEP_WRITE,  // atomic_write_file's own write
    ATOMIC_STEP_FLUSH,
    ATOMIC_STEP_SYNC,
    ATOMIC_STEP_CLOSE,
    ATOMIC_STEP_RENAME,
};

// The step fails once with error; ATOMIC_STEP_NONE clears it.
void atomic_fail_step_for_testing(int step, int error);

/*
 * Stands between the program's allocation calls and the real allocator: each wrapper notes the
 * requested size, then passes the call on unchanged. arm() and largest() mark the start and end of
 * the watched stretch through two atomics that all threads share.
 */
#include "allocation_probe.h"

#include <atomic>
#include <cstdlib>

extern "C" {
void* __real_malloc(std::size_t size);
void* __real_calloc(std::size_t count, std::size_t size);
void* __real_realloc(void* pointer, std::size_t size);
}

namespace {

std::atomic<bool> armed{false};
std::atomic<std::size_t> biggest{0};

void note(std::size_t size) {
    if (!armed.load(std::memory_order_relaxed)) return;
    std::size_t seen = biggest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends once this size is stored or a larger one is
    // already there.
    while (size > seen && !biggest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

extern "C" {
void* __wrap_malloc(std::size_t size) {
    note(size);
    return __real_malloc(size);
}
void* __wrap_calloc(std::size_t count, std::size_t size) {
    // A product that overflows counts as the largest request of all.
    note(size && count > static_cast<std::size_t>(-1) / size ? static_cast<std::size_t>(-1)
                                                             : count * size);
    return __real_calloc(count, size);
}
void* __wrap_realloc(void* pointer, std::size_t size) {
    note(size);
    return __real_realloc(pointer, size);
}
}

namespace allocationprobe {

void arm() {
    // Cleared before watching starts, so that no noted request is wiped.
    biggest = 0;
    armed = true;
}

std::size_t largest() {
    armed = false;
    return biggest;
}

}  // namespace allocationprobe

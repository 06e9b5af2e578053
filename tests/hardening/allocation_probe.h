#pragma once
// Sees every malloc, calloc and realloc our own code makes (the test is linked
// with --wrap for them): while armed, the largest single request is kept, so
// a test can tell a refusal made before allocating from one made after a
// huge allocation happened to fail or succeed.
#include <cstddef>

namespace allocationprobe {

void arm();             // forget the largest request and start watching
std::size_t largest();  // the largest request since arm(), and stop watching

}  // namespace allocationprobe

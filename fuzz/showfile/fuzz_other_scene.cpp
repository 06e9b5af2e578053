// An OBJ or 3DS file (the last byte picks which) through the general
// importer's reader.
#include <cstdint>
#include <string>

#include "other_read.h"
#include "scene_check.h"

// assimp's importers leak what they had built when a file turns out broken
// (the OBJ and 3DS importers both do); that is the library's, not ours, and
// costs a one-shot build nothing. Only allocations made inside libassimp
// are let through: the reader's own leaks still show.
extern "C" const char* __lsan_default_suppressions() { return "leak:libassimp.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const char* name = data[size - 1] % 2 ? "/nonexistent/fuzz.3ds" : "/nonexistent/fuzz.obj";
    const std::vector<unsigned char> file(data, data + size - 1);
    SourceScene scene;
    std::string error;
    if (readOtherBytes(file, name, &scene, &error))
        checkSourceScene(scene);
    else
        showRefusal(error);
    return 0;
}

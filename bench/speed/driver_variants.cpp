// Preloaded into bench_speed's children (LD_PRELOAD): counts the variants
// llvmpipe builds, by the name it gives the LLVM module of each one
// ("fs<N>_variant<M>", "draw_llvm_vs_variant<M>", "setup_variant_<M>").
// Each module is built whether or not the shader cache holds its machine
// code; without the cache LLVM compiles every one of them. The child reads
// the counts through speedDriverVariants, which it finds with dlsym (absent
// without the preload, or on a driver that does not build through LLVM).
#include <dlfcn.h>

#include <cstring>

namespace {

int counts[4];  // fragment, vertex, setup, other

void countModule(const char* name) {
    if (!name) return;
    if (std::strncmp(name, "fs", 2) == 0 && std::strstr(name, "_variant"))
        ++counts[0];
    else if (std::strncmp(name, "draw_llvm_vs_variant", 20) == 0)
        ++counts[1];
    else if (std::strncmp(name, "setup_variant", 13) == 0)
        ++counts[2];
    else
        ++counts[3];
}

}  // namespace

extern "C" {

void* LLVMModuleCreateWithNameInContext(const char* name, void* context) {
    using Real = void* (*)(const char*, void*);
    static Real real =
        reinterpret_cast<Real>(dlsym(RTLD_NEXT, "LLVMModuleCreateWithNameInContext"));
    countModule(name);
    return real ? real(name, context) : nullptr;
}

__attribute__((visibility("default"))) void speedDriverVariants(int out[4]) {
    for (int i = 0; i < 4; i++) out[i] = counts[i];
}
}

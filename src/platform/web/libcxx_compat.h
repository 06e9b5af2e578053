// Included ahead of every source of the browser build (compiler option
// -include): the C++20 library pieces the shared code uses that this
// toolchain's libc++ 13 lacks, from compiler built-ins.
#pragma once

#ifdef __cplusplus
#include <bit>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    static_assert(sizeof(To) == sizeof(From), "bit_cast needs equal sizes");
    return __builtin_bit_cast(To, from);
}
}  // namespace std
#endif
#endif

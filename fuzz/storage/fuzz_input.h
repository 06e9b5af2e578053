#pragma once
// How the fuzzers read their input, shared with the seeder that writes the
// first corpus in the same shape.
#include <cstdint>

namespace fuzzinput {

// fuzz_unpack_block: [method selector][flags][unpacked size: 4][checksum: 4][stored...]
constexpr int unpackHeader = 10;
constexpr int methodCodes[] = {0, 1, 2, 3, 4, 10002, 30103, 99, -2, 100};
constexpr int methodCount = sizeof(methodCodes) / sizeof(methodCodes[0]);

// fuzz_lzss_decode: [destination size: 2][stream...]
constexpr int lzssHeader = 2;

inline std::uint32_t word(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace fuzzinput

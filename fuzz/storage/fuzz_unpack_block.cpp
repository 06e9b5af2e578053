// unpack_block with every compression method and some processing selectors.
#include "fuzz_input.h"
#include "storage/archive.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzinput;
    if (size < unpackHeader) return 0;
    const int code = methodCodes[data[0] % methodCount];
    // Checksums off half the time, so the decoders' successes are explored too.
    verify_checksums = (data[1] & 1) ? 0 : 1;
    int unpacked = static_cast<int>(word(data + 2));
    if (data[1] & 2) unpacked &= 0xFFFF;  // mostly plausible sizes, but any size must be safe
    const std::uint32_t checksum = word(data + 6);
    const int storedSize = static_cast<int>(size - unpackHeader);
    unsigned char* stored = static_cast<unsigned char*>(std::malloc(storedSize ? storedSize : 1));
    if (storedSize) std::memcpy(stored, data + unpackHeader, storedSize);
    unsigned char* content = unpack_block(stored, storedSize, unpacked, code, checksum);
    if (content) {
        // Every byte of the result must be readable (ASan checks the size).
        volatile unsigned sum = block_checksum(content, unpacked);
        (void)sum;
        if (verify_checksums && block_checksum(content, unpacked) != checksum) std::abort();
    }
    std::free(content);
    verify_checksums = 1;
    return 0;
}

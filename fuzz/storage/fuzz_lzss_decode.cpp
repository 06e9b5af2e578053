// lzss_decode against a literal ring-buffer model of the same stream form:
// the fast decoder must give exactly the same bytes and never write past the
// destination.
#include "fuzz_input.h"
#include "storage/archive.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

int modelDecode(const std::uint8_t* in, int length, std::uint8_t* out, int limit) {
    std::uint8_t ring[4096];
    std::memset(ring, 0x20, 4078);
    std::memset(ring + 4078, 0, 18);
    unsigned r = 4078, flags = 0;
    int i = 0, n = 0;
    for (;;) {
        flags >>= 1;
        if (!(flags & 0x100)) {
            if (i >= length) break;
            flags = in[i++] | 0xFF00u;
        }
        if (flags & 1) {
            if (i >= length || n >= limit) break;
            out[n++] = ring[r] = in[i++];
            r = (r + 1) & 4095;
        } else {
            if (i + 1 >= length) break;
            const unsigned pos = in[i] | ((in[i + 1] & 0xF0u) << 4);
            const int len = (in[i + 1] & 0x0F) + 3;
            i += 2;
            for (int k = 0; k < len; ++k) {
                if (n >= limit) return n;
                out[n++] = ring[r] = ring[(pos + k) & 4095];
                r = (r + 1) & 4095;
            }
        }
    }
    return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace fuzzinput;
    if (size < lzssHeader) return 0;
    const int limit = data[0] | data[1] << 8;
    const std::uint8_t* stream = data + lzssHeader;
    const int length = static_cast<int>(size - lzssHeader);
    // Exactly limit bytes, so ASan sees any write past the destination.
    std::vector<std::uint8_t> out(limit > 0 ? limit : 1), model(limit > 0 ? limit : 1);
    const int n = lzss_decode(stream, length, out.data(), limit);
    const int m = modelDecode(stream, length, model.data(), limit);
    if (n != m || (n > 0 && std::memcmp(out.data(), model.data(), n) != 0)) std::abort();
    return 0;
}

// A PNG or JPEG as the show builder takes it into the archive; the last byte
// picks the size asked for (none, the sky's 256, or 128). What comes out
// must be a JPEG the demo reads, of an allowed or the asked size. A trailing
// byte is ignored by both decoders, so seeds stay valid pictures.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pictures.h"
#include "scene_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const int sides[4] = {0, 0, 256, 128};
    const int side = sides[data[size - 1] % 4];
    const std::vector<unsigned char> bytes(data, data + size);
    std::vector<unsigned char> jpeg;
    std::vector<std::string> warnings;
    std::string error;
    if (!preparePicture(bytes, "fuzz", side, &jpeg, &warnings, &error)) {
        if (error.empty()) std::abort();
        showRefusal(error);
        return 0;
    }
    Bitmap out;
    if (!decodeJpeg(jpeg, out)) std::abort();
    if (side ? out.width != side || out.height != side
             : !pictureSideAllowed(out.width) || !pictureSideAllowed(out.height))
        std::abort();
    return 0;
}

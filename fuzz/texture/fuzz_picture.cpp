// The input as a JPEG member of a mounted one-member archive; its last byte
// picks what reads it: decodePicture (half the inputs), or loadTexture with
// 24- or 16-bit texels (CPU-side textures: no device is set; making the
// eight levels costs far more than decoding, hence the smaller share). A trailing byte after the
// picture's end marker is ignored by the decoder, so seeds stay valid JPEGs.
#include "platform/device/d3d7.h"
#include "platform/window/win32.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "texture/texture.h"
#include "platform/device/host.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

const char* archivePath() {
    static char path[64];
    if (!path[0]) {
        const int fd = memfd_create("fuzz_picture", 0);
        if (fd < 0) std::abort();
        std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Messages for missing pictures go to standard error.
    DisplayHost host = defaultDisplayHost();
    host.consoleDialogs = 1;
    useDisplayHost(host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const int mode = data[size - 1] % 4;
    const std::vector<unsigned char> member(data, data + size);
    // Stored (method 0), so the member reaches the decoder byte for byte.
    if (!write_archive(archivePath(), {{"Fuzz.jpg", member, 0}}, 0)) std::abort();
    reset_registry();
    if (!mount_archive(archivePath(), 0)) std::abort();
    if (mode < 2) {
        Picture picture = {};
        decodePicture("Fuzz.jpg", &picture);
        if (picture.data) {
            // Every pixel must be there: ASan checks the whole block.
            const std::size_t bytes = std::size_t(picture.width) * picture.height * 4;
            volatile unsigned sum = 0;
            for (std::size_t i = 0; i < bytes; i += 61) sum = sum + picture.data[i];
            if (bytes) sum = sum + picture.data[bytes - 1];
            std::free(picture.data);
        }
    } else {
        IDirectDrawSurface7* texture = loadTexture(mode == 2 ? "FUZZ.JPG" : "fuzz.jpg", mode == 2);
        if (texture) texture->Release();
    }
    reset_registry();
    return 0;
}

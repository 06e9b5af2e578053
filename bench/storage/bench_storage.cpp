// Figures of the storage layer: LZSS against zlib inflate on the same content,
// mounting an archive of 31 members and reading all of them, and the work of
// cfl list, cat and verify on archives of 1,000 to 100,000 members.
#include "storage/archive.h"
#include "storage/archive_writer.h"

#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Clock = std::chrono::steady_clock;

// Xorshift state shared by textLike and imageLike. The fixed seed gives the same content on every
// run, provided the generators are called in the same order. It must not be zero, because the
// shifts and xors would then return zero forever.
std::uint32_t rng = 0x9E3779B9u;
std::uint32_t next() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return rng;
}

// Appends the raw bytes of v in host byte order, so T must be trivially copyable. Arrays bind by
// reference and keep their size: a float[10] adds 40 bytes, not the size of a pointer.
template <typename T>
void append(Bytes& out, const T& v) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

// A scene-file-like binary: vertex records of floats on a deformed sphere,
// then triangle indices.
Bytes meshLike(int rings, int segments) {
    // Ends up with (rings + 1) * (segments + 1) vertices of 40 bytes and rings * segments index
    // groups of 24 bytes. For 100 by 100 that is 408,040 + 240,000 = 648,040 bytes.
    Bytes out;
    for (int r = 0; r <= rings; ++r) {
        // Both bounds are inclusive: the last column repeats the positions of the first, up to
        // rounding, but with a texture coordinate of 1 instead of 0.
        for (int s = 0; s <= segments; ++s) {
            const float th = 3.14159265f * r / rings, ph = 6.2831853f * s / segments;
            const float rad = 10.0f + 0.5f * std::sin(5 * th) * std::cos(3 * ph);
            const float v[10] = {rad * std::sin(th) * std::cos(ph),
                                 rad * std::cos(th),
                                 rad * std::sin(th) * std::sin(ph),
                                 std::sin(th) * std::cos(ph),
                                 std::cos(th),
                                 std::sin(th) * std::sin(ph),
                                 static_cast<float>(s) / segments,
                                 static_cast<float>(r) / rings,
                                 0.0f,
                                 0.0f};
            append(out, v);
        }
    }
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            // A ring holds segments + 1 vertices, so b lies one ring after a. With 100 segments, r
            // = 1 and s = 2 give a = 103 and b = 204, and the triangles (103, 204, 104) and (204,
            // 205, 104).
            const std::int32_t a = r * (segments + 1) + s, b = a + segments + 1;
            const std::int32_t f[6] = {a, b, a + 1, b, b + 1, a + 1};
            append(out, f);
        }
    }
    return out;
}

Bytes textLike(std::size_t size) {
    static const char* words[] = {"camera", "light",  "material", "texture",  "node",
                                  "frame",  "key",    "position", "rotation", "chrome",
                                  "glow",   "ring",   "tunnel",   "0.25",     "1.000",
                                  "-3.5",   "target", "opacity",  "self",     "illumination"};
    std::string s;
    while (s.size() < size) {
        // The modulus must equal the number of entries in words; a larger one would read past the
        // array.
        s += words[next() % 20];
        s += (next() % 9 == 0) ? "\n" : " ";
    }
    // The last word usually overshoots, so the text is cut to exactly the size asked for.
    s.resize(size);
    return Bytes(s.begin(), s.end());
}

// Smooth gradients with mild noise, like the pixels of a decoded picture.
Bytes imageLike(int w, int h) {
    Bytes out;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // One offset from -3 to 3 serves all three channels of a pixel. The cast comes before
            // the subtraction because unsigned arithmetic would wrap below zero.
            const int n = static_cast<int>(next() % 7) - 3;
            // Without the clamp, x = 0 with n = -3 would wrap to 253 and put a bright speck in the
            // dark edge.
            out.push_back(static_cast<unsigned char>(std::clamp((x * 255 / w) + n, 0, 255)));
            out.push_back(static_cast<unsigned char>(std::clamp((y * 255 / h) + n, 0, 255)));
            out.push_back(static_cast<unsigned char>(std::clamp(((x ^ y) & 0x3F) * 4 + n, 0, 255)));
        }
    return out;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Archives of many small members, named as numbered files are (names that
// differ only in their digits often share a name hash). For each size: open
// and walk the directory printing every record (cfl list), mount and look up
// every name (cfl cat), and read every block (cfl verify). Target: 100,000
// members list in under 1 s.
bool scaleFigures() {
    bool ok = true;
    for (const int count : {1000, 10000, 100000}) {
        std::vector<ArchiveMember> members;
        members.reserve(static_cast<std::size_t>(count));
        char name[32];
        for (int i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "frame%06d.jpg", i);
            // Four stored bytes per member keep the payload negligible, so the times show the cost
            // per member rather than of decompression.
            members.push_back({name, {static_cast<unsigned char>(i), 1, 2, 3}, ARCHIVE_STORED});
        }
        // mkstemp replaces the X's in place, so this has to be a writable array, filled afresh for
        // each size.
        char path[] = "/tmp/bench_storage-XXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0 || !write_archive(path, members)) {
            std::fprintf(stderr, "bench_storage: cannot write %s\n", path);
            return false;
        }
        close(fd);

        auto start = Clock::now();
        Archive record{};
        int directorySize = 0;
        unsigned char* directory = open_archive(path, 0, &record, &directorySize);
        // A directory that fails to open gives -1: both loops below are skipped and the comparison
        // with count fails.
        const int entries = directory ? directory_entry_count(directory, directorySize) : -1;
        std::size_t listed = 0;
        char line[512];
        for (int i = 0; i < entries; ++i) {
            DirectoryRecord r;
            if (!directory_entry(directory, directorySize, i, &r)) break;
            // The lines are formatted but not output, which keeps terminal speed out of the time.
            // Summing the lengths lets the check below see that something was formatted.
            listed += static_cast<std::size_t>(
                std::snprintf(line, sizeof line, "%s\t%d\t%d\t%d\t0x%08x\n", r.name, r.unpackedSize,
                              r.packedSize, r.methodCode, static_cast<unsigned>(r.checksum)));
        }
        const double listTime = seconds(start, Clock::now());

        start = Clock::now();
        std::size_t verified = 0;
        for (int i = 0; i < entries; ++i) {
            DirectoryRecord r;
            directory_entry(directory, directorySize, i, &r);
            // Uses the path and start that open_archive put in record, so record.path may be freed
            // only after this loop.
            unsigned char* data = read_block(record.path, record.start, r.dataOffset, r.packedSize,
                                             r.unpackedSize, r.methodCode, r.checksum);
            verified += data != nullptr;
            std::free(data);
        }
        const double verifyTime = seconds(start, Clock::now());
        std::free(directory);
        std::free(record.path);

        // Empties the registry so that the lookups are answered from this archive alone.
        reset_registry();
        start = Clock::now();
        const bool mounted = mount_archive(path, 0) == 1;
        const double mountTime = seconds(start, Clock::now());
        start = Clock::now();
        int found = 0;
        for (const ArchiveMember& m : members) found += find_resource(m.name.c_str()) != nullptr;
        const double lookupTime = seconds(start, Clock::now());
        reset_registry();
        std::remove(path);

        // A fast but wrong run must not pass: the directory count, the blocks read and the names
        // found all have to equal count. A mismatch is reported and the next size still runs.
        const bool right = entries == count && listed > 0 &&
                           verified == static_cast<std::size_t>(count) && mounted && found == count;
        ok = ok && right;
        std::printf(
            "%6d members: list %8.2f ms, mount %8.2f ms + look up all %8.2f ms, verify %8.2f "
            "ms%s\n",
            count, listTime * 1e3, mountTime * 1e3, lookupTime * 1e3, verifyTime * 1e3,
            right ? "" : "  WRONG RESULT");
    }
    return ok;
}

// Best of several rounds, each long enough to time.
template <typename F>
double bestRate(std::size_t bytesPerCall, F&& call) {
    // Returns millions of bytes per second. A call on 1,000,000 bytes made 60 times in 0.3 s gives
    // 200. The best round is kept because interference from other processes mostly slows a round
    // down.
    double best = 0;
    for (int round = 0; round < 5; ++round) {
        int calls = 0;
        const auto start = Clock::now();
        auto now = start;
        // Runs call at least once and leaves only after 0.3 s, so the division below never meets a
        // zero time.
        do {
            call();
            ++calls;
            now = Clock::now();
        } while (seconds(start, now) < 0.3);
        best =
            std::max(best, bytesPerCall * static_cast<double>(calls) / seconds(start, now) / 1e6);
    }
    return best;
}

}  // namespace

// Times both decoders on one mixed buffer, then a small archive, then the large ones. The exit
// status reflects correct results only; a missed speed target does not change it.
int main() {
    Bytes content = meshLike(100, 100);
    const Bytes text = textLike(300000);
    const Bytes image = imageLike(256, 256);
    content.insert(content.end(), text.begin(), text.end());
    content.insert(content.end(), image.begin(), image.end());
    const int size = static_cast<int>(content.size());

    Bytes lz;
    lzss_encode(content.data(), size, lz);
    // zSize goes in as the capacity of z and comes back as the compressed length, which is why z
    // is shrunk afterwards.
    uLongf zSize = compressBound(size);
    Bytes z(zSize);
    compress2(z.data(), &zSize, content.data(), size, Z_BEST_COMPRESSION);
    z.resize(zSize);

    Bytes out(size);
    int lzOut = 0;
    const double lzRate = bestRate(size, [&] {
        lzOut = lzss_decode(lz.data(), static_cast<int>(lz.size()), out.data(), size);
    });
    // Both decoders write to out, so this comparison has to happen before the zlib rounds
    // overwrite it. It checks the output of the last call.
    const bool lzOk = lzOut == size && out == content;
    uLongf zOut = 0;
    const double zRate = bestRate(size, [&] {
        // uncompress takes the buffer capacity from zOut and replaces it with the length produced,
        // so it is set again before each call.
        zOut = static_cast<uLongf>(size);
        uncompress(out.data(), &zOut, z.data(), z.size());
    });
    const bool zOk = zOut == static_cast<uLongf>(size) && out == content;

    std::printf("content: %d bytes (mesh-like %zu, text %zu, image-like %zu)\n", size,
                content.size() - text.size() - image.size(), text.size(), image.size());
    std::printf("lzss_decode:     %8.1f MB/s  (stream %zu bytes, %.1f%%)%s\n", lzRate, lz.size(),
                100.0 * lz.size() / size, lzOk ? "" : "  WRONG RESULT");
    std::printf("zlib uncompress: %8.1f MB/s  (stream %zu bytes, %.1f%%)%s\n", zRate, z.size(),
                100.0 * z.size() / size, zOk ? "" : "  WRONG RESULT");
    std::printf("lzss / inflate:  %8.2f  (target at least 0.33)\n", lzRate / zRate);

    // An archive shaped like the show's: 31 members, most zlib, a few LZSS.
    std::vector<ArchiveMember> members;
    std::size_t total = 0;
    for (int i = 0; i < 31; ++i) {
        Bytes data;
        // Meshes grow from 60 to 110 rings. Pictures alternate between 49,152 bytes (128 by 128 by
        // 3) and 196,608 bytes (256 by 256 by 3).
        if (i < 6)
            data = meshLike(60 + 10 * i, 80);
        else if (i == 30)
            data = textLike(540000);
        else
            data = imageLike(i % 2 ? 128 : 256, i % 2 ? 128 : 256);
        total += data.size();
        // Members 0, 5, 10 and so on up to 30 use LZSS, seven in all, so meshes, pictures and the
        // text each include some.
        members.push_back({"member" + std::to_string(i) + (i < 6 ? ".sol" : ".jpg"), data,
                           i % 5 == 0 ? ARCHIVE_LZSS : default_block_method});
    }
    char path[] = "/tmp/bench_storage-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0 || !write_archive(path, members)) {
        std::fprintf(stderr, "bench_storage: cannot write %s\n", path);
        return 1;
    }
    close(fd);
    double best = 1e9;
    bool readAll = true;
    for (int round = 0; round < 10; ++round) {
        // Done before the clock starts, so each round mounts into an empty registry and the reset
        // is not timed.
        reset_registry();
        const auto start = Clock::now();
        // The call stands left of && so that it still runs after an earlier failure; the other way
        // round, a failed round would skip later mounts and distort the best time. The reads below
        // follow the same order.
        readAll = mount_archive(path, 0) == 1 && readAll;
        for (const ArchiveMember& m : members) {
            unsigned char* data = read_resource(m.name.c_str());
            readAll = data != nullptr && readAll;
            // The caller owns each buffer, and releasing it counts towards the measured time.
            std::free(data);
        }
        best = std::min(best, seconds(start, Clock::now()));
    }
    reset_registry();
    std::remove(path);
    std::printf("mount + read all of 31 members (%zu bytes unpacked): %.2f ms%s\n", total,
                best * 1e3, readAll ? "" : "  READ FAILED");
    const bool scaleOk = scaleFigures();
    return lzOk && zOk && readAll && scaleOk ? 0 : 1;
}

// Draws the player's icon: a dark disc holding six rings, each inside the last
// and touching it at a turning angle, so that they read as a whirl. Writes the
// scalable SVG and a PNG per size from the same table of rings.
//   vortimance-icon OUTDIR SIZE...   ->  OUTDIR/vortimance.svg, OUTDIR/SIZE/vortimance.png
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// In the SVG's units: a 256 x 256 canvas.
constexpr double kCanvas = 256;
constexpr double kDiscRadius = 120;
constexpr unsigned kDiscColour = 0x0b1026;

struct Ring {
    double x, y, radius, width;
    unsigned colour;
};

std::vector<Ring> rings() {
    const unsigned colours[] = {0x35d0ff, 0x4f9dff, 0x7a6bff, 0xb05cff, 0xff5cc8, 0xffb347};
    std::vector<Ring> out;
    double x = kCanvas / 2, y = kCanvas / 2, radius = 100, width = 14;
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            // Inside the last ring, touching it on its inner edge at 65 degrees
            // further round each time.
            const double next = radius * 0.74;
            const double a = i * 65.0 * M_PI / 180.0;
            const double shift = (radius - width / 2) - (next - width * 0.82 / 2);
            x += shift * std::cos(a) * 0.8;
            y += shift * std::sin(a) * 0.8;
            radius = next;
            width *= 0.82;
        }
        out.push_back({x, y, radius, width, colours[i]});
    }
    return out;
}

int makeFolder(const std::string& path) {
    return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
}

int writeSvg(const std::string& path, const std::vector<Ring>& all) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return 0;
    std::fprintf(f,
                 "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                 "viewBox=\"0 0 256 256\">\n"
                 "  <circle cx=\"128\" cy=\"128\" r=\"%g\" fill=\"#%06x\"/>\n",
                 kDiscRadius, kDiscColour);
    for (const Ring& r : all)
        std::fprintf(f,
                     "  <circle cx=\"%.3f\" cy=\"%.3f\" r=\"%.3f\" fill=\"none\" stroke=\"#%06x\" "
                     "stroke-width=\"%.3f\"/>\n",
                     r.x, r.y, r.radius, r.colour, r.width);
    std::fprintf(f, "</svg>\n");
    return std::fclose(f) == 0;
}

// Coverage of a pixel by a shape whose signed distance (inside negative) at
// the pixel's centre is d pixels: a one-pixel ramp across the edge.
double coverage(double d) { return std::clamp(0.5 - d, 0.0, 1.0); }

void over(double* rgba, unsigned colour, double alpha) {
    const double c[3] = {((colour >> 16) & 255) / 255.0, ((colour >> 8) & 255) / 255.0,
                         (colour & 255) / 255.0};
    for (int k = 0; k < 3; ++k) rgba[k] = c[k] * alpha + rgba[k] * (1 - alpha);
    rgba[3] = alpha + rgba[3] * (1 - alpha);
}

// The pixels as an RGBA PNG into the open file f; 1 or 0.
int writePngRows(FILE* f, int size, const std::vector<unsigned char>& pixels) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return 0;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, size, size, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y)
        png_write_row(png, const_cast<unsigned char*>(&pixels[static_cast<size_t>(y) * size * 4]));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return 1;
}

int writePng(const std::string& path, int size, const std::vector<Ring>& all) {
    const double scale = size / kCanvas;
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Composited premultiplied, written out straight.
            double rgba[4] = {0, 0, 0, 0};
            const double px = (x + 0.5) / scale, py = (y + 0.5) / scale;
            const double disc = std::hypot(px - kCanvas / 2, py - kCanvas / 2) - kDiscRadius;
            over(rgba, kDiscColour, coverage(disc * scale));
            for (const Ring& r : all) {
                const double d = std::fabs(std::hypot(px - r.x, py - r.y) - r.radius) - r.width / 2;
                // Rings thinner than a pixel fade rather than vanish.
                over(rgba, r.colour, coverage(d * scale) * std::min(1.0, r.width * scale));
            }
            unsigned char* p = &pixels[(static_cast<size_t>(y) * size + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<unsigned char>(
                    std::lround(rgba[3] > 0 ? std::clamp(rgba[k] / rgba[3], 0.0, 1.0) * 255 : 0));
            p[3] = static_cast<unsigned char>(std::lround(rgba[3] * 255));
        }
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const int written = writePngRows(f, size, pixels);
    return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: vortimance-icon OUTDIR SIZE...\n");
        return 2;
    }
    const std::string out = argv[1];
    const std::vector<Ring> all = rings();
    if (!makeFolder(out) || !writeSvg(out + "/vortimance.svg", all)) {
        std::fprintf(stderr, "vortimance-icon: cannot write %s/vortimance.svg\n", out.c_str());
        return 1;
    }
    for (int i = 2; i < argc; ++i) {
        const int size = std::atoi(argv[i]);
        const std::string dir = out + "/" + argv[i];
        if (size < 1 || size > 1024) {
            std::fprintf(stderr, "vortimance-icon: bad size %s\n", argv[i]);
            return 2;
        }
        if (!makeFolder(dir) || !writePng(dir + "/vortimance.png", size, all)) {
            std::fprintf(stderr, "vortimance-icon: cannot write %s/vortimance.png\n", dir.c_str());
            return 1;
        }
    }
    return 0;
}

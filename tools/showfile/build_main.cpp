// vortimance-build: a show file (TOML) and the scenes, pictures and module
// it names, made into the demo's archive.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "output_file.h"
#include "storage/atomic_file.h"
#include "show_build.h"
#include "show_plan.h"
#include "storage/archive_writer.h"
#include "version_option.h"

namespace {

const char* const usage =
    "usage: vortimance-build SHOW.toml -o OUT.dat [--append-to EXE]\n"
    "       vortimance-build SHOW.toml --check\n"
    "       vortimance-build --help | --version\n"
    "\n"
    "Builds the show's archive from its show file: six scenes (glTF 2.0 .glb or\n"
    ".gltf, or .obj / .3ds), their pictures (JPEG or PNG), the sky's six\n"
    "pictures, the logo and the module (any format libopenmpt plays).\n"
    "  -o OUT.dat         write the archive (atomically: no half file on failure)\n"
    "  --append-to EXE    also write OUT (OUT.dat without its extension): a copy of\n"
    "                     the demo EXE carrying the show (an archive it already\n"
    "                     carries is replaced)\n"
    "  --check            check everything, write nothing\n"
    "  --help             this text\n"
    "  --version          the program's name and version\n"
    "Exit codes: 0 built, 1 bad input (nothing written), 2 usage.\n";

// Returns the exit code for wrong usage, so that main can report and leave in one statement.
int usageError(const char* message) {
    std::fprintf(stderr, "vortimance-build: %s\n%s", message, usage);
    return 2;
}

// The demo's bytes without an archive it already carries (found by the
// trailer: total length, then "2CFL").
std::vector<unsigned char> withoutArchive(std::vector<unsigned char> exe) {
    // Example: a 1000-byte program carrying a 200-byte archive has n = 1200 and total = 200. The
    // archive's head is looked for at 1200 - 200 = 1000, and the program is cut back to its first
    // 1000 bytes.
    const size_t n = exe.size();
    if (n >= 36 && std::memcmp(&exe[n - 4], "2CFL", 4) == 0) {
        std::uint32_t total;
        // Copied out because the length may lie at any alignment in the file.
        std::memcpy(&total, &exe[n - 8], 4);
        // total comes from the file, so it is held within 36 and n before it is used as an offset.
        // Both marks must match before anything is cut; otherwise the bytes are returned as they
        // came.
        if (total >= 36 && total <= n && std::memcmp(&exe[n - total], "CFL2", 4) == 0)
            exe.resize(n - total);
    }
    return exe;
}

// Why exe is not a program of ours that plays a show appended to it (an
// ELF executable holding the archive search and the drawing), or "" when it
// is one.
std::string notOurDemo(const std::vector<unsigned char>& exe) {
    // The length is tested first: it covers the magic here and the header bytes 5, 16 and 17 read
    // below.
    if (exe.size() < 64 || std::memcmp(exe.data(),
                                       "\x7f"
                                       "ELF",
                                       4) != 0)
        return "is not an ELF executable (give the demo, build/vortimance)";
    // Byte 5 of an ELF header tells the byte order, 2 meaning big-endian, and bytes 16 and 17 hold
    // the file type in that order. A little-endian file with bytes 3, 0 there gives type 3.
    const int type = exe[5] == 2 ? exe[16] << 8 | exe[17] : exe[16] | exe[17] << 8;
    // Type 2 is a fixed-address executable and type 3 a shared object, which is also what a
    // position-independent executable is marked as.
    if (type != 2 && type != 3) return "is an ELF file but not an executable";
    // The demo's code both finds an archive appended to it and draws.
    auto holds = [&exe](const std::string& text) {
        // Searches the whole file, since the text may stand at any offset in it.
        return std::search(exe.begin(), exe.end(), text.begin(), text.end()) != exe.end();
    };
    // The texts are kept shifted by one so that this tool's own file, which
    // finds archives too, does not hold them.
    auto unshifted = [](std::string text) {
        for (char& c : text) c = static_cast<char>(c - 1);
        return text;
    };
    // Both texts must be present: a program holding only one of them is refused.
    if (!holds(unshifted("dbo(u!gjoe!CUBH!bozxifsf")) || !holds(unshifted("$wfstjpo!441!dpsf")))
        return "is not the demo: it cannot find a show appended to it and play it (give "
               "build/vortimance)";
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    atomic_clean_up_on_signals();
    std::string showPath, out, appendTo;
    bool check = false;
    // The options are taken in order, so --help or --version acts as soon as it is reached, and of
    // two -o options the later one holds.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        } else if (arg == "--version") {
            return printVersion("vortimance-build");
        } else if (arg == "-o" || arg == "--append-to") {
            // The next argument is taken as the file name whatever it looks like, even with a
            // leading dash, and is stepped over so that it is not read as an option.
            if (i + 1 >= argc) return usageError((arg + " needs a file").c_str());
            (arg == "-o" ? out : appendTo) = argv[++i];
        } else if (arg == "--check") {
            check = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usageError(("unknown option " + arg).c_str());
        } else if (showPath.empty()) {
            showPath = arg;
        } else {
            return usageError("one show file only");
        }
    }
    if (showPath.empty()) return usageError("no show file given");
    if (!check && out.empty()) return usageError("-o OUT.dat is needed (or --check)");
    std::string exeOut;
    if (!appendTo.empty()) {
        // The copy's name is OUT without .dat: show.dat gives show. Any other ending is refused,
        // since the name is made by cutting at the last dot.
        const size_t dot = out.find_last_of('.');
        if (check || dot == std::string::npos || out.compare(dot, std::string::npos, ".dat") != 0 ||
            out.find('/', dot) != std::string::npos)
            return usageError("--append-to needs -o FILE.dat (the copy is written as FILE)");
        exeOut = out.substr(0, dot);
    }

    // The demo is checked first: a wrong --append-to costs no build.
    std::vector<unsigned char> exe;
    if (!appendTo.empty()) {
        if (!read_whole_file(appendTo.c_str(), &exe) || exe.empty()) {
            std::fprintf(stderr, "vortimance-build: %s cannot be read\n", appendTo.c_str());
            return 1;
        }
        const std::string why = notOurDemo(exe);
        if (!why.empty()) {
            std::fprintf(stderr, "vortimance-build: --append-to %s: %s\n", appendTo.c_str(),
                         why.c_str());
            return 1;
        }
        // Stripping any old archive now means that the new one can simply be added at the end
        // later.
        exe = withoutArchive(std::move(exe));
    }

    std::string error;
    ShowPlan show;
    if (!readShowPlan(showPath, &show, &error)) {
        std::fprintf(stderr, "vortimance-build: %s\n", error.c_str());
        return 1;
    }
    const bool terminal = isatty(STDERR_FILENO);
    // The carriage return rewrites one line on a terminal, and the spaces at the end cover what a
    // longer text left there. Into a file or a pipe nothing is written. scene counts from 0 and is
    // shown from 1.
    BuildProgress progress = [terminal](int scene, int frame, int frames) {
        if (!terminal) return;
        std::fprintf(stderr, "\rscene %d: baking frame %d of %d   ", scene + 1, frame, frames);
        if (frame == frames) std::fputc('\n', stderr);
    };
    std::vector<ArchiveMember> members;
    BuildReport report;
    const int built = buildShowMembers(show, &members, &report, &error, progress);
    // Warnings are printed before the result is tested, so they are also seen when the build
    // fails.
    for (const std::string& w : report.warnings)
        std::fprintf(stderr, "vortimance-build: warning: %s\n", w.c_str());
    if (!built) {
        std::fprintf(stderr, "vortimance-build: %s\n", error.c_str());
        return 1;
    }
    const std::vector<unsigned char> archive = build_archive(members);
    if (archive.empty()) {
        std::fprintf(stderr,
                     "vortimance-build: the show does not fit the archive's 32-bit sizes\n");
        return 1;
    }
    std::printf("show: %.2f s in six scenes; module: %.2f s\n", report.showSeconds,
                report.moduleSeconds);
    // A check goes through the same build and packing as a real run and stops only short of
    // writing.
    if (check) {
        std::printf("%s: %zu members, %zu bytes: fine\n", showPath.c_str(), members.size(),
                    archive.size());
        return 0;
    }
    // The archive has to be the last thing in the file, because its trailer is looked for in the
    // final bytes.
    if (!appendTo.empty()) exe.insert(exe.end(), archive.begin(), archive.end());
    // The copy gets mode 0755 so that it can be run. It is written only once the .dat has been,
    // and error holds the message of whichever write failed.
    if (!writeFileAtomically(out, archive, 0644, &error) ||
        (!exeOut.empty() && !writeFileAtomically(exeOut, exe, 0755, &error))) {
        std::fprintf(stderr, "vortimance-build: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s (%zu bytes)%s%s\n", out.c_str(), archive.size(),
                exeOut.empty() ? "" : " and ", exeOut.c_str());
    return 0;
}

// vortimance-export: a show's archive back to .glb scenes and a show file.
#include <cstdio>
#include <string>
#include <vector>

#include "storage/atomic_file.h"
#include "show_export.h"
#include "version_option.h"

namespace {

// Turns the command line into one call of exportShow, and its outcome into text and an exit code.
// main scans the arguments in order and collects those that are not options in args, the archive
// first and the folder second. Help and version end the run as soon as they are met, so nothing is
// exported and later arguments are not looked at. Warnings, errors and usage complaints go to
// stderr, the result and the notes to stdout.
const char* const usage =
    "usage: vortimance-export [--force] ARCHIVE OUTDIR\n"
    "       vortimance-export --help | --version\n"
    "\n"
    "Writes each of the show's six scenes as OUTDIR/<scene>.glb (meshes,\n"
    "materials with their pictures, the baked animation, the camera, lights),\n"
    "the other pictures under OUTDIR/pictures, the module, and OUTDIR/show.toml,\n"
    "which vortimance-build turns back into an equivalent archive. ARCHIVE may\n"
    "be the demo itself (an archive appended to it is found through its trailer).\n"
    "Files of an earlier export are replaced only with --force (without it\n"
    "nothing is written); a symbolic link at one of the names is replaced, never\n"
    "written through. OUTDIR itself may be a link to a folder.\n"
    "  --force    replace the files of an earlier export\n"
    "  --help     this text\n"
    "  --version  the program's name and version\n"
    "Exit codes: 0 written, 1 bad input, 2 usage.\n";

}  // namespace

int main(int argc, char** argv) {
    atomic_clean_up_on_signals();
    std::vector<std::string> args;
    int force = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usage, stdout);
            return 0;
        }
        if (arg == "--force") {
            force = 1;
            continue;
        }
        if (arg == "--version") return printVersion("vortimance-export");
        // A leading dash makes any argument an option, so a path such as -old has to be given as
        // ./-old.
        if (!arg.empty() && arg[0] == '-') {
            std::fprintf(stderr, "vortimance-export: unknown option %s\n%s", arg.c_str(), usage);
            return 2;
        }
        args.push_back(arg);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "vortimance-export: an archive and a folder are needed\n%s", usage);
        return 2;
    }
    std::vector<std::string> warnings, notes;
    std::string error;
    const int ok = exportShow(args[0], args[1], force, &warnings, &error, &notes);
    // Printed before the result is looked at, so that warnings gathered ahead of a failure still
    // reach the user.
    for (const std::string& w : warnings)
        std::fprintf(stderr, "vortimance-export: warning: %s\n", w.c_str());
    if (!ok) {
        std::fprintf(stderr, "vortimance-export: %s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s/show.toml and six scenes\n", args[1].c_str());
    for (const std::string& n : notes) std::printf("note: %s\n", n.c_str());
    return 0;
}

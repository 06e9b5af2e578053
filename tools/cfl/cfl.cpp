// cfl: look into, check, unpack and build archives from the command line.
// Output is meant for scripts: one record per line, errors on stderr.
// Exit codes: 0 done, 1 a failure (named on stderr), 2 a bad command line.
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/atomic_file.h"
#include "storage/codec.h"
#include "storage/storage_error.h"
#include "member_name.h"
#include "version_option.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Printed on stdout for --help and on stderr after a bad command line. The methods are not listed
// here: writeMethods adds them below this text from the codec table, so a new codec shows up
// without an edit.
const char* const usage =
    "usage: cfl list ARCHIVE\n"
    "       cfl cat ARCHIVE NAME\n"
    "       cfl extract ARCHIVE DIR\n"
    "       cfl verify ARCHIVE\n"
    "       cfl pack OUT [--method NAME|CODE] [NAME=]FILE...\n"
    "       cfl --help | --version\n"
    "\n"
    "An archive appended to another file is found through its trailer.\n"
    "list prints name, size, packed size, method code, checksum and method name.\n"
    "Member names must be plain file names (no '/', '\\' or control characters,\n"
    "not \".\" or \"..\", at most 255 bytes), and no two may differ only in the\n"
    "case of their letters. extract replaces what stands at a member's name in\n"
    "DIR (a symbolic link too, never what it points to); a link given as DIR\n"
    "itself is followed.\n";

// "0 stored, 1 zlib1, ..." from the codec table.
std::string knownMethods() {
    int count = 0;
    const BlockCodec* codecs = block_codecs(&count);
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i) list += ", ";
        list += std::to_string(codecs[i].code) + " " + codecs[i].name;
    }
    return list;
}

// The methods --method takes, from the codec table; follows the usage text.
void writeMethods(std::FILE* to) {
    // The lookup can give null, so the format below falls back to "?" for the default's name.
    const BlockCodec* fallback = find_codec(default_block_method);
    std::fprintf(to,
                 "Methods, by name or code: %s (default %s);\n"
                 "a code may carry processing selectors, as in %d.\n",
                 knownMethods().c_str(), fallback ? fallback->name : "?",
                 archivePostSelectorUnit + default_block_method);
}

// The name of a method code's codec, "?" when no codec has it.
const char* methodName(int methodCode) {
    // The code is cut down to its compression part first, since find_codec knows codecs and not
    // the processing selectors a full method code may carry.
    const BlockCodec* codec = find_codec(block_compression(methodCode));
    return codec ? codec->name : "?";
}

// Returns 1, the exit code of a failure, so that a command can report and leave in one statement.
// Reasons built from errno are passed in as finished text, before the fprintf here can change it.
int fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "cfl: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

// Returns 2, the exit code of a bad command line. All of it goes to stderr, so a script reading
// stdout gets no usage text mixed into its records.
int usageError(const std::string& what) {
    std::fprintf(stderr, "cfl: %s\n", what.c_str());
    std::fputs(usage, stderr);
    writeMethods(stderr);
    return 2;
}

// An error of 0 is reported as EIO, because strerror(0) would describe a success in the middle of
// a failure message.
std::string systemReason(int error) { return std::strerror(error ? error : EIO); }

// A name as it can be shown on one line: control characters escaped, and a
// backslash doubled so that an escape and a name that spells one differ.
std::string printable(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // Plain char may be signed, and a byte from 0x80 up would then be negative and pass for a
        // control character below. As unsigned it is left alone, so UTF-8 names print unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        // A real tab prints as \t, while a name that holds a backslash and a t prints as \\t.
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (u < 0x20 || u == 0x7F) {
            // The longest result is four characters and the terminating zero, as in \x7f for the
            // byte 0x7F.
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", u);
            out += hex;
        } else {
            out += c;
        }
    }
    return out;
}

// Why the archive's directory could not be had, in cfl's words where it has
// its own, else the storage layer's text.
std::string openReason() {
    // Reads the storage layer's last error, so call it right after the failed open, before another
    // storage call can replace that error.
    switch (storage_last_error_code()) {
        case STORAGE_NO_BTAG: return "not a CFL2 archive";
        case STORAGE_NO_ETAG:
            return "not a CFL2 archive (its trailer does not lead to an archive start)";
        case STORAGE_CHECKSUM: return "directory failed its checksum";
        case STORAGE_DIRECTORY_OUTSIDE: return "directory lies outside the file";
        case STORAGE_DIRECTORY_CORRUPT: return "directory is corrupt (entries or names outside it)";
        case STORAGE_PREPROCESSING:
        case STORAGE_DECOMPRESSION:
        case STORAGE_POSTPROCESSING: return "directory cannot be unpacked";
        default: return storage_last_error();
    }
}

// Why a member could not be read.
std::string memberReason() {
    // The same codes as in openReason, worded for a member: a checksum error here is about one
    // member's data and not the directory. Call it straight after the failed read.
    switch (storage_last_error_code()) {
        case STORAGE_CHECKSUM: return "checksum failed";
        case STORAGE_DECOMPRESSION: return "cannot be unpacked";
        case STORAGE_PREPROCESSING: return "preprocessing failed";
        case STORAGE_POSTPROCESSING: return "postprocessing failed";
        case STORAGE_BLOCK_OUTSIDE: return "block lies outside the file";
        case STORAGE_CANNOT_OPEN: return std::string("archive ") + storage_last_error();
        default: return storage_last_error();
    }
}

// Standard output fully written, or a failure naming why (a full disk, a
// closed pipe).
int finishOutput() {
    // A write that failed earlier leaves only the stream's error flag behind; its errno is long
    // gone. Clearing errno keeps an unrelated old value out of the message, and systemReason turns
    // a remaining 0 into EIO.
    errno = 0;
    // The flush brings out errors of data still buffered, ferror those of earlier writes. Without
    // both, a full disk could end in exit code 0.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    return fail("standard output", "cannot write: " + systemReason(errno));
}

// Owns the unpacked directory and the archive's path, and frees both on every way out of a
// command. Pass it by reference: a copy would free the same pointers twice. The initialisers
// matter when opening fails, as the destructor runs then too.
struct Directory {
    Archive archive{};
    unsigned char* data = nullptr;
    int size = 0;
    int count = 0;
    ~Directory() {
        std::free(data);
        std::free(archive.path);
    }
};

// Opens the archive at offset 0 (directly or through the trailer) and explains
// a failure on stderr.
bool openDirectory(const char* path, Directory& dir) {
    dir.data = open_archive(path, 0, &dir.archive, &dir.size);
    if (!dir.data) {
        fail(path, openReason());
        return false;
    }
    dir.count = directory_entry_count(dir.data, dir.size);
    return true;
}

// The caller frees the result with std::free. Null means failure, with the reason in memberReason.
unsigned char* readMember(const Directory& dir, const DirectoryRecord& r) {
    return read_block(dir.archive.path, dir.archive.start, r.dataOffset, r.packedSize,
                      r.unpackedSize, r.methodCode, r.checksum);
}

int listCommand(const char* path) {
    Directory dir;
    if (!openDirectory(path, dir)) return 1;
    // Stops at the first output error instead of formatting the remaining records for nothing;
    // finishOutput then reports it.
    for (int i = 0; i < dir.count && !std::ferror(stdout); ++i) {
        DirectoryRecord r;
        directory_entry(dir.data, dir.size, i, &r);
        // Names from an archive made elsewhere may hold a tab or a newline.
        std::printf("%s\t%d\t%d\t%d\t0x%08x\t%s\n", printable(r.name).c_str(), r.unpackedSize,
                    r.packedSize, r.methodCode, static_cast<unsigned>(r.checksum),
                    methodName(r.methodCode));
    }
    return finishOutput();
}

int catCommand(const char* path, const char* name) {
    if (!mount_archive(path, 0)) return fail(path, openReason());
    // Asked before reading, so that a missing name gets a message of its own and memberReason is
    // left for members that exist but cannot be read.
    if (!resource_exists(name)) return fail(path, std::string("no member named ") + name);
    unsigned char* data = read_resource(name);
    if (!data) return fail(path, std::string(name) + ": " + memberReason());
    const std::size_t size = static_cast<std::size_t>(resource_size(name));
    const bool written = std::fwrite(data, 1, size, stdout) == size;
    std::free(data);
    const int status = finishOutput();
    // Groups as (written || status) ? status : fail(...). A short write whose flush also failed
    // was already reported by finishOutput, so its 1 is passed on; only a short write with no
    // failure reported yet gets a message here.
    return written || status ? status : fail("standard output", "cannot write");
}

bool isFolder(const std::string& path) {
    // stat follows links, so a link to a folder counts as a folder.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every member into the folder, which the user named (a link to it is
// followed). The members' names come from the archive: each is one plain
// name, and a link found at it is replaced, never written through.
int extractCommand(const char* path, const char* folder) {
    Directory dir;
    if (!openDirectory(path, dir)) return 1;
    if (exists(folder) && !isFolder(folder)) return fail(folder, "is not a folder");
    if (!make_folders(folder))
        return fail(folder, "cannot make the folder: " + systemReason(errno));
    // Opened once and used for every member, so all of them go into this same folder even if its
    // path comes to mean another one during the run.
    const int into = atomic_open_folder(folder);
    if (into < 0) return fail(folder, "cannot open the folder: " + systemReason(errno));
    // Remembers a failure without ending the loop: if the second of five members is refused, the
    // other four are still written and the command returns 1.
    int status = 0;
    for (int i = 0; i < dir.count; ++i) {
        DirectoryRecord r;
        directory_entry(dir.data, dir.size, i, &r);
        if (const char* problem = memberNameProblem(r.name)) {
            status = fail(path, "refusing member name \"" + printable(r.name) + "\": " + problem);
            continue;
        }
        unsigned char* data = readMember(dir, r);
        if (!data) {
            status = fail(path, printable(r.name) + ": " + memberReason());
            continue;
        }
        const bool ok = atomic_write_file_at(
            into, r.name, data, static_cast<std::size_t>(r.unpackedSize), ATOMIC_REPLACE);
        // Kept before std::free, which may change errno.
        const int error = errno;
        std::free(data);
        if (!ok)
            status =
                fail(std::string(folder) + "/" + r.name, "cannot write: " + systemReason(error));
    }
    close(into);
    return status;
}

// Reads each member as extract does and discards the bytes, so unpacking and checksums are both
// exercised. Failed members are this command's result and are listed on stdout, not stderr.
int verifyCommand(const char* path) {
    Directory dir;
    if (!openDirectory(path, dir)) return 1;
    int failed = 0;
    for (int i = 0; i < dir.count; ++i) {
        DirectoryRecord r;
        directory_entry(dir.data, dir.size, i, &r);
        unsigned char* data = readMember(dir, r);
        if (!data) {
            std::printf("%s: %s\n", printable(r.name).c_str(), memberReason().c_str());
            ++failed;
        }
        // A failed member comes through here too; freeing null does nothing.
        std::free(data);
    }
    std::printf("%d members, %d failed\n", dir.count, failed);
    if (finishOutput() != 0) return 1;
    return failed == 0 ? 0 : 1;
}

// A codec's name, or a method code whose compression part has a codec (with
// processing selectors, as in 10002).
bool parseMethod(const char* text, int& code) {
    // Names are tried before numbers. When neither fits, false is returned and code keeps its
    // value.
    if (const BlockCodec* codec = find_codec_by_name(text)) {
        code = codec->code;
        return true;
    }
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would look
    // like an overflow.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    // Refuses text without digits, trailing characters as in "12x", and values outside a
    // non-negative int. The codec lookup comes last because its cast to int relies on the range
    // check before it.
    if (errno != 0 || end == text || *end != '\0' || v < 0 || v > 0x7FFFFFFF ||
        !find_codec(block_compression(static_cast<int>(v))))
        return false;
    code = static_cast<int>(v);
    return true;
}

// Takes the name by value and folds that copy in place, so the caller's spelling survives for
// messages and for the archive.
std::string folded(std::string name) {
    fold_name(name.data());
    return name;
}

// Each input carries its own method: the one in force when its argument was reached.
struct PackInput {
    std::string name, file;
    int methodCode;
};

int packCommand(int argc, char** argv) {
    const char* out = argv[0];
    int method = default_block_method;
    std::vector<PackInput> inputs;
    // Arguments work from left to right, and --method holds for the files after it. In "pack out a
    // --method 0 b", a gets the default method and b gets code 0.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--method") {
            if (i + 1 >= argc || !parseMethod(argv[i + 1], method))
                return usageError(std::string("bad method code \"") +
                                  (i + 1 < argc ? argv[i + 1] : "") +
                                  "\" (methods: " + knownMethods() +
                                  "; a code may carry processing selectors, as in 10002)");
            ++i;
            continue;
        }
        // Looks only at the start of the argument, so a file whose name begins with "--" can still
        // be given as ./--x or NAME=--x.
        if (arg.rfind("--", 0) == 0) return usageError("unknown option " + arg);
        PackInput in{"", arg, method};
        // The first '=' splits, so "a=b=c" stores the file b=c as a. A path that itself contains
        // '=' therefore needs a NAME= in front.
        const std::size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            in.name = arg.substr(0, eq);
            in.file = arg.substr(eq + 1);
        } else {
            const std::size_t slash = arg.find_last_of('/');
            in.name = slash == std::string::npos ? arg : arg.substr(slash + 1);
        }
        inputs.push_back(std::move(in));
    }
    if (inputs.empty()) return usageError("pack needs at least one FILE");
    if (isFolder(out)) return fail(out, "is a folder");

    // Every name is checked before anything is read or written: a name that
    // extract would refuse, or two names the registry would take for one
    // (it folds letters to capitals and keeps one entry per name).
    std::unordered_map<std::string, const std::string*> seen;
    for (const PackInput& in : inputs) {
        if (const char* problem = memberNameProblem(in.name.c_str()))
            return fail(in.file, "refusing member name \"" + printable(in.name) + "\": " + problem);
        // emplace leaves an existing entry alone, so when added is false, at leads to the earlier
        // name. "a.txt" and "A.TXT" meet under one key. The map points into inputs, which must not
        // change while it is in use.
        const auto [at, added] = seen.emplace(folded(in.name), &in.name);
        if (!added) {
            const std::string& first = *at->second;
            if (first == in.name)
                return fail(out, "member name \"" + printable(in.name) + "\" is given twice");
            return fail(out, "member names \"" + printable(first) + "\" and \"" +
                                 printable(in.name) +
                                 "\" differ only in the case of their letters; the archive "
                                 "would keep one of them");
        }
    }

    // Every file is read into memory before write_archive is called, so an unreadable input ends
    // the command before the output is touched.
    std::vector<ArchiveMember> members;
    members.reserve(inputs.size());
    for (const PackInput& in : inputs) {
        ArchiveMember m;
        m.name = in.name;
        m.methodCode = in.methodCode;
        if (!read_whole_file(in.file.c_str(), &m.data)) {
            const int error = errno;
            return fail(in.file, error == EISDIR ? "is a folder" : systemReason(error));
        }
        // Member sizes are signed 32-bit in the directory record, so 2147483647 bytes is the most
        // one can hold.
        if (m.data.size() > 0x7FFFFFFF) return fail(in.file, "too large for an archive member");
        members.push_back(std::move(m));
    }
    if (!write_archive(out, members, default_block_method)) {
        const int error = errno;
        if (error == EINVAL) return fail(out, "the archive would not fit its 32-bit fields");
        return fail(out, "cannot write: " + systemReason(error));
    }
    return 0;
}

}  // namespace

// Handles the two options itself, then finds the command in a table, checks its operand count and
// returns what it returns as the exit code.
int main(int argc, char** argv) {
    // Comes before any command runs, so it is in place by the time extract or pack writes files.
    atomic_clean_up_on_signals();
    if (argc < 2) return usageError("no command given");
    const std::string command = argv[1];
    if (command == "--help" || command == "-h") {
        std::fputs(usage, stdout);
        writeMethods(stdout);
        return finishOutput();
    }
    if (command == "--version") {
        if (argc != 2) return usageError("--version takes nothing more");
        return printVersion("cfl");
    }
    const int operands = argc - 2;
    // One row per command, so a new command is a new row here and a line in the usage text. The
    // lambdas capture nothing, which lets them convert to the plain function pointer.
    struct Shape {
        const char* name;
        int operands;  // -1: one or more
        const char* form;
        int (*run)(int count, char** operands);
    } shapes[] = {
        {"list", 1, "ARCHIVE", [](int, char** a) { return listCommand(a[0]); }},
        {"cat", 2, "ARCHIVE NAME", [](int, char** a) { return catCommand(a[0], a[1]); }},
        {"extract", 2, "ARCHIVE DIR", [](int, char** a) { return extractCommand(a[0], a[1]); }},
        {"verify", 1, "ARCHIVE", [](int, char** a) { return verifyCommand(a[0]); }},
        {"pack", -1, "OUT [--method NAME|CODE] [NAME=]FILE...", packCommand},
    };
    for (const Shape& s : shapes) {
        if (command != s.name) continue;
        // The count is exact unless the row says -1. "cfl pack out" passes here with one operand
        // and is turned down by packCommand, which wants a file as well.
        if (s.operands >= 0 ? operands != s.operands : operands < 1)
            return usageError(command + " takes " + s.form);
        // Skips the program and command names, so operand 0 is the archive, or OUT for pack.
        return s.run(operands, argv + 2);
    }
    return usageError("unknown command " + command);
}

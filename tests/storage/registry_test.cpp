/*
 * Builds archives in memory, writes them into the test's folder, mounts them and compares the
 * registry and the contents read back with what went in. Damage is made by patching header words
 * or, for directories, through withDirectory, which recomputes sizes, checksum and trailer so that
 * only the intended fault remains. The tests draw a line between the two: a bad directory refuses
 * the whole mount, while a bad entry mounts and fails when it is read. Because the registry is
 * global, a test that mounts in a loop or compares separate mounts resets it in between.
 */
#include "fixture.h"

#include <functional>

namespace {

// Leaving out the code packs the member with the default method, for tests where compression does
// not matter.
ArchiveMember member(const std::string& name, const std::string& content,
                     int code = default_block_method) {
    return ArchiveMember{name, bytesOf(content), code};
}

// The unpacked directory of an archive whose directory is stored (method 0).
Bytes storedDirectory(const Bytes& archive) {
    // Word 8 is the directory's offset and word 12 its size in the file. The offset works as an
    // index only because these archives start at byte 0.
    const std::uint32_t offset = getWord(archive, 8), size = getWord(archive, 12);
    return Bytes(archive.begin() + offset, archive.begin() + offset + size);
}

// The same archive with another (stored) directory in place of its own.
Bytes withDirectory(const Bytes& archive, const Bytes& directory) {
    const std::uint32_t offset = getWord(archive, 8);
    // Everything from the old directory on is dropped, the old trailer included; a new one is
    // added below.
    Bytes out(archive.begin(), archive.begin() + offset);
    out.insert(out.end(), directory.begin(), directory.end());
    // A stored directory is as long packed as unpacked, so both size words get the same value.
    setWord(out, 12, static_cast<std::uint32_t>(directory.size()));
    setWord(out, 16, static_cast<std::uint32_t>(directory.size()));
    setWord(out, 20, 0);
    // With a fresh checksum the mount gets as far as examining the directory's structure, instead
    // of stopping at "Checksum failed".
    setWord(out, 24, block_checksum(directory.data(), static_cast<int>(directory.size())));
    out.resize(out.size() + 8);
    // The total counts the trailer too. If the directory ends at byte 100, the archive becomes 108
    // bytes long, 108 is written at 100 and the tag at 104.
    setWord(out, out.size() - 8, static_cast<std::uint32_t>(out.size()));
    std::memcpy(out.data() + out.size() - 4, "2CFL", 4);
    return out;
}

class RegistryTest : public StorageTest {
  protected:
    // Saving again under the same name replaces the file, which the case loops rely on.
    std::string save(const std::string& name, const Bytes& bytes) {
        writeFile(path(name), bytes);
        return path(name);
    }
    std::string contentOf(const char* name) {
        unsigned char* data = read_resource(name);
        // A marker instead of an empty string, so that a failed read cannot pass for an empty
        // member.
        if (!data) return "<null>";
        // The length comes from the registry because the content may hold zero bytes and need not
        // end in one.
        std::string s(reinterpret_cast<char*>(data), static_cast<std::size_t>(resource_size(name)));
        // read_resource hands over a malloc block that the caller has to free.
        std::free(data);
        return s;
    }
    // The names come out in registry order and already folded to upper case, as the entries hold
    // them.
    std::vector<std::string> names() {
        std::vector<std::string> n;
        for (ResourceEntry* e = resource_list(); e; e = e->next) n.push_back(e->name);
        return n;
    }
};

}  // namespace

TEST_F(RegistryTest, MountsAndReadsEveryMethod) {
    // There is at least one member for each compression method. 30103 is LZSS with processing
    // selectors in front, and the empty member checks that zero bytes are a valid content.
    const std::vector<ArchiveMember> members = {
        member("logo.jpg", "picture bytes", default_block_method),
        member("cube1.JPG", "cube", ARCHIVE_ZLIB),
        member("music.s3m", std::string(5000, 'm') + "tail", ARCHIVE_LZSS),
        member("raw.bin", "raw", ARCHIVE_STORED),
        member("proc.dat", "processed", 30103),
        member("empty", "", default_block_method),
    };
    const std::string file = save("a.cfl", build_archive(members));
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    // The entries stand in the order of the members, whatever the case of their names.
    EXPECT_EQ(names(), (std::vector<std::string>{"LOGO.JPG", "CUBE1.JPG", "MUSIC.S3M", "RAW.BIN",
                                                 "PROC.DAT", "EMPTY"}));
    for (const ArchiveMember& m : members) {
        EXPECT_EQ(contentOf(m.name.c_str()), std::string(m.data.begin(), m.data.end())) << m.name;
        EXPECT_EQ(resource_size(m.name.c_str()), static_cast<int>(m.data.size()));
    }
    // The trace sees every folded name as it is registered.
    EXPECT_TRUE(TraceLog::has("CUBE1.JPG", "added resource"));
    ASSERT_EQ(archiveCount(), 1);
    EXPECT_STREQ(archive_list()->path, file.c_str());
    EXPECT_EQ(archive_list()->start, 0);
    ResourceEntry* e = find_resource("music.s3m");
    ASSERT_NE(e, nullptr);
    // The hash is taken over the folded name, so the spellings of a name that differ only in ASCII
    // case share one hash. The -1 stands in place of a length for a terminated string.
    EXPECT_EQ(e->nameHash, block_checksum("MUSIC.S3M", -1));
    EXPECT_EQ(e->methodCode, ARCHIVE_LZSS);
    EXPECT_EQ(e->archive, archive_list());
}

TEST_F(RegistryTest, LookupsFoldAsciiLettersOnly) {
    const std::string file =
        save("a.cfl", build_archive({member("logo.jpg", "L"), member("cube1.JPG", "C"),
                                     member("caf\xe9.txt", "E")}));
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    for (const char* n : {"logo.jpg", "LOGO.JPG", "Logo.Jpg"}) EXPECT_EQ(contentOf(n), "L") << n;
    EXPECT_EQ(contentOf("cube1.jpg"), "C");
    // The byte \xe9 is the same in both names and only the letters around it are folded, so this
    // matches.
    EXPECT_EQ(resource_exists("CAF\xe9.TXT"), 1);
    EXPECT_EQ(resource_exists("CAF\xc9.TXT"), 0);  // bytes 0x80 and above are not folded
    EXPECT_EQ(resource_exists("logo.jpg "), 0);
    EXPECT_EQ(resource_exists("nothing"), 0);
    // An unknown name gives 0, just as an empty member does, so only resource_exists can tell the
    // two apart.
    EXPECT_EQ(resource_size("nothing"), 0);
    EXPECT_EQ(read_resource("nothing"), nullptr);
    EXPECT_EQ(find_resource(nullptr), nullptr);
    // The caller's string is not changed by a lookup.
    char name[] = "Logo.Jpg";
    // Folding has to work on a copy, because callers may pass string literals.
    find_resource(name);
    EXPECT_STREQ(name, "Logo.Jpg");
}

TEST_F(RegistryTest, EmptyRegistryAndEmptyArchive) {
    EXPECT_EQ(find_resource("x"), nullptr);
    const std::string file = save("e.cfl", build_archive({}));
    // An archive without members is valid: it mounts and is listed, but adds no entries.
    EXPECT_EQ(mount_archive(file.c_str(), 0), 1);
    EXPECT_EQ(registryCount(), 0);
    EXPECT_EQ(archiveCount(), 1);
}

TEST_F(RegistryTest, MountingTwiceKeepsOneArchiveAndOneEntryPerName) {
    const std::string file =
        save("a.cfl", build_archive({member("a", "1"), member("b", "2"), member("c", "3")}));
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    // The second mount replaces each entry with one of the same name, so neither list grows.
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    EXPECT_EQ(archiveCount(), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_NE(find_resource("b"), nullptr);
    // The entry has to point at the archive that is still in the list, not at one dropped by the
    // second mount.
    EXPECT_EQ(find_resource("b")->archive, archive_list());
    for (ResourceEntry* e = resource_list(); e; e = e->next) {
        if (e->next) {
            // Replacing an entry means relinking both neighbours, and a missed back link would
            // show only here.
            EXPECT_EQ(e->next->previous, e);
        }
    }
}

TEST_F(RegistryTest, LaterArchiveWinsAndKeepsThePlace) {
    const std::string one = save(
        "one.cfl",
        build_archive({member("first", "old first"), member("mid", "m"), member("shared", "old")}));
    // The shared names come in another order and another case here, so the check of the order
    // below shows that the second archive does not impose its own.
    const std::string two =
        save("two.cfl", build_archive({member("SHARED", "new"), member("First", "new first"),
                                       member("extra", "x")}));
    ASSERT_EQ(mount_archive(one.c_str(), 0), 1);
    ASSERT_EQ(mount_archive(two.c_str(), 0), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"FIRST", "MID", "SHARED", "EXTRA"}));
    EXPECT_EQ(contentOf("shared"), "new");
    EXPECT_EQ(contentOf("first"), "new first");  // the head of the registry was replaced
    EXPECT_EQ(contentOf("mid"), "m");
    // Replacing the first entry also has to move the list's head, and the new head has nothing
    // before it.
    EXPECT_EQ(resource_list()->previous, nullptr);
    EXPECT_STREQ(find_resource("first")->archive->path, two.c_str());
    // The first archive stays listed, since "mid" is still read from it.
    EXPECT_EQ(archiveCount(), 2);
}

TEST_F(RegistryTest, AppendedArchiveIsFoundThroughItsTrailer) {
    const std::string file = path("program");
    // Noise of an odd length stands in for a program, so the archive begins at no round offset.
    Bytes program = noise(12345, 1);
    writeFile(file, program);
    ASSERT_EQ(append_archive(file.c_str(), {member("music.s3m", "tune", ARCHIVE_LZSS),
                                            member("logo.jpg", "pic")}),
              1);
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    // The start equals the length of the program, which is where the appended archive begins.
    EXPECT_EQ(archive_list()->start, 12345);
    EXPECT_EQ(contentOf("MUSIC.S3M"), "tune");
    EXPECT_EQ(contentOf("logo.jpg"), "pic");
    // A missing file makes the append fail, even with no members to add.
    EXPECT_EQ(append_archive(path("missing").c_str(), {}), 0);
}

TEST_F(RegistryTest, MagicAtTheOffsetWinsOverTheTrailer) {
    const Bytes a = build_archive({member("which", "A")});
    const Bytes b = build_archive({member("which", "B")});
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    const std::string file = save("ab.cfl", both);
    // Offset 0 has the tag of A, so A is mounted although the trailer at the end of the file
    // belongs to B.
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    EXPECT_EQ(contentOf("which"), "A");
    // Without a reset, entries of the previous mount could answer the next lookup.
    reset_registry();
    // The length of A is exactly the offset at which B begins.
    ASSERT_EQ(mount_archive(file.c_str(), static_cast<int>(a.size())), 1);
    EXPECT_EQ(contentOf("which"), "B");
    reset_registry();
    // No magic at this offset: the trailer leads to B.
    ASSERT_EQ(mount_archive(file.c_str(), 3), 1);
    EXPECT_EQ(contentOf("which"), "B");
}

TEST_F(RegistryTest, DescriptorAtADistance) {
    Bytes a = build_archive({member("x", "far")});
    // Move the descriptor to just before the trailer and blank the old one.
    Bytes descriptor(a.begin() + 8, a.begin() + 28);
    // Blanking the old place makes sure that a reader that ignores the distance word finds no
    // usable descriptor.
    std::fill(a.begin() + 8, a.begin() + 28, 0);
    const std::size_t at = a.size() - 8;
    // The insertion is behind the members and the directory, so their offsets stay right.
    a.insert(a.begin() + static_cast<long>(at), descriptor.begin(), descriptor.end());
    // The distance counts from byte 8, just after this word. With the descriptor at 192 it is 184,
    // because 8 + 184 = 192.
    setWord(a, 4, static_cast<std::uint32_t>(at - 8));
    // The archive has grown by the 20 inserted bytes, and the total in its trailer has to match.
    setWord(a, a.size() - 8, static_cast<std::uint32_t>(a.size()));
    ASSERT_EQ(mount_archive(save("d.cfl", a).c_str(), 0), 1);
    EXPECT_EQ(contentOf("x"), "far");
}

TEST_F(RegistryTest, FilesThatAreNoArchive) {
    const Bytes good = build_archive({member("x", "y")});
    // The trailer cases start from this copy: with noise at offset 0, only the end of the file can
    // lead to the archive.
    Bytes appended = noise(100, 2);
    appended.insert(appended.end(), good.begin(), good.end());
    Bytes badTotal = appended;
    // One less than the true length leads to a place one byte past the archive's tag.
    setWord(badTotal, badTotal.size() - 8, static_cast<std::uint32_t>(good.size() - 1));
    Bytes hugeTotal = appended;
    // As an unsigned number this is far larger than the file, and as a signed one it is -16;
    // neither leads to an archive.
    setWord(hugeTotal, hugeTotal.size() - 8, 0xFFFFFFF0u);
    Bytes zeroTotal = appended;
    setWord(zeroTotal, zeroTotal.size() - 8, 0);
    Bytes noTag = appended;
    // One wrong letter at the end spoils the closing tag, and the noise at offset 0 has none
    // either.
    noTag.back() = 'X';
    Bytes dirChecksum = good;
    setWord(dirChecksum, 24, getWord(good, 24) ^ 4);
    Bytes dirOutside = good;
    setWord(dirOutside, 8, 0x7FFFFF00);
    Bytes dirNegative = good;
    // As a signed size this is -1, which has to be refused and not used as a length.
    setWord(dirNegative, 12, 0xFFFFFFFFu);
    Bytes farDescriptor = good;
    setWord(farDescriptor, 4, 0x7FFFFFF0);
    Bytes backDescriptor = good;
    // As a signed distance this is -256, and 8 - 256 lies before the start of the file.
    setWord(backDescriptor, 4, 0xFFFFFF00u);
    // In these cases the BTAG message means that no tag was found at the offset or at the end of
    // the file. The ETAG message means that the closing tag is there, but the length in front of
    // it is missing or leads to no archive.
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"no tag", noTag, "can't find BTAG anywhere"},
        {"text", bytesOf("just some text, no archive here"), "can't find BTAG anywhere"},
        {"empty", {}, "can't find BTAG anywhere"},
        {"tag only", bytesOf("2CFL"), "can't find ETAG anywhere"},
        {"tag and a short total", Bytes{0x08, 0x00, '2', 'C', 'F', 'L'},
         "can't find ETAG anywhere"},
        {"bad total", badTotal, "can't find ETAG anywhere"},
        {"huge total", hugeTotal, "can't find ETAG anywhere"},
        {"zero total", zeroTotal, "can't find ETAG anywhere"},
        {"dir checksum", dirChecksum, "Checksum failed"},
        {"dir outside", dirOutside, "Directory outside the file"},
        {"dir negative", dirNegative, "Directory outside the file"},
        {"far descriptor", farDescriptor, "Directory outside the file"},
        {"descriptor before the file", backDescriptor, "Directory outside the file"},
    };
    for (const Case& c : cases) {
        TraceLog::calls().clear();
        EXPECT_EQ(mount_archive(save("bad.cfl", c.bytes).c_str(), 0), 0) << c.name;
        EXPECT_TRUE(TraceLog::has(c.message, "FLIB ERROR")) << c.name;
        EXPECT_TRUE(TraceLog::has("OPEN FAILED", "FLIB ERROR")) << c.name;
        // A refused mount must leave neither entries nor an archive record behind.
        EXPECT_EQ(registryCount(), 0) << c.name;
        EXPECT_EQ(archiveCount(), 0) << c.name;
    }
    // The undamaged copy mounts, so the trailer cases above failed because of their patches and
    // not because of the noise in front.
    ASSERT_EQ(mount_archive(save("good.cfl", appended).c_str(), 0), 1);
    TraceLog::calls().clear();
    EXPECT_EQ(mount_archive(path("does-not-exist").c_str(), 0), 0);
    EXPECT_TRUE(TraceLog::calls().empty());  // a missing file is not traced
    EXPECT_EQ(file_exists(path("does-not-exist").c_str()), 0);
    // An empty file exists, though it could not be mounted.
    EXPECT_EQ(file_exists(save("here", {}).c_str()), 1);
}

TEST_F(RegistryTest, DamagedDirectoriesRegisterNothing) {
    // The directory is stored without compression, so its words can be patched in place.
    const Bytes good = build_archive({member("alpha", "1"), member("beta", "22")}, ARCHIVE_STORED);
    const Bytes directory = storedDirectory(good);
    ASSERT_EQ(directory_entry_count(directory.data(), static_cast<int>(directory.size())), 2);
    // The entries begin at byte 12 and take 24 bytes each, so the names of two entries begin at 12
    // + 48 = 60.
    const std::size_t nameArea = 12 + 2 * 24;
    using Patch = std::function<void(Bytes&)>;
    // Word 4 of the directory is the entry count; raised to 3, it would need a third entry in
    // bytes 60 to 83, where the names are. The first word of an entry is its name offset, counted
    // from the name area, so 12 + 24 = 36 is that word of the second entry.
    struct Case {
        const char* name;
        Patch patch;
    } cases[] = {
        {"too short", [](Bytes& d) { d.resize(7); }},
        {"count past the end", [](Bytes& d) { setWord(d, 4, 3); }},
        {"huge count", [](Bytes& d) { setWord(d, 4, 0x7FFFFFFF); }},
        {"negative count", [](Bytes& d) { setWord(d, 4, 0xFFFFFFFFu); }},
        {"entries past the end",
         [](Bytes& d) { setWord(d, 0, static_cast<std::uint32_t>(d.size())); }},
        {"negative entries offset", [](Bytes& d) { setWord(d, 0, 0xFFFFFFF8u); }},
        {"name offset outside", [](Bytes& d) { setWord(d, 12 + 24, 1000); }},
        {"name offset negative", [](Bytes& d) { setWord(d, 12, 0xFFFFFFFFu); }},
        {"name offset at the end",
         [=](Bytes& d) { setWord(d, 12 + 24, static_cast<std::uint32_t>(d.size() - nameArea)); }},
        {"last name unterminated", [](Bytes& d) { d.pop_back(); }},
        {"no name area", [=](Bytes& d) { d.resize(nameArea); }},
    };
    for (const Case& c : cases) {
        // Each case patches its own copy, so damage does not add up from one case to the next.
        Bytes d = directory;
        c.patch(d);
        TraceLog::calls().clear();
        // The count function refuses the damage by itself, before a file or a mount is involved.
        EXPECT_EQ(directory_entry_count(d.data(), static_cast<int>(d.size())), -1) << c.name;
        EXPECT_EQ(mount_archive(save("bad.cfl", withDirectory(good, d)).c_str(), 0), 0) << c.name;
        EXPECT_TRUE(TraceLog::has("OPEN FAILED", "FLIB ERROR")) << c.name;
        // In several cases the first entry is still good, but it must not be registered either: a
        // directory counts as a whole.
        EXPECT_EQ(registryCount(), 0) << c.name;
        EXPECT_EQ(archiveCount(), 0) << c.name;
    }
    // The unread words between the count and the entries may hold anything,
    // and a longer gap is fine too.
    Bytes gap = directory;
    // Bytes 8 to 11 lie between the count and the first entry at 12.
    setWord(gap, 8, 0xDEADBEEF);
    ASSERT_EQ(mount_archive(save("gap.cfl", withDirectory(good, gap)).c_str(), 0), 1);
    EXPECT_EQ(contentOf("beta"), "22");
}

TEST_F(RegistryTest, DamagedEntriesFailOnlyWhenRead) {
    const Bytes good = build_archive(
        {member("ok", "fine", ARCHIVE_STORED), member("bad", "0123456789", default_block_method)},
        ARCHIVE_STORED);
    const Bytes directory = storedDirectory(good);
    // This is byte 36. Within an entry the name offset is at 0, the data offset at 4, the packed
    // size at 8, the unpacked size at 12, the method at 16 and the checksum at 20.
    const std::size_t bad = 12 + 24;  // second entry
    using Patch = std::function<void(Bytes&)>;
    // Each patch spoils one word of the second entry and leaves its name offset alone, so the
    // directory itself stays well formed.
    struct Case {
        const char* name;
        Patch patch;
    } cases[] = {
        {"data past the end",
         [=](Bytes& d) { setWord(d, bad + 4, static_cast<std::uint32_t>(good.size())); }},
        {"packed past the end", [=](Bytes& d) { setWord(d, bad + 8, 0x7FFFFFFF); }},
        {"negative offset", [=](Bytes& d) { setWord(d, bad + 4, 0x80000000u); }},
        {"negative packed", [=](Bytes& d) { setWord(d, bad + 8, 0xFFFFFFFFu); }},
        {"negative unpacked", [=](Bytes& d) { setWord(d, bad + 12, 0xFFFFFFFFu); }},
        {"huge unpacked", [=](Bytes& d) { setWord(d, bad + 12, 0x7FFFFFFF); }},
        {"unknown method", [=](Bytes& d) { setWord(d, bad + 16, 7); }},
        {"wrong checksum", [=](Bytes& d) { setWord(d, bad + 20, getWord(d, bad + 20) + 1); }},
    };
    for (const Case& c : cases) {
        // Each case mounts e.cfl anew, and the entries of the previous case must not answer for
        // it.
        reset_registry();
        Bytes d = directory;
        c.patch(d);
        // The mount succeeds although "bad" cannot be read, because the block an entry describes
        // is checked only on reading.
        ASSERT_EQ(mount_archive(save("e.cfl", withDirectory(good, d)).c_str(), 0), 1) << c.name;
        EXPECT_EQ(read_resource("bad"), nullptr) << c.name;
        // Damage to one entry must not spoil its neighbour.
        EXPECT_EQ(contentOf("ok"), "fine") << c.name;
    }
}

TEST_F(RegistryTest, ReadFailsWhenTheFileChanges) {
    const std::string file = save(
        "a.cfl",
        build_archive({member("a", std::string(3000, 'a'), ARCHIVE_STORED), member("b", "b")}));
    ASSERT_EQ(mount_archive(file.c_str(), 0), 1);
    // The size comes from the entry, so asking for it does not touch the file.
    EXPECT_EQ(resource_size("a"), 3000);  // known before any read
    Bytes cut = readFile(file);
    // Member "a" is stored as 3000 bytes, so a file of 1000 cannot hold its block.
    cut.resize(1000);
    writeFile(file, cut);
    EXPECT_EQ(read_resource("a"), nullptr);
    std::filesystem::remove(file);
    // Reading needs the file at the time of the call, because mounting does not keep the contents
    // in memory.
    EXPECT_EQ(read_resource("b"), nullptr);
    // A failed read does not take the entry out of the registry.
    EXPECT_EQ(resource_exists("b"), 1);
}

TEST(CopyString, CopiesAndHandlesNull) {
    // The copy is a malloc block that belongs to the caller; a null source gives null.
    char* c = copy_string("text");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c, "text");
    std::free(c);
    EXPECT_EQ(copy_string(nullptr), nullptr);
}

namespace {

// The registry walk of the format: from the head, the first entry whose name
// hash and folded name match.
ResourceEntry* walkRegistry(const std::string& name) {
    // This search does not use the index, so the lookup test can compare the two. It folds a copy
    // by hand, and only the letters a to z.
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The hash alone does not settle a match, since different names can share one; the loop
    // compares the folded name as well.
    const std::uint32_t hash = block_checksum(folded.c_str(), -1);
    for (ResourceEntry* e = resource_list(); e; e = e->next)
        if (e->nameHash == hash && folded == e->name) return e;
    return nullptr;
}

}  // namespace

TEST_F(RegistryTest, IndexedLookupsFindWhatTheWalkFinds) {
    // Names that differ only in their digits often share a name hash
    // ("m10" and "m08" do), and the same name in two cases within one
    // archive is registered once: the later entry in the earlier one's place.
    ASSERT_EQ(block_checksum("M10", -1), block_checksum("M08", -1));
    std::vector<ArchiveMember> first, second;
    for (int i = 0; i < 3000; ++i) first.push_back(member("m" + std::to_string(i), "one"));
    // Both spellings fold to DUP, so these two members yield a single entry.
    first.push_back(member("Dup", "early"));
    first.push_back(member("DUP", "late"));
    // Multiples of 7 from 0 to 2996 are 429 names, all of them in the first archive too, so they
    // replace entries and add none.
    for (int i = 0; i < 3000; i += 7) second.push_back(member("M" + std::to_string(i), "two"));
    second.push_back(member("fresh", "new"));
    ASSERT_EQ(mount_archive(save("one.cfl", build_archive(first, ARCHIVE_STORED)).c_str(), 0), 1);
    ASSERT_EQ(mount_archive(save("two.cfl", build_archive(second, ARCHIVE_STORED)).c_str(), 0), 1);

    // The 3000 numbered names, one DUP and one FRESH.
    EXPECT_EQ(registryCount(), 3000 + 1 + 1);
    // Several of these have no entry: "m", "m3000", "M08 " with its trailing space, and the empty
    // name.
    std::vector<std::string> queries = {"dup", "DUP", "Dup", "fresh", "m", "m3000", "M08 ", ""};
    // Going on past 2999 adds more names that have no entry, so misses are compared as well as
    // hits.
    for (int i = 0; i < 3100; i += 3) {
        queries.push_back("m" + std::to_string(i));
        queries.push_back("M" + std::to_string(i));
    }
    // Both sides have to give the same entry, or null together.
    for (const std::string& q : queries) EXPECT_EQ(find_resource(q.c_str()), walkRegistry(q)) << q;
    EXPECT_EQ(contentOf("dup"), "late");
    // 7 is a multiple of 7 and was replaced by the second archive; 8 is not and kept its content.
    EXPECT_EQ(contentOf("m7"), "two");
    EXPECT_EQ(contentOf("m8"), "one");
    // Replacement kept every place: the list is still in first-registration
    // order, with the new name at the end.
    const std::vector<std::string> order = names();
    EXPECT_EQ(order[0], "M0");
    EXPECT_EQ(order[7], "M7");
    // The names M0 to M2999 fill places 0 to 2999, so DUP comes next.
    EXPECT_EQ(order[3000], "DUP");
    EXPECT_EQ(order.back(), "FRESH");
    for (ResourceEntry* e = resource_list(); e && e->next; e = e->next) {
        EXPECT_EQ(e->next->previous, e);
    }
    // After a reset the index is empty too, and a new registry starts over.
    reset_registry();
    // An index that outlived the reset would still point at entries that are gone.
    EXPECT_EQ(find_resource("m1"), nullptr);
    // The file is still in the folder from before. Mounted alone, it has "m7" but not "m8", which
    // only the first archive held.
    ASSERT_EQ(mount_archive(path("two.cfl").c_str(), 0), 1);
    EXPECT_EQ(contentOf("m7"), "two");
    EXPECT_EQ(find_resource("m8"), nullptr);
}

/*
 * Keeps tests apart although they share state that outlives them: the registry, verify_checksums
 * and the trace hook are global, so SetUp puts each into a known state and TearDown clears the
 * hook and the registry. Traces reach TraceLog's static list through the hook that SetUp installs,
 * and a test that counts them clears the list between its cases. Archives are handled as byte
 * vectors, which the word helpers patch before writeFile puts them in the test's folder. A derived
 * fixture with its own SetUp has to call this one first.
 */
#pragma once
// Shared helpers of the storage tests: a private temp folder, whole-file I/O,
// a trace recorder and a clean registry for every test.

#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The ASSERT macros need a void function, and a failure returns only from here, so the calling
// test goes on.
inline void writeFile(const std::string& path, const Bytes& data) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!data.empty()) {
        ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    }
    std::fclose(f);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
inline Bytes readFile(const std::string& path) {
    Bytes data;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return data;
    int c;
    while ((c = std::fgetc(f)) != EOF) data.push_back(static_cast<unsigned char>(c));
    std::fclose(f);
    return data;
}

// Words are little-endian: the bytes 01 02 00 00 read as 0x0201, or 513. The caller has to keep at
// + 3 inside the buffer.
inline std::uint32_t getWord(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) | static_cast<std::uint32_t>(b[at + 1]) << 8 |
           static_cast<std::uint32_t>(b[at + 2]) << 16 |
           static_cast<std::uint32_t>(b[at + 3]) << 24;
}

inline void setWord(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Deterministic pseudo-random bytes.
inline Bytes noise(std::size_t n, std::uint32_t seed) {
    Bytes b(n);
    // The shifts below can never leave zero, so the + 1 keeps a seed of 0 from filling the buffer
    // with zeros.
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<unsigned char>(x);
    }
    return b;
}

struct TraceLog {
    static std::vector<std::pair<std::string, std::string>>& calls() {
        static std::vector<std::pair<std::string, std::string>> c;
        return c;
    }
    static void hook(const char* message, const char* tag) {
        // A null message or tag is recorded as an empty string, since std::string cannot be built
        // from null.
        calls().emplace_back(message ? message : "", tag ? tag : "");
    }
    static bool has(const std::string& message, const std::string& tag) {
        for (auto& c : calls())
            if (c.first == message && c.second == tag) return true;
        return false;
    }
};

class StorageTest : public ::testing::Test {
  protected:
    std::filesystem::path dir;

    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable
        // array.
        char templ[] = "/tmp/storage-test-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;
        reset_registry();
        verify_checksums = 1;
        TraceLog::calls().clear();
        setTraceHook(TraceLog::hook);
    }
    void TearDown() override {
        // With the hook gone first, nothing sent during the cleanup is recorded.
        setTraceHook(nullptr);
        reset_registry();
        std::filesystem::remove_all(dir);
    }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    // The names in the test's folder, sorted.
    std::vector<std::string> folderNames() const {
        std::vector<std::string> names;
        for (auto& e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static int registryCount() {
        int n = 0;
        for (ResourceEntry* e = resource_list(); e; e = e->next) ++n;
        return n;
    }
    static int archiveCount() {
        int n = 0;
        for (Archive* a = archive_list(); a; a = a->next) ++n;
        return n;
    }
};

#pragma once
// Writes numbered seed files into a corpus folder, for the fuzzers' seeders.
#include <cstdio>
#include <string>
#include <vector>

class SeedFolder {
  public:
    explicit SeedFolder(std::string folder) : folder_(std::move(folder)) {}

    // Writes the bytes as the next seed file; false when it cannot be written.
    bool save(const std::vector<unsigned char>& b) {
        const std::string path = folder_ + "/seed-" + std::to_string(next_++);
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return false;
        const bool ok = b.empty() || std::fwrite(b.data(), 1, b.size(), f) == b.size();
        return std::fclose(f) == 0 && ok;
    }

    // How many seeds have been written so far.
    int count() const { return next_; }

  private:
    std::string folder_;
    int next_ = 0;
};

#pragma once
// A small show archive built in code: six scenes (one lit quad each, a
// camera, optionally an animated controller), the logo, the sky and a
// short module.
#include <string>
#include <vector>

namespace showfixture {

struct Options {
    std::vector<int> frameCounts{130, 30, 30, 30, 30, 30};
    bool withMusic = true;
    std::vector<std::string> omitScenes;    // scene members left out of the archive
    std::vector<std::string> damageScenes;  // scene members cut short
};

// Writes the archive to path; 1 or 0.
int writeShowArchive(const std::string& path, const Options& options = Options());

}  // namespace showfixture

#pragma once
// A small show archive built in code: six scenes (one lit quad each, a
// camera, an animated controller), the logo, the sky and a short module.
#include <string>
#include <vector>

namespace showfixture {

struct Options {
    std::vector<int> frameCounts{130, 30, 30, 30, 30, 30};
    bool withMusic = true;
    std::vector<std::string> omitScenes;    // scene members left out of the archive
    std::vector<std::string> damageScenes;  // scene members cut short
    bool turning = false;                   // the quad turns a degree a frame (pictures move)
    std::vector<unsigned char> music;       // "music.s3m" instead of the short test module
};

// The show's length in milliseconds: every scene's frames at 40 ms.
int showMs(const Options& options);

// Writes the archive to path; 1 or 0.
int writeShowArchive(const std::string& path, const Options& options = Options());

}  // namespace showfixture

#pragma once
// The show: the six scenes, their pictures, the logo, the sky and the music,
// and the archive that holds them all.

#include <string>
#include <vector>

#include "picture.h"
#include "scene/show_timing.h"
#include "scene_build.h"
#include "show_names.h"
#include "storage/archive_writer.h"

constexpr int kShowSceneCount = sceneCount;
// The scenes' lengths in frames (25 a second), in play order (their names
// are kShowSceneNames).
extern const int kShowSceneFrames[kShowSceneCount];

// The scenes, built from scratch (deterministic).
BuildScene buildSculptureScene();  // "kubto.sol"
BuildScene buildRingsScene();      // "circles.sol"
BuildScene buildTubeScene();       // "supppa.sol"
BuildScene buildCityScene();       // "ladik.sol"
BuildScene buildCrystalScene();    // "jagby2.sol"
BuildScene buildCreditsScene();    // "credu.sol"
BuildScene buildShowScene(int index);

// Every picture of the archive by its member name, with its picture.
struct ShowPicture {
    std::string memberName;
    Bitmap picture;
};
std::vector<ShowPicture> makeShowPictures();

// JPEG quality of every picture.
constexpr int kShowJpegQuality = 92;

// All members: scenes, pictures, music, with their method codes.
std::vector<ArchiveMember> makeShowMembers();

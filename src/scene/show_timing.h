// The show's fixed facts, shared by the demo, the capture tool, the player,
// the content generator, the show-file tools and the tests: its timing (scenes
// are baked at one key per frame), the members its archive holds and the mix
// rate of its music. Header only, no display.
#pragma once

constexpr int framePeriodMs = 40;  // one frame, 25 frames a second
constexpr int framesPerSecond = 1000 / framePeriodMs;
constexpr int musicFadeMs = 3000;  // the music's fade after the last scene
constexpr int sceneCount = 6;      // scenes in play order

// The scene members in play order.
inline constexpr const char* sceneFileNames[sceneCount] = {"kubto.sol", "circles.sol", "supppa.sol",
                                                           "ladik.sol", "jagby2.sol",  "credu.sol"};

// The sky's six pictures, one per cube face in the order -x, -y, +x, +y, -z, +z.
constexpr int skyFaceCount = 6;
inline constexpr const char* skyFaceNames[skyFaceCount] = {"skybox0000.jpg", "skybox0001.jpg",
                                                           "skybox0002.jpg", "skybox0003.jpg",
                                                           "skybox0004.jpg", "skybox0005.jpg"};

inline constexpr const char* logoPictureName = "logo.jpg";
inline constexpr const char* songMemberName = "music.s3m";
// The archive next to the demo when its own file carries none.
inline constexpr const char* fallbackArchiveName = "zivi.dat";

// The music is mixed and written at this rate (stereo, 16-bit).
constexpr int musicMixRate = 44100;

// The sky cube: for each face (in the order of skyFaceNames), its four
// corners in the strip's drawing order, as signs of the half-extent, and which
// end of the picture each texture coordinate takes (0: the first texel's
// centre, 1: the last's).
struct SkyCorner {
    signed char x, y, z;
    unsigned char u, v;
};
inline constexpr SkyCorner skyCubeCorners[skyFaceCount][4] = {
    {{-1, 1, -1, 0, 0}, {-1, -1, -1, 0, 1}, {-1, 1, 1, 1, 0}, {-1, -1, 1, 1, 1}},
    {{-1, -1, -1, 1, 1}, {-1, -1, 1, 0, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
    {{1, 1, 1, 0, 0}, {1, -1, 1, 0, 1}, {1, 1, -1, 1, 0}, {1, -1, -1, 1, 1}},
    {{1, 1, -1, 0, 0}, {1, 1, 1, 1, 0}, {-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}},
    {{1, 1, -1, 0, 0}, {1, -1, -1, 0, 1}, {-1, 1, -1, 1, 0}, {-1, -1, -1, 1, 1}},
    {{-1, 1, 1, 0, 0}, {-1, -1, 1, 0, 1}, {1, 1, 1, 1, 0}, {1, -1, 1, 1, 1}},
};

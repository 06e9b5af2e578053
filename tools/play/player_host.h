#pragma once
// What the player asks of the program that hosts it, one file per host: the
// desktop's (player_files.cpp: sleeping, screenshots written as files) or the
// page's (tools/web: sleeping yields to the page, screenshots download).

#include <string>
#include <vector>

// Waits this long (nothing when s <= 0).
void playerSleep(double seconds);

// Keeps the picture (RGB rows, top first) of the given scene and frame as a
// PNG; folder is --screenshots (empty: the host's own choice). The path (or
// name) kept, or "" when it could not be.
std::string savePlayerPicture(const std::vector<unsigned char>& rgb, int width, int height,
                              int scenePosition, int frame, const std::string& folder);

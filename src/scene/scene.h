#pragma once
// The scene loader: a scene file read from the archive (scene_format.h), its
// pictures loaded through the texture layer and an octree built for every
// face group of a drawable object.

#include <cstdint>

#include "scene/scene_format.h"

// Reads the scene member name from the archive, loads its textures and builds
// the octree of every face group. Null when the member is missing or damaged
// (see readSceneFile).
Scene* loadScene(const char* name, std::int32_t leafFaceLimit);

// The same over an open stream, read from its current position to its end;
// name is not used (loadScene traces it) and the stream stays open. With
// loadTextures 0 every texture handle stays null (tools that check scene files
// need no device).
Scene* loadSceneFromStream(RamFile* file, const char* name, std::int32_t leafFaceLimit,
                           int loadTextures);

// Releases a scene from loadScene with its octrees and index lists (tests and
// tools; the show keeps its scenes). Texture handles are not released: the
// caller owns them.
void freeScene(Scene* scene);

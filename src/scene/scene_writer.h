#pragma once
// Writes scene files: the exact byte layout the loader reads.
//
// The input is a Scene in the loader's own form, so a loaded scene written
// back gives the same file (except for the skipped fields, written as: scale
// 1 1 1, the material's unused float 1.0, its four unused bytes 0 and its
// last unused float 0.5). The writer reads only the file-side fields:
// counts, ids, targetId / materialId / textureIds, names, transforms,
// vertices (v in drawing sign; the writer negates it back), faces and keys.
// Resolved pointers, octrees and texture handles are ignored.
//
// Arrays may live anywhere (std::vector storage is fine); the counts of the
// Scene and of each object, face group and controller say how many records
// each array holds. Names longer than 32 characters are cut to 32.

#include <cstdint>
#include <vector>

#include "scene/scene_format.h"

// The whole file; empty when a count is negative or an array that a positive
// count needs is null.
std::vector<unsigned char> writeScene(const Scene& scene);

// Writes writeScene's bytes as the whole file at path; 1, or 0 on failure.
int writeSceneFile(const char* path, const Scene& scene);

// The file length that the counts of a scene imply (what the loader expects).
std::int64_t sceneFileSize(const Scene& scene);

#pragma once
// Reading a glTF file held in memory, with the files it names beside itself
// (buffers, pictures) given by their URI instead of read from a folder.

#include <string>
#include <vector>

#include "source_scene.h"

struct GltfFile {
    std::string uri;  // as the file names it
    std::vector<unsigned char> bytes;
};

// bytes: a .glb (binary 1) or .gltf JSON (binary 0); name is the file's
// name for the scene and messages. 1, or 0 with the reason in error.
int readGltfBytes(const std::vector<unsigned char>& bytes, int binary, const std::string& name,
                  const std::vector<GltfFile>& files, SourceScene* scene, std::string* error);

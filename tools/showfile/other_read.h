#pragma once
// Reading an OBJ, 3DS or other general-importer file held in memory. The
// pictures its materials name are read beside name, as for a file.

#include <string>
#include <vector>

#include "source_scene.h"

// name's extension picks the format. 1, or 0 with the reason in error.
int readOtherBytes(const std::vector<unsigned char>& bytes, const std::string& name,
                   SourceScene* scene, std::string* error);

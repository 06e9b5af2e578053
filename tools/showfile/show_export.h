#pragma once
// From an archive back to files a modelling tool reads: each scene as a
// .glb (meshes, materials with their base pictures, the baked animation,
// the camera, lights) and a show.toml with the rest, which vortimance-build
// turns into an equivalent archive.

#include <string>
#include <vector>

// Writes OUTDIR/<scene>.glb, OUTDIR/pictures/..., the module and
// OUTDIR/show.toml; 1, or 0 with the reason. Warnings name what the .glb
// files cannot carry. Nothing is written when one of the files exists,
// unless force is 1; a link at any of the names is replaced, not followed.
// Notes (when asked for) say what a round trip through a modelling tool
// cannot keep: material names, parents, Blender's light units, and what the
// builder added and the export leaves out.
int exportShow(const std::string& archive, const std::string& folder, int force,
               std::vector<std::string>* warnings, std::string* error,
               std::vector<std::string>* notes = nullptr);

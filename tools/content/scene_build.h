#pragma once
// Scene assembly: objects from meshes, cameras, lights, materials, textures
// and baked controllers, added to a scene model that writes the file.

#include <functional>
#include <string>
#include <vector>

#include "content_math.h"
#include "mesh.h"
#include "scene/scene_model.h"

struct Pose {
    Vec3 position;
    Quat rotation;
};

// A show scene: the scene model and its member name, with the content's
// own defaults and its Pose and Mesh types on the way in.
struct BuildScene {
    std::string fileName;
    SceneModel model;

    // Node ids count up from 1 in the order nodes are added, materials from
    // 10 and textures from 100 (the model's helpers).
    ModelObject& addObject(const std::string& name, const Mesh& mesh, Pose pose = {});
    ModelCamera& addCamera(const std::string& name);
    ModelLight& addLight(const std::string& name, int type);
    int addTexture(const std::string& fileName);  // returns its id
    ModelMaterial& addMaterial();
    // Bakes pose(frame) for every frame into a controller and sets the node's
    // file transform to frame 0's pose.
    void animate(int nodeId, const std::function<Pose(int frame)>& pose);
};

Transform toTransform(const Pose& pose);
void set3(float* out, Vec3 v);

// One key per frame from a pose function: quaternions normalised and kept
// on the same side as the previous key (no sign flips between keys).
std::vector<Pose> bakeKeys(int frameCount, const std::function<Pose(int frame)>& pose);

// Catmull-Rom through points (closed loop when closed), parameter 0..1 over
// the whole curve; continuous position and tangent.
Vec3 catmullRom(const std::vector<Vec3>& points, float t, bool closed);

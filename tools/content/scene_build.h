#pragma once
// Scene assembly: objects, cameras, lights, materials, textures and baked
// controllers in plain records, converted to the scene file at the end.

#include <functional>
#include <string>
#include <vector>

#include "content_math.h"
#include "mesh.h"

struct Pose {
    Vec3 position;
    Quat rotation;
};

struct BuildObject {
    int id = 0;
    std::string name;
    Pose pose;  // the file's transform (frame 0 pose when animated)
    Mesh mesh;  // empty for a placement node
};

struct BuildCamera {
    int id = 0;
    int targetId = -1;
    std::string name;
    Pose pose;
    float fieldOfView = 45, nearDistance = 0.1f, farDistance = 1000;
};

struct BuildLight {
    int id = 0;
    int targetId = -1;
    std::string name;
    Pose pose;
    int type = 0;  // 0 point, 1 spot, 2 directional
    Vec3 colour{1, 1, 1};
    float multiplier = 1;
    int attenuate = 0;
    float range = 200;
    float hotspot = -1, falloff = -1;
};

struct BuildMaterial {
    int id = 0;
    int textureIds[4] = {-1, -1, -1, -1};  // 1 base, 2 detail, 3 reflection
    Vec3 ambient{0.6f, 0.6f, 0.6f}, diffuse{0.8f, 0.8f, 0.8f}, specular{0, 0, 0};
    float selfIllumination = 0;
    int twoSided = 0;
    float reflectionAmount = 0, detailAmount = 0;
    float opacity = 1;
    int blendMode = 0;
};

struct BuildTexture {
    int id = 0;
    std::string fileName;
};

struct BuildController {
    int targetId = 0;
    std::vector<Pose> keys;
};

struct BuildScene {
    std::string fileName;
    int frameCount = 0;
    Vec3 ambient{0.043f, 0.043f, 0.043f};
    std::vector<BuildObject> objects;
    std::vector<BuildCamera> cameras;
    std::vector<BuildLight> lights;
    std::vector<BuildMaterial> materials;
    std::vector<BuildTexture> textures;
    std::vector<BuildController> controllers;

    int nextId = 1;
    BuildObject& addObject(const std::string& name, Mesh mesh, Pose pose = {});
    BuildCamera& addCamera(const std::string& name);
    BuildLight& addLight(const std::string& name, int type);
    int addTexture(const std::string& fileName);  // returns its id
    BuildMaterial& addMaterial();
    // Bakes pose(frame) for every frame into a controller and sets the node's
    // file transform to frame 0's pose.
    void animate(int nodeId, const std::function<Pose(int frame)>& pose);
    Pose* nodePose(int id);
};

// One key per frame from a pose function: quaternions normalised and kept
// on the same side as the previous key (no sign flips between keys).
std::vector<Pose> bakeKeys(int frameCount, const std::function<Pose(int frame)>& pose);

// Catmull-Rom through points (closed loop when closed), parameter 0..1 over
// the whole curve; continuous position and tangent.
Vec3 catmullRom(const std::vector<Vec3>& points, float t, bool closed);

// The scene file bytes (the scene library's writer does the layout).
std::vector<unsigned char> sceneFileBytes(BuildScene& scene);

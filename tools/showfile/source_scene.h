#pragma once
// A scene as read from a modelling tool's file (glTF 2.0, OBJ, 3DS), in that
// file's own coordinates (right-handed, +y up), before it becomes a scene
// file: nodes with their rest transforms and animation channels, meshes split
// by material, cameras, lights and the pictures the materials use.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

struct SourceTrs {
    double t[3] = {0, 0, 0};
    double r[4] = {0, 0, 0, 1};  // quaternion x, y, z, w
    double s[3] = {1, 1, 1};
};

// An encoded picture file (JPEG, PNG, ...) as found in or beside the source.
struct SourcePicture {
    std::string name;  // the image's name or file name, for messages and members
    std::vector<unsigned char> bytes;
};

enum SourceAlpha { alphaOpaque, alphaBlend, alphaMask };

// Colours are display values (what the fixed-function picture works in);
// a reader of a format that stores linear ones converts them.
struct SourceMaterial {
    std::string name;
    float baseColour[4] = {1, 1, 1, 1};  // alpha: the opacity, never converted
    int basePicture = -1;                // index into SourceScene::pictures
    int baseTexCoord = 0;
    float emissive[3] = {0, 0, 0};
    int doubleSided = 0;
    SourceAlpha alpha = alphaOpaque;
    // The picture's uv transform (KHR_texture_transform) as a 2 x 3 matrix,
    // baked into the uvs by the reader; kept for messages.
    int hasUvTransform = 0;
    double uvTransform[6] = {1, 0, 0, 0, 1, 0};
};

// glTF's linear factors to display values (the sRGB curve).
inline float linearToDisplay(double linear) {
    const double c = linear <= 0 ? 0 : linear >= 1 ? 1 : linear;
    return static_cast<float>(c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055);
}

struct SourcePrimitive {
    int vertexSet = 0;                   // primitives with the same set share one vertex array
    std::vector<std::uint32_t> indices;  // three per triangle, into the set
    int material = -1;                   // -1: the default material
};

struct SourceVertexSet {
    std::vector<float> positions;  // 3 per vertex
    std::vector<float> normals;    // 3 per vertex, or empty
    std::vector<float> uvs;        // 2 per vertex, or empty (v grows downwards)
    std::vector<float> joints;     // 4 per vertex (joint numbers of the node's skin), or empty
    std::vector<float> weights;    // 4 per vertex, or empty
};

struct SourceMesh {
    std::string name;
    std::vector<SourceVertexSet> vertexSets;
    std::vector<SourcePrimitive> primitives;
};

struct SourceCamera {
    std::string name;
    double yfov = 0.7853981633974483;  // radians
    double znear = 0.1;
    double zfar = 0;  // 0: not given
};

enum SourceLightType { lightPoint = 0, lightSpot = 1, lightDirectional = 2 };

struct SourceLight {
    std::string name;
    SourceLightType type = lightPoint;
    double colour[3] = {1, 1, 1};
    double intensity = 1;
    double range = 0;                                      // 0: infinite
    double innerCone = 0, outerCone = 0.7853981633974483;  // half angles, radians
};

// A skin: its joints (indices into SourceScene::nodes, -1 where the joint
// is not in the scene) and their inverse bind matrices (16 a joint,
// column-major).
struct SourceSkin {
    std::vector<int> joints;
    std::vector<double> inverseBind;
};

struct SourceNode {
    std::string name;
    int parent = -1;  // always earlier in SourceScene::nodes
    int mesh = -1, camera = -1, light = -1;
    int skin = -1;  // a skinned mesh: its node's own transform does not apply
    SourceTrs rest;
};

enum SourcePath { pathTranslation, pathRotation, pathScale };
enum SourceInterpolation { interpolationStep, interpolationLinear, interpolationCubic };

struct SourceChannel {
    int node = 0;
    SourcePath path = pathTranslation;
    SourceInterpolation interpolation = interpolationLinear;
    std::vector<float> times;   // seconds, ascending
    std::vector<float> values;  // 3 or 4 per key; cubic: in-tangent, value, out-tangent
};

struct SourceScene {
    std::string fileName;
    std::vector<SourceNode> nodes;  // parents before children
    std::vector<SourceMesh> meshes;
    std::vector<SourceMaterial> materials;
    std::vector<SourcePicture> pictures;
    std::vector<SourceCamera> cameras;
    std::vector<SourceLight> lights;
    std::vector<SourceChannel> channels;
    std::vector<SourceSkin> skins;
    std::vector<std::string> warnings;
};

// Reads a .glb or .gltf file; 1, or 0 with the reason in error.
int readGltfScene(const std::string& path, SourceScene* scene, std::string* error);
// Reads OBJ, 3DS and the other formats of the general importer; 1 or 0.
int readOtherScene(const std::string& path, SourceScene* scene, std::string* error);
// By the file's extension.
int readSourceScene(const std::string& path, SourceScene* scene, std::string* error);

// The node's local transform at time seconds (rest pose where no channel
// drives a part of it).
SourceTrs sampleLocal(const SourceScene& scene, int node, double seconds);
// parent then child.
SourceTrs composeTrs(const SourceTrs& parent, const SourceTrs& child);
// 1 when the node or one of its ancestors is animated.
int nodeAnimated(const SourceScene& scene, int node);
// The rotation whose matrix has the unit columns c[0], c[1], c[2].
void quatFromColumns(const double c[3][3], double* q);
// Adds a camera node looking at the middle of the meshes from the front
// (+z) and a little above, seeing all of them: for sources without one.
void addViewingCamera(SourceScene* scene);
// The skinned mesh of node as its joints pose it at time seconds (linear
// blend skinning), in the scene's world coordinates; the node's own
// transform is ignored, as glTF says.
SourceMesh posedSkinMesh(const SourceScene& scene, int node, double seconds);
// The latest key time of all channels (0 without animation).
double animationEnd(const SourceScene& scene);

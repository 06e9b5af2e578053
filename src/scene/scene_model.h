#pragma once
// An editable scene: the scene file's records in vectors, with ids kept as
// ids (nothing is resolved), for the tools that make, change or check scene
// files. writeSceneModel gives the exact bytes of the file format and
// readSceneModel reads a file back into the same records: it is the one
// reader of the format. The loader's resolved Scene (scene_format.h) is made
// from a model by sceneFromModel and stays the show's own view.
//
// Fields the loader skips (a node's scale, a material's unused words) are
// kept too, so a file read into a model writes back byte for byte. Their
// defaults are what the shipped files hold.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "scene/scene_format.h"

// Vertices are the loader's Vertex: v in drawing sign (the file stores it
// negated; the writer and the reader turn it over). Faces are the loader's
// Face; keys are ControllerKey.

struct ModelFaceGroup {
    std::int32_t materialId = -1;
    std::vector<Face> faces;
};

struct ModelObject {
    std::int32_t id = 0;
    std::string name;  // cut to 32 characters in the file
    Transform transform = {{0, 0, 0}, {0, 0, 0, 1}};
    float scale[3] = {1, 1, 1};
    std::vector<Vertex> vertices;  // none: a placement node
    std::vector<ModelFaceGroup> faceGroups;
};

struct ModelCamera {
    std::int32_t id = 0;
    std::int32_t targetId = -1;
    std::string name;
    Transform transform = {{0, 0, 0}, {0, 0, 0, 1}};
    float scale[3] = {1, 1, 1};
    float fieldOfView = 45;  // vertical, degrees
    float nearDistance = 0.1f;
    float farDistance = 1000;
};

struct ModelLight {
    std::int32_t id = 0;
    std::int32_t targetId = -1;
    std::string name;
    Transform transform = {{0, 0, 0}, {0, 0, 0, 1}};
    float scale[3] = {1, 1, 1};
    std::int32_t type = sceneLightPoint;  // SceneLightType
    float colour[3] = {1, 1, 1};
    float multiplier = 1;
    std::int32_t attenuate = 0;
    float range = 200;
    float hotspot = -1;  // degrees, spot lights only
    float falloff = -1;
};

struct ModelMaterial {
    std::int32_t id = 0;
    std::int32_t textureIds[4] = {-1, -1, -1, -1};  // baseMapSlot, detailMapSlot, reflectionMapSlot
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float selfIllumination = 0;
    std::int32_t twoSided = 0;
    float reflectionAmount = 0;
    float detailAmount = 0;
    float opacity = 1;
    std::int32_t blendMode = 0;  // materialBlendAdditive, else ordinary alpha blending
    // The record's three unused fields, at offsets 68, 76 and 80.
    float unused68 = 1.0f;
    unsigned char unused76[4] = {0, 0, 0, 0};
    float unused80 = 0.5f;
};

struct ModelTexture {
    std::int32_t id = 0;
    std::string fileName;  // cut to 32 characters in the file
};

struct ModelController {
    std::int32_t targetId = -1;
    std::vector<ControllerKey> keys;
};

struct SceneModel {
    std::int32_t frameCount = 0;
    float ambient[3] = {0, 0, 0};
    std::vector<ModelObject> objects;
    std::vector<ModelCamera> cameras;
    std::vector<ModelLight> lights;
    std::vector<ModelMaterial> materials;
    std::vector<ModelTexture> textures;
    std::vector<ModelController> controllers;
};

// The first ids the helpers below hand out in an empty model: nodes from 1,
// materials from 10, textures from 100, so the three id spaces do not look
// alike in a dump.
constexpr std::int32_t firstNodeId = 1;
constexpr std::int32_t firstMaterialId = 10;
constexpr std::int32_t firstTextureId = 100;

// One more than the largest id in use (objects, cameras and lights share
// one space), or the first id of the space when none is at or above it.
std::int32_t nextNodeId(const SceneModel& model);
std::int32_t nextMaterialId(const SceneModel& model);
std::int32_t nextTextureId(const SceneModel& model);

// Appends a record with the next free id and the given name; the reference
// holds until the next record of its kind is added.
ModelObject& addModelObject(SceneModel& model, const std::string& name);
ModelCamera& addModelCamera(SceneModel& model, const std::string& name);
ModelLight& addModelLight(SceneModel& model, const std::string& name, std::int32_t type);
ModelMaterial& addModelMaterial(SceneModel& model);
ModelTexture& addModelTexture(SceneModel& model, const std::string& fileName);
ModelController& addModelController(SceneModel& model, std::int32_t targetId);

// The transform of the first node with id (objects, then cameras, then
// lights, as the loader looks them up); null when none has it.
Transform* findModelNode(SceneModel& model, std::int32_t id);

// The file length the model's records take.
std::int64_t sceneModelFileSize(const SceneModel& model);

// The whole scene file; empty when the frame count is negative or a record
// count does not fit the file's int32 fields.
std::vector<unsigned char> writeSceneModel(const SceneModel& model);

// Reads a whole scene file of size bytes into *model (replacing what it
// held), ids as they stand; 1, or 0 when the bytes are not one scene file (a
// negative count, a length that disagrees with the counts), leaving *model
// as it was. Nothing is checked beyond the layout: face indices and ids may
// refer to nothing.
int readSceneModel(const unsigned char* bytes, std::size_t size, SceneModel* model);

// One 40-byte transform record: position and rotation into *transform, the
// scale triple (which the loader does not keep) into scale[3].
void decodeTransformRecord(const unsigned char* record, Transform* transform, float* scale);

// The loader's resolved Scene of a model (freeSceneRecords releases it):
// every record copied in file order, camera and light targets looked up
// among the nodes before them (the node itself included), controllers among
// all nodes, then the materials' texture slots and the materials of
// drawable objects' face groups; loadTexture is asked for each texture's
// handle in order (null: handles stay null), octrees are left null. Traces
// each step as the loader does. Null when the model cannot be drawn: a
// negative frame count, more than maxObjectVertices vertices in an object
// (refused before anything is traced or asked for), or a face index of a
// drawable object not below its vertex count.
Scene* sceneFromModel(const SceneModel& model, SceneTextureLoader loadTexture, void* user);

// The file-side records of a resolved scene (pointers, octrees and handles
// are left behind; the skipped fields take their defaults).
SceneModel sceneModelOf(const Scene& scene);

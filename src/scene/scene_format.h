#pragma once
// The scene file format and the model it is read into: fixed records with ids
// resolved to pointers once at read time. Everything a Scene points to lives
// in the Scene's own arrays. Reading and writing need no device: texture
// handles come from the caller (the loader in scene.h) and octrees are built
// there too.

#include <cstdint>

struct RamFile;
struct OctreeNode;
struct Skybox;
struct Material;
struct IDirectDrawSurface7;

// Node placement; a ControllerKey has the same layout and is copied over it.
struct Transform {
    float position[3];
    float rotation[4];  // quaternion x, y, z, w
};

struct ControllerKey {
    float position[3];
    float rotation[4];
};

struct Vertex {
    float position[3];
    float u;
    float v;  // already negated from the file's value
    float normal[3];
};

struct Face {
    std::int32_t index[3];  // into the owning object's vertices
};

struct FaceGroup {
    std::int32_t faceCount;
    Face* faces;
    std::int32_t materialId;
    Material* material;       // null when no material has materialId
    std::uint16_t* indices;   // 3 * faceCount, allocated by the first culling
    std::int32_t indexCount;  // filled by the last culling
    std::int32_t remapBase;   // set by the mesh drawing before each culling
    OctreeNode* octree;
    // 1 when no face uses an index below the first face's first index, so a
    // remapBase of -(that index) keeps every remap slot in range.
    std::int32_t firstIndexIsLowest;
};

constexpr int sceneNameCapacity = 33;  // 32 characters and the terminator

struct SceneObject {
    std::int32_t id;
    Transform transform;
    std::int32_t visible;
    std::int32_t vertexCount;
    std::int32_t faceGroupCount;
    char name[sceneNameCapacity];
    Vertex* vertices;
    FaceGroup* faceGroups;
};

struct SceneCamera {
    std::int32_t id;
    Transform transform;
    std::int32_t targetId;
    Transform* target;
    char name[sceneNameCapacity];
    float fieldOfView;  // vertical, degrees
    float nearDistance;
    float farDistance;
};

// A material's texture slots that drawing uses.
enum : int { baseMapSlot = 1, detailMapSlot = 2, reflectionMapSlot = 3 };

// A light record's kind.
enum SceneLightType : std::int32_t {
    sceneLightPoint = 0,
    sceneLightSpot = 1,
    sceneLightDirectional = 2,
};

// A see-through material's blend mode that adds; every other value blends
// ordinarily.
constexpr std::int32_t materialBlendAdditive = 1;

struct SceneLight {
    std::int32_t id;
    Transform transform;
    char name[sceneNameCapacity];
    std::int32_t targetId;
    Transform* target;
    std::int32_t type;  // SceneLightType
    float colour[3];
    float multiplier;
    std::int32_t attenuate;
    float range;
    float hotspot;
    float falloff;
};

struct SceneTexture {
    std::int32_t id;
    char fileName[sceneNameCapacity];
    IDirectDrawSurface7* handle;  // null when the picture failed to load
};

struct Material {
    std::int32_t id;
    std::int32_t textureIds[4];
    SceneTexture* textures[4];  // baseMapSlot, detailMapSlot, reflectionMapSlot; 0 unused
    float ambient[3];
    float diffuse[3];
    float specular[3];
    float selfIllumination;
    std::int32_t twoSided;
    float reflectionAmount;
    float detailAmount;
    float opacity;
    std::int32_t blendMode;  // materialBlendAdditive, else ordinary alpha blending
};

struct Controller {
    std::int32_t targetId;
    std::int32_t keyCount;
    Transform* target;  // null when no node has targetId
    ControllerKey* keys;
};

struct Scene {
    std::int32_t objectCount;
    std::int32_t materialCount;
    std::int32_t textureCount;
    std::int32_t cameraCount;
    std::int32_t frameCount;
    std::int32_t controllerCount;
    std::int32_t lightCount;
    std::int32_t currentCamera;
    float ambient[3];
    Skybox* skybox;
    SceneObject* objects;
    SceneCamera* cameras;
    SceneLight* lights;
    Material* materials;
    SceneTexture* textures;
    Controller* controllers;
};

static_assert(sizeof(Transform) == 28, "a key is copied over a Transform as one block");
static_assert(sizeof(ControllerKey) == sizeof(Transform));
static_assert(sizeof(Vertex) == 32, "the octree reads vertices in this layout");
static_assert(sizeof(Face) == 12);

// Sizes of the file's fixed records, in bytes.
constexpr int sceneHeaderSize = 40;
constexpr int sceneObjectRecordSize = 44;
constexpr int sceneTransformRecordSize = 40;
constexpr int sceneVertexRecordSize = 32;
constexpr int sceneFaceGroupHeaderSize = 8;
constexpr int sceneFaceRecordSize = 12;
constexpr int sceneCameraRecordSize = 52;
constexpr int sceneLightRecordSize = 76;
constexpr int sceneMaterialRecordSize = 92;
constexpr int sceneTextureRecordSize = 36;
constexpr int sceneControllerHeaderSize = 8;
constexpr int sceneKeyRecordSize = 28;

// The vertex buffer and the remap table hold this many entries, so no object
// may have more vertices.
constexpr int maxObjectVertices = 50000;

// Asked once for each texture record, as it is read, for the handle of the
// picture fileName (null when it failed to load).
typedef IDirectDrawSurface7* (*SceneTextureLoader)(const char* fileName, void* user);

// Reads a whole scene file from the stream's current position to its end
// (the stream stays open, left at its end): readSceneModel, then
// sceneFromModel (scene_model.h), which says what is resolved and traced.
// Null when the bytes are not one scene file (a negative count, a length
// that disagrees with the counts) or sceneFromModel refuses them (a face
// index of a drawable object not below its vertexCount, more than
// maxObjectVertices vertices).
Scene* readSceneFile(RamFile* file, SceneTextureLoader loadTexture, void* user);

// Reads one 40-byte transform record, skipping the scale; 1, or 0 when the
// stream ends first.
int readTransform(RamFile* file, Transform* destination);

// First match in array order; objects, then cameras, then lights.
Transform* findNodeTransform(Scene* scene, std::int32_t id);
SceneTexture* findTexture(Scene* scene, std::int32_t id);
Material* findMaterial(Scene* scene, std::int32_t id);

// The key that poses the controller's target at frame: key frame, or the last
// key for a frame past the end (a controller shorter than its scene holds its
// last pose); null for a controller without keys or a negative frame.
const ControllerKey* controllerKey(const Controller& controller, std::int32_t frame);

// Releases a scene from readSceneFile or sceneFromModel with its face groups' index lists.
// Octrees are not released (the loader's freeScene does that) and neither are
// texture handles: the caller owns them.
void freeSceneRecords(Scene* scene);

// The editable scene model: id helpers, and the file's exact byte layout in
// both directions.
#include "scene/scene_model.h"

#include <bit>
#include <cstring>

namespace {

// Starts at first and raises it past ids at or above it, so smaller ids never pull the result
// down: with first 10, ids 3 and 12 give 13, and id 3 alone gives 10. An id of INT32_MAX is passed
// over because adding 1 to it would overflow.
template <typename Records>
std::int32_t nextId(const Records& records, std::int32_t first) {
    std::int32_t next = first;
    for (const auto& r : records)
        if (r.id >= next && r.id < INT32_MAX) next = r.id + 1;
    return next;
}

// Appends values to a byte vector it does not own. The vector must outlive it, and the caller may
// also append to that vector directly, since no position is kept here.
struct Out {
    std::vector<unsigned char>& bytes;

    // Shifts bytes out lowest first, so the result is little-endian whatever the machine's own
    // order: 258 becomes 02 01 00 00. The unsigned copy keeps the shifts plain for negative
    // values; -1 becomes four FF bytes.
    void i32(std::int32_t value) {
        std::uint32_t u = static_cast<std::uint32_t>(value);
        for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<unsigned char>(u >> (8 * k)));
    }
    void f32(float value) {
        std::int32_t bits;
        // Carries the float's bit pattern over rather than converting its value, so 1.0f goes out
        // as 00 00 80 3F.
        std::memcpy(&bits, &value, 4);
        i32(bits);
    }
    void floats(const float* values, int count) {
        for (int k = 0; k < count; ++k) f32(values[k]);
    }
    // A 32-byte field: the text, then NUL bytes; a 32-character name fills it.
    void name(const std::string& text) {
        // The length stops at the first NUL inside the string or at 32, whichever comes first.
        // Text beyond that is dropped, and text[k] is not read past it.
        const std::size_t length = strnlen(text.c_str(), 32);
        for (std::size_t k = 0; k < 32; ++k)
            bytes.push_back(k < length ? static_cast<unsigned char>(text[k]) : 0);
    }
    // The scale sits between position and rotation in the file, although Transform holds only the
    // other two: 12 + 12 + 16 bytes make the 40 of sceneTransformRecordSize. decodeTransformRecord
    // must keep the same order.
    void transform(const Transform& t, const float* scale) {
        floats(t.position, 3);
        floats(scale, 3);
        floats(t.rotation, 4);
    }
};

// Reads fixed records front to back; every read checks what is left first,
// so a count in a damaged file never reaches past its end.
struct In {
    const unsigned char* at;
    std::size_t left;

    // Divides the bytes left instead of multiplying the count, so a huge count cannot overflow:
    // with 100 bytes left and 32-byte records, 3 fit and 4 are refused. A negative count is
    // refused too, which makes the casts to size_t after this check lossless. recordSize must not
    // be 0.
    bool has(std::int64_t records, std::int64_t recordSize) const {
        return records >= 0 && records <= std::int64_t(left) / recordSize;
    }
    // The other readers all come down to this one. A read that does not fit copies nothing and
    // leaves the position where it was; a read that fits moves at and left together, so they keep
    // describing the same remaining range.
    bool take(void* destination, std::size_t size) {
        if (size > left) return false;
        std::memcpy(destination, at, size);
        at += size;
        left -= size;
        return true;
    }
    bool i32(std::int32_t* value) { return take(value, 4); }
    bool f32(float* value) { return take(value, 4); }
    bool floats(float* values, int count) { return take(values, 4 * std::size_t(count)); }
    // A 32-character name fills the field and has no terminator, so the length is bounded by
    // strnlen. Bytes after the first NUL are consumed but not kept in the text.
    bool name(std::string* text) {
        char field[32];
        if (!take(field, 32)) return false;
        text->assign(field, strnlen(field, 32));
        return true;
    }
    bool transform(Transform* t, float* scale) {
        unsigned char record[sceneTransformRecordSize];
        if (!take(record, sizeof record)) return false;
        decodeTransformRecord(record, t, scale);
        return true;
    }
};

bool fitsInt32(std::size_t count) { return count <= std::size_t(INT32_MAX); }

// Must pass before writeSceneModel writes anything: count() narrows sizes without a check, and the
// vectors nested in objects and controllers have counts in the file just as the top-level ones do.
bool countsFit(const SceneModel& m) {
    if (m.frameCount < 0 || !fitsInt32(m.objects.size()) || !fitsInt32(m.cameras.size()) ||
        !fitsInt32(m.lights.size()) || !fitsInt32(m.materials.size()) ||
        !fitsInt32(m.textures.size()) || !fitsInt32(m.controllers.size()))
        return false;
    for (const ModelObject& o : m.objects) {
        if (!fitsInt32(o.vertices.size()) || !fitsInt32(o.faceGroups.size())) return false;
        for (const ModelFaceGroup& g : o.faceGroups)
            if (!fitsInt32(g.faces.size())) return false;
    }
    for (const ModelController& c : m.controllers)
        if (!fitsInt32(c.keys.size())) return false;
    return true;
}

// Exact only for sizes that countsFit has accepted.
std::int32_t count(std::size_t size) { return static_cast<std::int32_t>(size); }

// The record gives the face group count before the vertex count, yet the vertices come first in
// the data that follows. Fails part way with *o half filled, which does no harm because
// readSceneModel discards its whole local model then.
bool readObject(In& in, ModelObject* o) {
    std::int32_t groupCount, vertexCount;
    if (!in.i32(&o->id) || !in.i32(&groupCount) || !in.i32(&vertexCount) || !in.name(&o->name) ||
        !in.transform(&o->transform, o->scale))
        return false;
    // Checked before the resize, so a damaged count cannot ask for far more memory than the file
    // could fill.
    if (!in.has(vertexCount, sceneVertexRecordSize)) return false;
    o->vertices.resize(std::size_t(vertexCount));
    for (Vertex& v : o->vertices) {
        float fileV;
        if (!in.floats(v.position, 3) || !in.f32(&v.u) || !in.f32(&fileV) ||
            !in.floats(v.normal, 3))
            return false;
        // The file's v has the opposite sign to the drawing's: 0.25 in the file is held as -0.25.
        // writeSceneModel negates again, so the two must change together.
        v.v = -fileV;
    }
    // The group header size is only a lower bound, since faces follow each header. The face count
    // is therefore checked again inside the loop.
    if (!in.has(groupCount, sceneFaceGroupHeaderSize)) return false;
    o->faceGroups.resize(std::size_t(groupCount));
    for (ModelFaceGroup& g : o->faceGroups) {
        std::int32_t faceCount;
        if (!in.i32(&faceCount) || !in.i32(&g.materialId)) return false;
        if (!in.has(faceCount, sceneFaceRecordSize)) return false;
        g.faces.resize(std::size_t(faceCount));
        // Faces are taken as one block. An empty group skips the copy, because data() of an empty
        // vector may be null and memcpy is not to be given a null pointer.
        if (faceCount > 0 && !in.take(g.faces.data(), g.faces.size() * sizeof(Face))) return false;
    }
    return true;
}

// The && chain runs left to right, so its order is the field order in the file and it stops at the
// first field that does not fit. The fields up to the name make 20 + 32 = 52 bytes,
// sceneCameraRecordSize, and the transform record follows.
bool readCamera(In& in, ModelCamera* c) {
    return in.i32(&c->id) && in.i32(&c->targetId) && in.f32(&c->fieldOfView) &&
           in.f32(&c->nearDistance) && in.f32(&c->farDistance) && in.name(&c->name) &&
           in.transform(&c->transform, c->scale);
}

// Same scheme as readCamera: eleven 4-byte values and the 32-byte name make the 76 bytes of
// sceneLightRecordSize, then comes the transform.
bool readLight(In& in, ModelLight* l) {
    return in.i32(&l->id) && in.i32(&l->targetId) && in.i32(&l->type) && in.floats(l->colour, 3) &&
           in.f32(&l->multiplier) && in.i32(&l->attenuate) && in.f32(&l->range) &&
           in.f32(&l->hotspot) && in.f32(&l->falloff) && in.name(&l->name) &&
           in.transform(&l->transform, l->scale);
}

// The three unused fields are read in their places because later fields depend on the position:
// detailAmount lies at offset 72, between unused68 and unused76, and opacity at 84 follows
// unused80. Skipping one would shift all that come after it.
bool readMaterial(In& in, ModelMaterial* m) {
    bool ok = in.i32(&m->id);
    for (int k = 0; ok && k < 4; ++k) ok = in.i32(&m->textureIds[k]);
    return ok && in.floats(m->ambient, 3) && in.floats(m->diffuse, 3) &&
           in.floats(m->specular, 3) && in.f32(&m->selfIllumination) && in.i32(&m->twoSided) &&
           in.f32(&m->reflectionAmount) && in.f32(&m->unused68) && in.f32(&m->detailAmount) &&
           in.take(m->unused76, 4) && in.f32(&m->unused80) && in.f32(&m->opacity) &&
           in.i32(&m->blendMode);
}

bool readTexture(In& in, ModelTexture* t) { return in.i32(&t->id) && in.name(&t->fileName); }

// Keys are taken as one block, in frame order as controllerKey indexes them. A controller with no
// keys is valid and returns before the copy, as an empty vector's data() may be null.
bool readController(In& in, ModelController* c) {
    std::int32_t keyCount;
    if (!in.i32(&c->targetId) || !in.i32(&keyCount) || !in.has(keyCount, sceneKeyRecordSize))
        return false;
    c->keys.resize(std::size_t(keyCount));
    return keyCount == 0 || in.take(c->keys.data(), c->keys.size() * sizeof(ControllerKey));
}

// Sizes each section from the counts already read; a count larger than the
// bytes left could hold is refused before anything is allocated for it.
template <typename Record, typename Reader>
bool readSection(In& in, std::int32_t records, int smallestRecord, std::vector<Record>* out,
                 Reader read) {
    // smallestRecord is the full size for fixed records but only the least size for objects and
    // controllers, which carry their own lists. Passing here does not prove that the section is
    // complete; the record reader still checks its own reads.
    if (!in.has(records, smallestRecord)) return false;
    out->resize(std::size_t(records));
    for (Record& r : *out)
        if (!read(in, &r)) return false;
    return true;
}

}  // namespace

// The reader copies numbers with memcpy and so depends on the machine's byte order, while Out
// builds its bytes by shifting and does not.
static_assert(std::endian::native == std::endian::little,
              "records are copied straight from the little-endian file");
// Padding or an added member in Face would make the block copy in readObject take the wrong number
// of bytes per face.
static_assert(sizeof(Face) == sceneFaceRecordSize, "faces are copied straight from the file");
static_assert(sizeof(ControllerKey) == sceneKeyRecordSize,
              "keys are copied straight from the file");

// Copies with memcpy, so record needs no alignment; it must hold 40 bytes. The scale at offset 12
// goes to the caller's array because Transform has no place for it.
void decodeTransformRecord(const unsigned char* record, Transform* transform, float* scale) {
    std::memcpy(transform->position, record, 12);
    std::memcpy(scale, record + 12, 12);
    std::memcpy(transform->rotation, record + 24, 16);
}

// Takes the largest of three separate answers, because a target id is looked up across all three
// kinds of node. With a highest object id of 4, a highest camera id of 9 and no lights, the
// answers are 5, 10 and 1, and the result is 10.
std::int32_t nextNodeId(const SceneModel& m) {
    std::int32_t next = nextId(m.objects, firstNodeId);
    const std::int32_t cameras = nextId(m.cameras, firstNodeId),
                       lights = nextId(m.lights, firstNodeId);
    if (cameras > next) next = cameras;
    if (lights > next) next = lights;
    return next;
}

std::int32_t nextMaterialId(const SceneModel& m) { return nextId(m.materials, firstMaterialId); }

std::int32_t nextTextureId(const SceneModel& m) { return nextId(m.textures, firstTextureId); }

// The id is worked out before the object joins the vector, so its default id of 0 plays no part in
// the search.
ModelObject& addModelObject(SceneModel& m, const std::string& name) {
    ModelObject o;
    o.id = nextNodeId(m);
    o.name = name;
    m.objects.push_back(std::move(o));
    return m.objects.back();
}

ModelCamera& addModelCamera(SceneModel& m, const std::string& name) {
    ModelCamera c;
    c.id = nextNodeId(m);
    c.name = name;
    m.cameras.push_back(std::move(c));
    return m.cameras.back();
}

ModelLight& addModelLight(SceneModel& m, const std::string& name, std::int32_t type) {
    ModelLight l;
    l.id = nextNodeId(m);
    l.name = name;
    l.type = type;
    m.lights.push_back(std::move(l));
    return m.lights.back();
}

// The texture ids stay at -1 until the caller sets them.
ModelMaterial& addModelMaterial(SceneModel& m) {
    ModelMaterial material;
    material.id = nextMaterialId(m);
    m.materials.push_back(material);
    return m.materials.back();
}

ModelTexture& addModelTexture(SceneModel& m, const std::string& fileName) {
    ModelTexture t;
    t.id = nextTextureId(m);
    t.fileName = fileName;
    m.textures.push_back(std::move(t));
    return m.textures.back();
}

// A controller has no id of its own. The targetId is stored without a check that a node has it.
ModelController& addModelController(SceneModel& m, std::int32_t targetId) {
    ModelController c;
    c.targetId = targetId;
    m.controllers.push_back(std::move(c));
    return m.controllers.back();
}

// When ids repeat, an object hides a camera or light with the same id. The pointer leads into a
// vector element, so adding a node of that kind can leave it dangling.
Transform* findModelNode(SceneModel& m, std::int32_t id) {
    for (ModelObject& o : m.objects)
        if (o.id == id) return &o.transform;
    for (ModelCamera& c : m.cameras)
        if (c.id == id) return &c.transform;
    for (ModelLight& l : m.lights)
        if (l.id == id) return &l.transform;
    return nullptr;
}

// Mirrors the layout writeSceneModel produces, in 64 bits so that large lists do not overflow. A
// model with one object of 3 vertices and one group of 1 face takes 40 + 44 + 40 + 96 + 8 + 12 =
// 240 bytes.
std::int64_t sceneModelFileSize(const SceneModel& m) {
    std::int64_t size = sceneHeaderSize;
    for (const ModelObject& o : m.objects) {
        size += sceneObjectRecordSize + sceneTransformRecordSize +
                std::int64_t(sceneVertexRecordSize) * std::int64_t(o.vertices.size());
        for (const ModelFaceGroup& g : o.faceGroups)
            size += sceneFaceGroupHeaderSize +
                    std::int64_t(sceneFaceRecordSize) * std::int64_t(g.faces.size());
    }
    size += std::int64_t(m.cameras.size()) * (sceneCameraRecordSize + sceneTransformRecordSize);
    size += std::int64_t(m.lights.size()) * (sceneLightRecordSize + sceneTransformRecordSize);
    size += std::int64_t(m.materials.size()) * sceneMaterialRecordSize;
    size += std::int64_t(m.textures.size()) * sceneTextureRecordSize;
    for (const ModelController& c : m.controllers)
        size += sceneControllerHeaderSize +
                std::int64_t(sceneKeyRecordSize) * std::int64_t(c.keys.size());
    return size;
}

// An empty result always means refusal, since even an empty model yields the 40-byte header.
std::vector<unsigned char> writeSceneModel(const SceneModel& m) {
    std::vector<unsigned char> bytes;
    if (!countsFit(m)) return bytes;
    // Only saves reallocation while appending; the length of the result comes from the writes
    // below.
    bytes.reserve(static_cast<std::size_t>(sceneModelFileSize(m)));
    Out out{bytes};

    // The header's count order differs from the section order below.
    out.i32(count(m.objects.size()));
    out.i32(count(m.materials.size()));
    out.i32(count(m.textures.size()));
    out.i32(count(m.cameras.size()));
    out.i32(count(m.lights.size()));
    out.i32(m.frameCount);
    out.i32(count(m.controllers.size()));
    // Seven 4-byte counts and this 12-byte triple make up the 40 bytes of sceneHeaderSize.
    out.floats(m.ambient, 3);

    for (const ModelObject& o : m.objects) {
        out.i32(o.id);
        out.i32(count(o.faceGroups.size()));
        out.i32(count(o.vertices.size()));
        out.name(o.name);
        out.transform(o.transform, o.scale);
        for (const Vertex& v : o.vertices) {
            out.floats(v.position, 3);
            out.f32(v.u);
            // Undoes the negation made in readObject, so that a file's v comes back with its own
            // sign.
            out.f32(-v.v);
            out.floats(v.normal, 3);
        }
        for (const ModelFaceGroup& g : o.faceGroups) {
            out.i32(count(g.faces.size()));
            out.i32(g.materialId);
            for (const Face& f : g.faces)
                for (int k = 0; k < 3; ++k) out.i32(f.index[k]);
        }
    }
    for (const ModelCamera& c : m.cameras) {
        out.i32(c.id);
        out.i32(c.targetId);
        out.f32(c.fieldOfView);
        out.f32(c.nearDistance);
        out.f32(c.farDistance);
        out.name(c.name);
        out.transform(c.transform, c.scale);
    }
    for (const ModelLight& l : m.lights) {
        out.i32(l.id);
        out.i32(l.targetId);
        out.i32(l.type);
        out.floats(l.colour, 3);
        out.f32(l.multiplier);
        out.i32(l.attenuate);
        out.f32(l.range);
        out.f32(l.hotspot);
        out.f32(l.falloff);
        out.name(l.name);
        out.transform(l.transform, l.scale);
    }
    for (const ModelMaterial& mat : m.materials) {
        out.i32(mat.id);
        for (int k = 0; k < 4; ++k) out.i32(mat.textureIds[k]);
        out.floats(mat.ambient, 3);
        out.floats(mat.diffuse, 3);
        out.floats(mat.specular, 3);
        out.f32(mat.selfIllumination);
        out.i32(mat.twoSided);
        out.f32(mat.reflectionAmount);
        out.f32(mat.unused68);
        out.f32(mat.detailAmount);
        // These four bytes are kept raw, with no number type assumed, and appended to the same
        // vector that out refers to, so they land between detailAmount and unused80.
        bytes.insert(bytes.end(), mat.unused76, mat.unused76 + 4);
        out.f32(mat.unused80);
        out.f32(mat.opacity);
        out.i32(mat.blendMode);
    }
    for (const ModelTexture& t : m.textures) {
        out.i32(t.id);
        out.name(t.fileName);
    }
    for (const ModelController& c : m.controllers) {
        out.i32(c.targetId);
        out.i32(count(c.keys.size()));
        for (const ControllerKey& k : c.keys) {
            out.floats(k.position, 3);
            out.floats(k.rotation, 4);
        }
    }
    return bytes;
}

// Reads the header counts, then the sections in the order the writer lays them down. Everything
// goes into a local model that is moved into *model only at the end, which is how a failed read
// leaves the caller's model untouched.
int readSceneModel(const unsigned char* bytes, std::size_t size, SceneModel* model) {
    // A null pointer with size 0 gets through here and is then refused by the first header read.
    if (!model || (!bytes && size > 0)) return 0;
    In in{bytes, size};
    std::int32_t objects, materials, textures, cameras, lights, frames, controllers;
    SceneModel m;
    if (!in.i32(&objects) || !in.i32(&materials) || !in.i32(&textures) || !in.i32(&cameras) ||
        !in.i32(&lights) || !in.i32(&frames) || !in.i32(&controllers) || !in.floats(m.ambient, 3))
        return 0;
    if (frames < 0) return 0;
    m.frameCount = frames;
    // 44 + 40 = 84 bytes, an object with no vertices and no face groups. With 1000 bytes left, an
    // object count above 11 is refused at once.
    constexpr int objectBlockMinimum = sceneObjectRecordSize + sceneTransformRecordSize;
    // The || chain fixes the section order and stops at the first failure. No section has a marker
    // or a stored offset, so each begins just where the one before it ended.
    if (!readSection(in, objects, objectBlockMinimum, &m.objects, readObject) ||
        !readSection(in, cameras, sceneCameraRecordSize + sceneTransformRecordSize, &m.cameras,
                     readCamera) ||
        !readSection(in, lights, sceneLightRecordSize + sceneTransformRecordSize, &m.lights,
                     readLight) ||
        !readSection(in, materials, sceneMaterialRecordSize, &m.materials, readMaterial) ||
        !readSection(in, textures, sceneTextureRecordSize, &m.textures, readTexture) ||
        !readSection(in, controllers, sceneControllerHeaderSize, &m.controllers, readController))
        return 0;
    if (in.left != 0) return 0;  // the file ends exactly after the last controller
    *model = std::move(m);
    return 1;
}

// Copies the lists into the model's own vectors, so the result does not depend on the Scene
// afterwards. A Scene holds neither scales nor the unused material fields, so a file written from
// this model carries their defaults, even where the file it was read from held other values.
SceneModel sceneModelOf(const Scene& s) {
    SceneModel m;
    m.frameCount = s.frameCount;
    for (int k = 0; k < 3; ++k) m.ambient[k] = s.ambient[k];
    for (std::int32_t i = 0; i < s.objectCount; ++i) {
        const SceneObject& so = s.objects[i];
        ModelObject o;
        o.id = so.id;
        o.name = so.name;
        o.transform = so.transform;
        // Vertices are copied as they stand, with v already in drawing sign on both sides. The
        // count is tested first so that the array pointer is not used for an object without
        // vertices.
        if (so.vertexCount > 0) o.vertices.assign(so.vertices, so.vertices + so.vertexCount);
        for (std::int32_t g = 0; g < so.faceGroupCount; ++g) {
            const FaceGroup& fg = so.faceGroups[g];
            ModelFaceGroup group;
            // The id is copied rather than taken from the material pointer, so it survives even
            // when no material has it.
            group.materialId = fg.materialId;
            if (fg.faceCount > 0) group.faces.assign(fg.faces, fg.faces + fg.faceCount);
            o.faceGroups.push_back(std::move(group));
        }
        m.objects.push_back(std::move(o));
    }
    for (std::int32_t i = 0; i < s.cameraCount; ++i) {
        const SceneCamera& sc = s.cameras[i];
        ModelCamera c;
        c.id = sc.id;
        c.targetId = sc.targetId;
        c.name = sc.name;
        c.transform = sc.transform;
        c.fieldOfView = sc.fieldOfView;
        c.nearDistance = sc.nearDistance;
        c.farDistance = sc.farDistance;
        m.cameras.push_back(std::move(c));
    }
    for (std::int32_t i = 0; i < s.lightCount; ++i) {
        const SceneLight& sl = s.lights[i];
        ModelLight l;
        l.id = sl.id;
        l.targetId = sl.targetId;
        l.name = sl.name;
        l.transform = sl.transform;
        l.type = sl.type;
        for (int k = 0; k < 3; ++k) l.colour[k] = sl.colour[k];
        l.multiplier = sl.multiplier;
        l.attenuate = sl.attenuate;
        l.range = sl.range;
        l.hotspot = sl.hotspot;
        l.falloff = sl.falloff;
        m.lights.push_back(std::move(l));
    }
    for (std::int32_t i = 0; i < s.materialCount; ++i) {
        const Material& sm = s.materials[i];
        ModelMaterial mat;
        mat.id = sm.id;
        for (int k = 0; k < 4; ++k) mat.textureIds[k] = sm.textureIds[k];
        for (int k = 0; k < 3; ++k) {
            mat.ambient[k] = sm.ambient[k];
            mat.diffuse[k] = sm.diffuse[k];
            mat.specular[k] = sm.specular[k];
        }
        mat.selfIllumination = sm.selfIllumination;
        mat.twoSided = sm.twoSided;
        mat.reflectionAmount = sm.reflectionAmount;
        mat.detailAmount = sm.detailAmount;
        mat.opacity = sm.opacity;
        mat.blendMode = sm.blendMode;
        m.materials.push_back(mat);
    }
    // The picture's handle is left behind; the file name and id are enough to ask for it again.
    for (std::int32_t i = 0; i < s.textureCount; ++i)
        m.textures.push_back({s.textures[i].id, s.textures[i].fileName});
    for (std::int32_t i = 0; i < s.controllerCount; ++i) {
        const Controller& sc = s.controllers[i];
        ModelController c;
        c.targetId = sc.targetId;
        // As with vertices and faces, the keys pointer is used only when there is something to
        // copy.
        if (sc.keyCount > 0) c.keys.assign(sc.keys, sc.keys + sc.keyCount);
        m.controllers.push_back(std::move(c));
    }
    return m;
}

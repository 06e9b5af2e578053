// glTF 2.0 through tinygltf: it gives the file's values as stored (node
// transforms, sampler interpolation and tangents, KHR_lights_punctual,
// a camera's yfov), which the scene file needs exactly.
#include <tiny_gltf.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "gltf_read.h"
#include "source_scene.h"
#include "storage/atomic_file.h"

namespace {

// Keeps the encoded image bytes: pictures are re-encoded (or passed through)
// by the builder, never decoded here. model is the one being loaded: for an
// image in a buffer view the loader hands over the view's bytes without
// checking that the view lies inside its buffer, so they are taken from
// the buffer here, after that check.
bool keepImageBytes(tinygltf::Image* image, const int index, std::string* err, std::string*, int,
                    int, const unsigned char* bytes, int size, void* model) {
    // An image with its own uri has no buffer view (-1) and keeps the bytes and size that the
    // loader passed in.
    if (image->bufferView >= 0) {
        const tinygltf::Model& m = *static_cast<const tinygltf::Model*>(model);
        const tinygltf::BufferView& view = m.bufferViews[size_t(image->bufferView)];
        const std::vector<unsigned char>& data = m.buffers[size_t(view.buffer)].data;
        // The length is compared with what remains after the offset, not added to it, so a huge
        // value from the file cannot wrap round. With 100 bytes of data and an offset of 60, a
        // view of up to 40 bytes passes.
        if (view.byteOffset > data.size() || view.byteLength > data.size() - view.byteOffset) {
            if (err) *err += "image " + std::to_string(index) + " lies outside its buffer\n";
            return false;
        }
        bytes = data.data() + view.byteOffset;
        size = static_cast<int>(view.byteLength);
    }
    // The bytes are copied, so the picture no longer depends on the buffer that they came from.
    image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

// Reads one stored number as a float. Normalized integers are scaled to 0..1 or, when signed, to
// -1..1. Wider types go through memcpy because p may have any alignment.
float componentValue(const unsigned char* p, int componentType, bool normalized) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: return normalized ? *p / 255.0f : *p;
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            float v = static_cast<signed char>(*p);
            // The signed range has one more value below zero than above: -128 / 127 is about
            // -1.008 and is raised to -1.
            return normalized ? std::fmax(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            std::uint16_t u;
            std::memcpy(&u, p, 2);
            return normalized ? u / 65535.0f : u;
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            std::int16_t s;
            std::memcpy(&s, p, 2);
            return normalized ? std::fmax(s / 32767.0f, -1.0f) : s;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            std::uint32_t u;
            std::memcpy(&u, p, 4);
            // A float holds whole numbers exactly only up to 2^24, which is why readIndices does
            // not come this way for 32-bit indices.
            return static_cast<float>(u);
        }
        default: return 0;
    }
}

// More elements than any accessor of a scene the show can hold; an
// accessor without a buffer view (all zeros) is refused above it instead
// of filling memory.
constexpr size_t maxAccessorElements = size_t(1) << 24;

// Where the elements of accessor a (with a buffer view) lie: its first
// element's bytes and the stride between elements. False when the view or
// buffer does not exist or the elements do not all lie inside both; the
// offsets and count are the file's, so every sum is checked before it is
// made.
bool elements(const tinygltf::Model& model, const tinygltf::Accessor& a, size_t elementSize,
              const unsigned char** data, size_t* stride) {
    // Accessors without a view never get past this; callers that accept them fill in the zeros
    // before calling.
    if (a.bufferView < 0 || a.bufferView >= static_cast<int>(model.bufferViews.size()))
        return false;
    const tinygltf::BufferView& view = model.bufferViews[a.bufferView];
    if (view.buffer < 0 || view.buffer >= static_cast<int>(model.buffers.size())) return false;
    const tinygltf::Buffer& buffer = model.buffers[view.buffer];
    *stride = view.byteStride ? view.byteStride : elementSize;
    *data = nullptr;
    // An empty accessor succeeds with a null pointer. That is harmless as long as the caller's
    // loop runs count times; it also keeps count - 1 below from wrapping.
    if (a.count == 0) return true;
    // span: from the view's start to the last element's end.
    if (a.byteOffset > view.byteLength || a.count > maxAccessorElements ||
        a.count - 1 > (SIZE_MAX - elementSize - a.byteOffset) / *stride)
        return false;
    // The last element needs only its own size, not a full stride. Ten elements of 12 bytes at
    // stride 24 and offset 12 span 12 + 24 * 9 + 12 = 240 bytes.
    const size_t span = a.byteOffset + *stride * (a.count - 1) + elementSize;
    const size_t size = buffer.data.size();
    // The span must fit the view, and the view's offset plus the span must fit the buffer; the
    // second test subtracts so that it cannot overflow.
    if (span > view.byteLength || view.byteOffset > size || span > size - view.byteOffset)
        return false;
    *data = buffer.data.data() + view.byteOffset + a.byteOffset;
    return true;
}

// Reads accessor index as `components` values per element; 0 when it does
// not lie inside its buffer or has another shape.
int readFloats(const tinygltf::Model& model, int index, int components, std::vector<float>* out,
               std::string* error) {
    // Cleared first, so a refused accessor leaves no values of an earlier read behind.
    out->clear();
    if (index < 0 || index >= static_cast<int>(model.accessors.size()))
        return *error = "an accessor index is out of range", 0;
    const tinygltf::Accessor& a = model.accessors[index];
    if (tinygltf::GetNumComponentsInType(a.type) != components)
        return *error = "accessor " + std::to_string(index) + " has the wrong type", 0;
    // Sparse accessors are turned away before the test for a missing view, since such an accessor
    // may have no view and still not be all zeros.
    if (a.sparse.isSparse) return *error = "sparse accessors are not supported", 0;
    // This stands before either assign below, so that a count from the file cannot ask for
    // unbounded memory.
    if (a.count > maxAccessorElements)
        return *error = "accessor " + std::to_string(index) + " has too many elements", 0;
    if (a.bufferView < 0) {
        out->assign(a.count * components, 0.0f);  // all zeros by definition
        return 1;
    }
    // Zero or less means a component type that the loader does not know, whose element size could
    // not be worked out.
    const int componentSize = tinygltf::GetComponentSizeInBytes(a.componentType);
    if (componentSize <= 0) return *error = "accessor has an unknown component type", 0;
    const unsigned char* data;
    size_t stride;
    if (!elements(model, a, size_t(componentSize) * components, &data, &stride))
        return *error = "accessor " + std::to_string(index) + " lies outside its buffer", 0;
    // The output is packed whatever the stride in the file: value c of element i lands at i *
    // components + c. For three components, element 2 fills places 6 to 8.
    out->assign(a.count * components, 0.0f);
    for (size_t i = 0; i < a.count; ++i)
        for (int c = 0; c < components; ++c)
            (*out)[i * components + c] = componentValue(
                data + stride * i + size_t(componentSize) * c, a.componentType, a.normalized);
    return 1;
}

// Reads an index accessor as 32-bit numbers. Byte and short indices go through readFloats, while
// 32-bit ones are copied bit for bit.
int readIndices(const tinygltf::Model& model, int index, std::vector<std::uint32_t>* out,
                std::string* error) {
    std::vector<float> values;
    if (index < 0 || index >= static_cast<int>(model.accessors.size()))
        return *error = "an index accessor is out of range", 0;
    const tinygltf::Accessor& a = model.accessors[index];
    // Repeated here because the 32-bit path below does not pass through readFloats, which has the
    // same limit.
    if (a.count > maxAccessorElements)
        return *error = "index accessor " + std::to_string(index) + " has too many elements", 0;
    if (a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
        a.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
        return *error = "indices must be unsigned integers", 0;
    // 32-bit indices above 2^24 would lose bits as floats; read them directly.
    if (a.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT) {
        // Without a buffer view the indices are all zero, as for any other accessor.
        if (a.bufferView < 0) return out->assign(a.count, 0), 1;
        const unsigned char* data;
        size_t stride;
        if (!elements(model, a, 4, &data, &stride))
            return *error = "index accessor lies outside its buffer", 0;
        out->resize(a.count);
        // The file's stride is honoured here too, so the indices need not lie packed.
        for (size_t i = 0; i < a.count; ++i) std::memcpy(&(*out)[i], data + stride * i, 4);
        return 1;
    }
    if (!readFloats(model, index, 1, &values, error)) return 0;
    out->resize(values.size());
    // No value is lost on the way back: the largest short, 65535, is well below 2^24.
    for (size_t i = 0; i < values.size(); ++i) (*out)[i] = static_cast<std::uint32_t>(values[i]);
    return 1;
}

// Triangle lists from the three triangle modes.
int triangles(int mode, const std::vector<std::uint32_t>& in, std::vector<std::uint32_t>* out) {
    out->clear();
    if (mode == TINYGLTF_MODE_TRIANGLES) {
        // Indices left over after the last whole triangle are dropped: 7 indices give 2 triangles
        // from the first 6.
        out->assign(in.begin(), in.begin() + (in.size() / 3) * 3);
    } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        // Every second triangle of a strip has its first two corners swapped, to keep one winding
        // throughout. Indices 0 1 2 3 give (0, 1, 2) and (2, 1, 3). Fewer than three indices give
        // no triangle.
        for (size_t i = 2; i < in.size(); ++i) {
            if (i % 2)
                out->insert(out->end(), {in[i - 1], in[i - 2], in[i]});
            else
                out->insert(out->end(), {in[i - 2], in[i - 1], in[i]});
        }
    } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
        // All triangles of a fan share the first index: 0 1 2 3 gives (0, 1, 2) and (0, 2, 3).
        for (size_t i = 2; i < in.size(); ++i) out->insert(out->end(), {in[0], in[i - 1], in[i]});
    } else {
        // Points and lines come here. The caller turns this 0 into a warning, not an error.
        return 0;
    }
    return 1;
}

// Looks up a number in an extension's data. A value that is not an object, a missing key and a key
// of another type all give the fallback, so callers need no tests of their own.
double number(const tinygltf::Value& v, const char* key, double fallback) {
    if (!v.IsObject() || !v.Has(key)) return fallback;
    const tinygltf::Value& n = v.Get(key);
    return n.IsNumber() ? n.GetNumberAsDouble() : fallback;
}

// One light is added for each of the model's, in the same order, because nodes refer to lights by
// index.
int readLights(const tinygltf::Model& model, SourceScene* scene) {
    for (const tinygltf::Light& l : model.lights) {
        SourceLight light;
        light.name = l.name;
        // Any type other than spot and directional is taken as a point light.
        if (l.type == "spot")
            light.type = lightSpot;
        else if (l.type == "directional")
            light.type = lightDirectional;
        else
            light.type = lightPoint;
        // A colour with fewer than three components leaves the rest at the light's defaults.
        for (int k = 0; k < 3 && k < static_cast<int>(l.color.size()); ++k)
            light.colour[k] = l.color[k];
        light.intensity = l.intensity;
        light.range = l.range;
        light.innerCone = l.spot.innerConeAngle;
        light.outerCone = l.spot.outerConeAngle;
        scene->lights.push_back(light);
    }
    return 1;
}

// A URI's %XX escapes decoded (glTF's uris are URI references).
std::string uriDecode(const std::string& uri) {
    std::string out;
    for (size_t i = 0; i < uri.size(); ++i) {
        // Only a percent sign followed by two hex digits is an escape: my%20map.png becomes my
        // map.png, while 100%.png stays as it is. The casts keep isxdigit defined for bytes above
        // 127.
        if (uri[i] == '%' && i + 2 < uri.size() &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(uri[i + 2]))) {
            out += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
            // Together with the loop's own step this passes the whole escape.
            i += 2;
        } else {
            out += uri[i];
        }
    }
    return out;
}

// The slash is kept, so a file name can be added directly: scenes/a.gltf gives scenes/, and a bare
// name gives an empty string.
std::string folderOfFile(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The 2 x 3 matrix of KHR_texture_transform: translation x rotation x scale.
void textureTransform(const tinygltf::Value& v, SourceMaterial* out, int* texCoord) {
    // These defaults leave the coordinates unchanged, so an extension that gives only some of the
    // values still makes a proper matrix.
    double offset[2] = {0, 0}, scale[2] = {1, 1};
    const double rotation = number(v, "rotation", 0);
    for (int k = 0; k < 2; ++k) {
        if (v.Has("offset") && v.Get("offset").IsArray() && v.Get("offset").ArrayLen() > size_t(k))
            offset[k] = v.Get("offset").Get(k).GetNumberAsDouble();
        if (v.Has("scale") && v.Get("scale").IsArray() && v.Get("scale").ArrayLen() > size_t(k))
            scale[k] = v.Get("scale").Get(k).GetNumberAsDouble();
    }
    if (v.Has("texCoord")) {
        // The extension may name another coordinate set than the texture itself does; without a
        // usable number the current one stays. The range is tested before the cast, because
        // converting a double too large for an int is undefined.
        const double set = number(v, "texCoord", *texCoord);
        *texCoord = set >= 0 && set <= 8 ? static_cast<int>(set) : 8;  // above 1: warned below
    }
    const double c = std::cos(rotation), s = std::sin(rotation);
    // Stored row by row, so u' = m0 u + m1 v + m2 and v' = m3 u + m4 v + m5. A quarter turn
    // without scale or offset takes (1, 0) to (0, -1).
    const double m[6] = {c * scale[0],  s * scale[1], offset[0],
                         -s * scale[0], c * scale[1], offset[1]};
    std::memcpy(out->uvTransform, m, sizeof m);
    out->hasUvTransform = 1;
}

// Reads the pictures first, then the materials that point to them. readMeshes relies on the
// materials for the coordinate set and the transform of each primitive.
int readMaterials(const tinygltf::Model& model, const std::string& path, SourceScene* scene,
                  std::string* error) {
    for (size_t i = 0; i < model.images.size(); ++i) {
        const tinygltf::Image& image = model.images[i];
        SourcePicture p;
        // The image's own name is preferred, then its uri. An embedded data uri would make a
        // useless name, so it is replaced by a number.
        p.name = !image.name.empty() ? image.name : image.uri;
        if (p.name.empty() || p.name.rfind("data:", 0) == 0)
            p.name = "picture" + std::to_string(scene->pictures.size());
        // For embedded images these are the encoded bytes that keepImageBytes stored.
        p.bytes = image.image;
        // A file beside the .gltf is found beside it, wherever the build runs.
        if (image.bufferView < 0 && !image.uri.empty() && image.uri.rfind("data:", 0) != 0) {
            const std::string file = folderOfFile(path) + uriDecode(image.uri);
            // A missing or empty picture file stops the whole read, and the message names the
            // picture, the glTF file and the folder searched.
            if (!read_whole_file(file.c_str(), &p.bytes) || p.bytes.empty())
                return *error = uriDecode(image.uri) + ", named by " + baseName(path) + " (image " +
                                std::to_string(i) + "), not found" +
                                (folderOfFile(path).empty() ? "" : " in " + folderOfFile(path)),
                       0;
        }
        // Every image adds one picture, in order, which lets materials use image indices for
        // pictures.
        scene->pictures.push_back(std::move(p));
    }
    for (const tinygltf::Material& m : model.materials) {
        SourceMaterial out;
        out.name = m.name;
        const std::string label = "material \"" + m.name + "\"";
        const auto& pbr = m.pbrMetallicRoughness;
        // glTF's factors are linear, its pictures sRGB: the factors are
        // converted so that a factor and a picture of one colour look alike.
        for (int k = 0; k < 3 && k < static_cast<int>(pbr.baseColorFactor.size()); ++k)
            out.baseColour[k] = linearToDisplay(pbr.baseColorFactor[k]);
        // Alpha is a coverage and not a colour, so it is taken over without the conversion.
        if (pbr.baseColorFactor.size() == 4)
            out.baseColour[3] = static_cast<float>(pbr.baseColorFactor[3]);
        if (pbr.baseColorTexture.index >= 0 &&
            pbr.baseColorTexture.index < static_cast<int>(model.textures.size())) {
            // A material names a texture and the texture names its image; the image's index is
            // what is kept.
            out.basePicture = model.textures[pbr.baseColorTexture.index].source;
            out.baseTexCoord = pbr.baseColorTexture.texCoord;
            auto t = pbr.baseColorTexture.extensions.find("KHR_texture_transform");
            if (t != pbr.baseColorTexture.extensions.end())
                textureTransform(t->second, &out, &out.baseTexCoord);
            // Tested after the transform has been read, since that may have changed the set.
            // readMeshes only tells set 1 from set 0, so higher ones fall back to 0 with a
            // warning.
            if (out.baseTexCoord > 1) {
                scene->warnings.push_back(label + ": its picture uses TEXCOORD_" +
                                          std::to_string(out.baseTexCoord) +
                                          "; TEXCOORD_0 is used instead");
                out.baseTexCoord = 0;
            }
        }
        // The strength multiplies the linear factor before the conversion to display values;
        // applied afterwards it would give another colour.
        double strength = 1;
        auto ext = m.extensions.find("KHR_materials_emissive_strength");
        if (ext != m.extensions.end()) strength = number(ext->second, "emissiveStrength", 1);
        for (int k = 0; k < 3 && k < static_cast<int>(m.emissiveFactor.size()); ++k)
            out.emissive[k] = linearToDisplay(m.emissiveFactor[k] * strength);
        if (m.emissiveTexture.index >= 0)
            scene->warnings.push_back(label +
                                      ": its emissive picture is not used; the emissive colour "
                                      "is shown flat");
        out.doubleSided = m.doubleSided ? 1 : 0;
        // Any other mode keeps the alpha setting that a new SourceMaterial starts with.
        if (m.alphaMode == "BLEND")
            out.alpha = alphaBlend;
        else if (m.alphaMode == "MASK")
            out.alpha = alphaMask;
        // Added for every material without exception, so that a primitive's material index stays
        // valid for this list.
        scene->materials.push_back(out);
    }
    return 1;
}

int readSkins(const tinygltf::Model& model, SourceScene* scene, std::string* error) {
    for (const tinygltf::Skin& s : model.skins) {
        SourceSkin skin;
        skin.joints = s.joints;  // glTF node indices until the node tree is read
        std::vector<float> m;
        if (s.inverseBindMatrices >= 0) {
            if (!readFloats(model, s.inverseBindMatrices, 16, &m, error)) return 0;
            // Each joint needs one matrix of 16 values, so a skin of 3 joints must come with
            // exactly 48.
            if (m.size() != s.joints.size() * 16)
                return *error =
                           "skin " + s.name + ": its inverse bind matrices do not match its joints",
                       0;
        } else {
            // glTF lets a skin leave its matrices out; each joint then gets the identity.
            for (size_t j = 0; j < s.joints.size(); ++j)
                m.insert(m.end(), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
        }
        skin.inverseBind.assign(m.begin(), m.end());
        scene->skins.push_back(std::move(skin));
    }
    return 1;
}

// Needs the materials to be read already. Each primitive becomes a triangle list that points into
// one of its mesh's vertex sets, and a set is shared between primitives where possible.
int readMeshes(const tinygltf::Model& model, SourceScene* scene, std::string* error) {
    for (const tinygltf::Mesh& m : model.meshes) {
        SourceMesh mesh;
        mesh.name = m.name;
        // Primitives naming the same attribute accessors share their vertices.
        std::vector<std::vector<int>> setKeys;
        bool warnedColours = false;
        for (const tinygltf::Primitive& p : m.primitives) {
            // Gives the accessor's index, or -1 when the primitive lacks the attribute. The -1
            // also serves as that attribute's value in the key below.
            auto attribute = [&](const char* name) {
                auto it = p.attributes.find(name);
                return it == p.attributes.end() ? -1 : it->second;
            };
            const int position = attribute("POSITION");
            if (position < 0) {
                scene->warnings.push_back("mesh " + m.name +
                                          ": a primitive without positions is left out");
                continue;
            }
            int texCoord = 0;
            // Stays null for a primitive with no material or with an index out of range; it then
            // uses TEXCOORD_0 untransformed.
            const SourceMaterial* material = nullptr;
            if (p.material >= 0 && p.material < static_cast<int>(scene->materials.size()))
                material = &scene->materials[p.material];
            if (material) texCoord = material->baseTexCoord;
            const int uv = attribute(texCoord == 1 ? "TEXCOORD_1" : "TEXCOORD_0");
            if (attribute("COLOR_0") >= 0 && !warnedColours) {
                // Said once for each mesh, however many of its primitives have colours.
                warnedColours = true;
                scene->warnings.push_back(
                    "mesh " + m.name +
                    ": its vertex colours (COLOR_0) are not shown (the show's vertices have no "
                    "colour); bake them into a picture for the material");
            }
            // Uvs a transform changes are that material's own.
            const int transformedFor = material && material->hasUvTransform ? p.material : -1;
            // Two primitives with equal keys share one vertex set. Two plain materials over the
            // same accessors therefore share, while a material with a uv transform gets a set of
            // its own, because its coordinates are changed in place.
            const std::vector<int> key = {
                position,       attribute("NORMAL"),   uv,
                transformedFor, attribute("JOINTS_0"), attribute("WEIGHTS_0")};
            int set = -1;
            // Entry k of setKeys describes vertexSets[k]; the two lists must always grow together.
            for (size_t k = 0; k < setKeys.size(); ++k)
                if (setKeys[k] == key) set = static_cast<int>(k);
            if (set < 0) {
                SourceVertexSet vs;
                if (!readFloats(model, position, 3, &vs.positions, error)) return 0;
                // An attribute that the file lacks leaves its vector empty, which is how a set
                // without normals or coordinates is told apart.
                if (key[1] >= 0 && !readFloats(model, key[1], 3, &vs.normals, error)) return 0;
                if (uv >= 0 && !readFloats(model, uv, 2, &vs.uvs, error)) return 0;
                // Every attribute has one value per vertex; one that does not
                // is left out, as if the file had none.
                const size_t count = vs.positions.size() / 3;
                if (!vs.normals.empty() && vs.normals.size() != count * 3) {
                    scene->warnings.push_back("mesh " + m.name +
                                              ": normals not one per vertex are left out");
                    vs.normals.clear();
                }
                if (!vs.uvs.empty() && vs.uvs.size() != count * 2) {
                    scene->warnings.push_back(
                        "mesh " + m.name + ": texture coordinates not one per vertex are left out");
                    vs.uvs.clear();
                }
                // Done once, when the set is first made. Primitives that share it later find the
                // coordinates already transformed.
                if (transformedFor >= 0)
                    for (size_t i = 0; i + 1 < vs.uvs.size(); i += 2) {
                        const double* t = material->uvTransform;
                        // Both old values are taken before either is written, since each result
                        // depends on both.
                        const double u = vs.uvs[i], v = vs.uvs[i + 1];
                        vs.uvs[i] = static_cast<float>(t[0] * u + t[1] * v + t[2]);
                        vs.uvs[i + 1] = static_cast<float>(t[3] * u + t[4] * v + t[5]);
                    }
                // Joints are of use only with their weights, so a primitive with just one of the
                // two is read as unskinned.
                if (key[4] >= 0 && key[5] >= 0) {
                    if (!readFloats(model, key[4], 4, &vs.joints, error) ||
                        !readFloats(model, key[5], 4, &vs.weights, error))
                        return 0;
                    // Four joints and four weights belong to each vertex: 100 vertices need 400 of
                    // each. Unlike normals, a mismatch here is an error and not a warning.
                    const size_t n = vs.positions.size() / 3 * 4;
                    if (vs.joints.size() != n || vs.weights.size() != n)
                        return *error = "mesh " + m.name +
                                        ": its joints or weights do not match its vertices",
                               0;
                }
                set = static_cast<int>(mesh.vertexSets.size());
                mesh.vertexSets.push_back(std::move(vs));
                setKeys.push_back(key);
            }
            // Taken from the set itself, so it holds for a shared set as well as for a new one.
            const size_t vertexCount = mesh.vertexSets[set].positions.size() / 3;
            std::vector<std::uint32_t> indices;
            if (p.indices >= 0) {
                if (!readIndices(model, p.indices, &indices, error)) return 0;
            } else {
                // A primitive without indices uses its vertices in order, which is the same as the
                // indices 0, 1, 2 and so on.
                for (size_t i = 0; i < vertexCount; ++i)
                    indices.push_back(static_cast<std::uint32_t>(i));
            }
            SourcePrimitive prim;
            prim.vertexSet = set;
            prim.material = p.material;
            if (!triangles(p.mode, indices, &prim.indices)) {
                scene->warnings.push_back("mesh " + m.name + ": points and lines are left out");
                continue;
            }
            // Tested after the conversion, on the indices that are kept, so every index in a
            // stored primitive lies within its vertex set.
            for (std::uint32_t i : prim.indices)
                if (i >= vertexCount)
                    return *error = "mesh " + m.name + ": an index points past its vertices", 0;
            mesh.primitives.push_back(std::move(prim));
        }
        // A mesh is kept even when all its primitives were left out; skipping it would shift the
        // mesh indices that nodes use.
        scene->meshes.push_back(std::move(mesh));
    }
    return 1;
}

// Adds a node and then its children, depth first, so a parent always stands before its children in
// scene->nodes. nodeOf records where each glTF node went, for the skins and animations that are
// resolved later.
void readNodeTree(const tinygltf::Model& model, int index, int parent, SourceScene* scene,
                  std::vector<int>* nodeOf, int depth) {
    // A node that already has a place is not entered again, which ends a cycle and ignores a
    // second parent. The depth limit bounds the recursion for a very long chain.
    if (index < 0 || index >= static_cast<int>(model.nodes.size()) || (*nodeOf)[index] >= 0 ||
        depth > 1000)
        return;
    const tinygltf::Node& n = model.nodes[index];
    SourceNode node;
    node.name = n.name.empty() ? "node" + std::to_string(index) : n.name;
    node.parent = parent;
    // Taken unchecked here; sceneFromModel clears an index past the last mesh once the tree is
    // complete.
    node.mesh = n.mesh;
    node.skin = n.skin >= 0 && n.skin < static_cast<int>(scene->skins.size()) ? n.skin : -1;
    node.camera =
        n.camera >= 0 && n.camera < static_cast<int>(scene->cameras.size()) ? n.camera : -1;
    auto light = n.extensions.find("KHR_lights_punctual");
    if (light != n.extensions.end()) {
        // Without a usable light number the fallback of -1 fails the range test, and the node
        // keeps its default.
        int l = static_cast<int>(number(light->second, "light", -1));
        if (l >= 0 && l < static_cast<int>(scene->lights.size())) node.light = l;
    }
    if (n.matrix.size() == 16) {
        // Column-major; split into translation, scale (column lengths) and the
        // rotation of the normalised columns.
        const std::vector<double>& m = n.matrix;
        double c[3][3];
        for (int col = 0; col < 3; ++col) {
            // Column col starts at m[col * 4]. A column of (0, 3, 0) gives a scale of 3 and the
            // direction (0, 1, 0).
            double len = std::sqrt(m[col * 4] * m[col * 4] + m[col * 4 + 1] * m[col * 4 + 1] +
                                   m[col * 4 + 2] * m[col * 4 + 2]);
            node.rest.s[col] = len;
            // A column of length zero gives a zero direction, where dividing by its length would
            // give no number.
            for (int row = 0; row < 3; ++row) c[col][row] = len > 0 ? m[col * 4 + row] / len : 0;
        }
        // The fourth column, at places 12 to 14, is the translation.
        for (int k = 0; k < 3; ++k) node.rest.t[k] = m[12 + k];
        quatFromColumns(c, node.rest.r);
    } else {
        // Parts that the file leaves out keep the defaults of the rest pose.
        for (int k = 0; k < 3 && k < static_cast<int>(n.translation.size()); ++k)
            node.rest.t[k] = n.translation[k];
        for (int k = 0; k < 4 && k < static_cast<int>(n.rotation.size()); ++k)
            node.rest.r[k] = n.rotation[k];
        for (int k = 0; k < 3 && k < static_cast<int>(n.scale.size()); ++k)
            node.rest.s[k] = n.scale[k];
    }
    // The place is recorded before the children are visited, so that a child leading back here is
    // stopped by the test at the top.
    const int self = static_cast<int>(scene->nodes.size());
    (*nodeOf)[index] = self;
    scene->nodes.push_back(node);
    for (int child : n.children) readNodeTree(model, child, self, scene, nodeOf, depth + 1);
}

int readAnimations(const tinygltf::Model& model, const std::vector<int>& nodeOf, SourceScene* scene,
                   std::string* error) {
    // Every animation plays at once from time 0: a tool that writes one
    // animation per object (Blender's actions) means them together.
    for (const tinygltf::Animation& a : model.animations) {
        // A channel whose target was not placed in the scene, or whose sampler does not exist, is
        // passed over without a warning.
        for (const tinygltf::AnimationChannel& c : a.channels) {
            if (c.target_node < 0 || c.target_node >= static_cast<int>(nodeOf.size()) ||
                nodeOf[c.target_node] < 0 || c.sampler < 0 ||
                c.sampler >= static_cast<int>(a.samplers.size()))
                continue;
            SourceChannel channel;
            channel.node = nodeOf[c.target_node];
            int components = 3;
            if (c.target_path == "translation") {
                channel.path = pathTranslation;
            } else if (c.target_path == "rotation") {
                channel.path = pathRotation;
                components = 4;
            } else if (c.target_path == "scale") {
                channel.path = pathScale;
            } else {
                // Only the three node paths above can be played; the warning names the one left
                // out.
                scene->warnings.push_back("animation " + a.name + ": " + c.target_path +
                                          " channels are left out (the show has no morph targets)");
                continue;
            }
            const tinygltf::AnimationSampler& s = a.samplers[c.sampler];
            // An interpolation other than these two keeps the channel's default.
            if (s.interpolation == "STEP")
                channel.interpolation = interpolationStep;
            else if (s.interpolation == "CUBICSPLINE")
                channel.interpolation = interpolationCubic;
            if (!readFloats(model, s.input, 1, &channel.times, error)) return 0;
            if (!readFloats(model, s.output, components, &channel.values, error)) return 0;
            // A cubic key stores three entries: the tangent in, the value and the tangent out. Ten
            // cubic rotation keys therefore need 10 * 4 * 3 = 120 numbers.
            const size_t perKey = channel.interpolation == interpolationCubic ? 3 : 1;
            if (channel.times.empty() ||
                channel.values.size() != channel.times.size() * components * perKey)
                return *error =
                           "animation " + a.name + ": a sampler's input and output do not match",
                       0;
            for (size_t k = 1; k < channel.times.size(); ++k)
                if (!(channel.times[k] > channel.times[k - 1]))
                    return *error = "animation " + a.name + ": key times must increase", 0;
            scene->channels.push_back(std::move(channel));
        }
    }
    return 1;
}

// The files a glTF names, served from memory: any other name does not exist.
bool memoryFileExists(const std::string& uri, void* files) {
    // files is the vector that readGltfBytes hands to the loader. The uri must match exactly.
    for (const GltfFile& f : *static_cast<const std::vector<GltfFile>*>(files))
        if (f.uri == uri) return true;
    return false;
}

// Names are left as they are, since they are keys into the list and not paths on a disk.
std::string memoryExpandPath(const std::string& uri, void*) { return uri; }

bool memoryReadFile(std::vector<unsigned char>* out, std::string* err, const std::string& uri,
                    void* files) {
    for (const GltfFile& f : *static_cast<const std::vector<GltfFile>*>(files))
        if (f.uri == uri) return *out = f.bytes, true;
    if (err) *err += "file " + uri + " is not there\n";
    return false;
}

// The loader's set of callbacks includes writing; this one refuses it.
bool memoryWriteFile(std::string* err, const std::string&, const std::vector<unsigned char>&,
                     void*) {
    if (err) *err += "nothing is written while reading\n";
    return false;
}

// Takes the loader's text by value so that it can be trimmed, gives a general message when there
// was none, and returns 0 for the caller to pass on.
int loadFailed(std::string err, std::string* error) {
    while (!err.empty() && (err.back() == '\n' || err.back() == ' ')) err.pop_back();
    return *error = err.empty() ? "not a glTF 2.0 file" : err, 0;
}

// Turns the loaded model into the scene for both readers. The order matters: meshes need the
// materials, nodes check against cameras, lights and skins, and animations need the places that
// the tree gave the nodes.
int sceneFromModel(const tinygltf::Model& model, const std::string& path, SourceScene* scene,
                   std::string* error) {
    scene->fileName = path;
    for (const tinygltf::Camera& c : model.cameras) {
        SourceCamera camera;
        camera.name = c.name;
        if (c.type == "perspective") {
            camera.yfov = c.perspective.yfov;
            camera.znear = c.perspective.znear;
            camera.zfar = c.perspective.zfar;
        } else {
            // The angle of view keeps the camera's default, since an orthographic camera has none
            // to give.
            scene->warnings.push_back("camera " + c.name +
                                      " is orthographic; it is shown in perspective");
            camera.znear = c.orthographic.znear;
            camera.zfar = c.orthographic.zfar;
        }
        scene->cameras.push_back(camera);
    }
    readLights(model, scene);
    if (!readMaterials(model, path, scene, error) || !readSkins(model, scene, error) ||
        !readMeshes(model, scene, error))
        return 0;
    // -1 marks a node that has no place in the scene yet.
    std::vector<int> nodeOf(model.nodes.size(), -1);
    // A file that names no default scene shows its first one. A file without scenes, or with a
    // default past the last, takes the other branch and starts from every node that is nobody's
    // child.
    int sceneIndex = model.defaultScene >= 0 ? model.defaultScene : 0;
    if (sceneIndex < static_cast<int>(model.scenes.size())) {
        for (int root : model.scenes[sceneIndex].nodes)
            readNodeTree(model, root, -1, scene, &nodeOf, 0);
    } else {
        // Children marked in one pass: asking every node about every other
        // one takes minutes on a file of many nodes.
        std::vector<char> isChild(model.nodes.size(), 0);
        for (const tinygltf::Node& n : model.nodes)
            for (int c : n.children)
                if (c >= 0 && c < static_cast<int>(isChild.size())) isChild[c] = 1;
        for (size_t i = 0; i < model.nodes.size(); ++i)
            if (!isChild[i]) readNodeTree(model, static_cast<int>(i), -1, scene, &nodeOf, 0);
    }
    for (SourceNode& n : scene->nodes)
        if (n.mesh >= static_cast<int>(scene->meshes.size())) n.mesh = -1;
    // Until now the joints were glTF node indices. They become places in scene->nodes, with -1 for
    // a joint outside the scene shown. This must run only once, after the whole tree has been
    // read.
    for (SourceSkin& skin : scene->skins)
        for (int& j : skin.joints)
            j = j >= 0 && j < static_cast<int>(nodeOf.size()) ? nodeOf[j] : -1;
    return readAnimations(model, nodeOf, scene, error);
}

}  // namespace

int readGltfScene(const std::string& path, SourceScene* scene, std::string* error) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    // The model goes along as the callback's user data, because keepImageBytes looks up buffer
    // views in it.
    loader.SetImageLoader(keepImageBytes, &model);
    std::string err, warn;
    // Only the endings .glb and .GLB select the binary reader; any other name is read as JSON
    // text.
    const bool binary = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".glb") == 0 ||
                                             path.compare(path.size() - 4, 4, ".GLB") == 0);
    bool ok = binary ? loader.LoadBinaryFromFile(&model, &err, &warn, path)
                     : loader.LoadASCIIFromFile(&model, &err, &warn, path);
    if (!ok) return loadFailed(err, error);
    return sceneFromModel(model, path, scene, error);
}

// The same reading from memory: files holds what the glTF names, and name stands where a path
// would, in messages and when looking for pictures beside it.
int readGltfBytes(const std::vector<unsigned char>& bytes, int binary, const std::string& name,
                  const std::vector<GltfFile>& files, SourceScene* scene, std::string* error) {
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    loader.SetImageLoader(keepImageBytes, &model);
    // The callbacks take a plain void pointer, hence the cast; the ones that use the list only
    // read it. It must outlive the load, not the scene, since bytes are copied out.
    loader.SetFsCallbacks({memoryFileExists, memoryExpandPath, memoryReadFile, memoryWriteFile,
                           const_cast<std::vector<GltfFile>*>(&files)});
    std::string err, warn;
    static const unsigned char none = 0;
    // An empty vector may have a null data pointer, so the loader gets the address of one byte and
    // a size of 0, and can report the failure itself.
    const unsigned char* data = bytes.empty() ? &none : bytes.data();
    const bool ok = binary ? loader.LoadBinaryFromMemory(&model, &err, &warn, data,
                                                         static_cast<unsigned>(bytes.size()), "")
                           : loader.LoadASCIIFromString(&model, &err, &warn,
                                                        reinterpret_cast<const char*>(data),
                                                        static_cast<unsigned>(bytes.size()), "");
    if (!ok) return loadFailed(err, error);
    return sceneFromModel(model, name, scene, error);
}

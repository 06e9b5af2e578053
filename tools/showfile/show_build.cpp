/*
 * Turns a show plan into the member list of an archive: scene files, the pictures they use, six
 * sky faces, a logo and a music module. buildShowMembers reads one source scene at a time and
 * hands it to assembleSceneModel, which edits private copies of scene and plan, bakes transforms
 * frame by frame and fills a SceneModel through SceneAssembly. Pictures travel back through a
 * PictureAdder callback into one PictureStore that outlives the scene loop, so scenes can share
 * members. The fixed member names must be reserved in that store before the first picture is
 * added. Failures return 0 or false with a message in error, while departures from the source that
 * the build can live with go to the warnings.
 */
#include "show_build.h"

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "axes.h"
#include "storage/archive.h"
#include "storage/atomic_file.h"
#include "pictures.h"
#include "s3m_writer.h"
#include "sky_faces.h"
#include "scene/scene_model.h"

// Folds its own copy in place, so the caller's string keeps its spelling. PictureStore uses the
// result as a map key, which makes names that differ only in case count as one.
std::string registryName(std::string name) {
    fold_name(name.data());
    return name;
}

// A face number outside the table gives an empty name, not a read past the end.
std::string skyMember(int face) {
    return face >= 0 && face < skyFaceCount ? skyFaceNames[face] : "";
}

namespace {

// Counted in bytes, not characters: checkName refuses longer node names and does not cut them.
constexpr int sceneNameLimit = 32;
// The sky's faces in the show file's order, in Blender's axes.
const char* const skyFaceLabels[6] = {"-X", "+Y", "+X", "-Y", "down", "up"};
// The camera distances are a last resort: a value in the plan comes first, then a positive value
// of the source camera, then these.
constexpr float defaultFarDistance = 1000;
constexpr float defaultNearDistance = 0.1f;
constexpr float defaultAmbient = 0.1f;
// Stands in for both the detail and the reflection amount when the plan names such a picture but
// gives no amount.
constexpr float defaultMapAmount = 0.5f;
// Written as the range of a light that has none of its own, whether or not the light attenuates.
constexpr float defaultAttenuatedRange = 200;
// The length of a scene for which the plan gives no frame count and the source holds no animation.
constexpr int defaultSceneSeconds = 10;
// Above this a light turns everything it reaches white.
constexpr float brightLightMultiplier = 4;

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

// The scale of trs is dropped here because the scene format has no place for it. Meshes get theirs
// multiplied into the vertices by meshObject, so a caller that wants a scaled mesh must do both.
Transform sceneTransform(const SourceTrs& trs) {
    Transform t;
    exchangeYz(trs.t, t.position);
    exchangeYzRotation(trs.r, t.rotation);
    return t;
}

// Area-weighted vertex normals for a vertex set that has none.
std::vector<float> smoothNormals(const SourceMesh& mesh, int set) {
    const SourceVertexSet& vs = mesh.vertexSets[set];
    // Summed in double and rounded to float once at the end, so that vertices shared by many small
    // triangles lose little.
    std::vector<double> sum(vs.positions.size(), 0.0);
    for (const SourcePrimitive& p : mesh.primitives) {
        // Several primitives can index one vertex set. Those of the same set add to the same sums,
        // which keeps shading smooth across the border between two materials.
        if (p.vertexSet != set) continue;
        for (size_t f = 0; f + 2 < p.indices.size(); f += 3) {
            const float* a = &vs.positions[p.indices[f] * 3];
            const float* b = &vs.positions[p.indices[f + 1] * 3];
            const float* c = &vs.positions[p.indices[f + 2] * 3];
            const double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
            // The cross product is left unnormalised on purpose: its length is twice the
            // triangle's area, and that is the weighting. A right triangle with legs of 1 adds a
            // vector of length 1, one with legs of 2 adds length 4.
            const double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                 e1[0] * e2[1] - e1[1] * e2[0]};
            for (int k = 0; k < 3; ++k)
                for (int v = 0; v < 3; ++v) sum[p.indices[f + k] * 3 + v] += n[v];
        }
    }
    std::vector<float> out(sum.size());
    for (size_t i = 0; i + 2 < sum.size(); i += 3) {
        const double len =
            std::sqrt(sum[i] * sum[i] + sum[i + 1] * sum[i + 1] + sum[i + 2] * sum[i + 2]);
        // A vertex that no triangle uses, or whose triangles cancel out, has a zero sum. It gets a
        // zero normal, because dividing by its length would give NaN.
        for (int k = 0; k < 3; ++k)
            out[i + k] = len > 0 ? static_cast<float>(sum[i + k] / len) : 0.0f;
    }
    return out;
}

// The face that holds the group's lowest index goes first, turned so that
// the index leads: the drawing code counts the group's vertices from it.
void keepFirstIndexLowest(std::vector<Face>& faces) {
    if (faces.empty()) return;
    size_t best = 0;
    int corner = 0;
    // The comparison is strict, so of several corners with the same lowest index the first one
    // found is kept.
    for (size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < 3; ++k)
            if (faces[f].index[k] < faces[best].index[corner]) best = f, corner = k;
    if (best == 0 && corner == 0) return;
    const Face lowest = faces[best];
    faces[best] = faces[0];
    // Rotating the corners keeps their cyclic order and so the winding; swapping two would turn
    // the face over. With faces (5,6,7) and (8,3,4) the lowest index is 3 at corner 1 of the
    // second face: the list becomes (3,4,8), (5,6,7).
    for (int k = 0; k < 3; ++k) faces[0].index[k] = lowest.index[(corner + k) % 3];
}

// The working state for one scene. plan, src and addPicture are references, so they must outlive
// this object and the source must not be changed while it is in use. model grows as objects and
// materials are added; after a failure it is partly filled and is to be dropped.
struct SceneAssembly {
    const ScenePlan& plan;
    const SourceScene& src;
    const PictureAdder& addPicture;
    std::vector<std::string>* warnings;
    std::string* error;
    std::string where;

    SceneModel model{};
    std::vector<int>
        materialOfSource{};  // index + 1 into model.materials per source material; [0]: default

    // Returns false so that bool methods can write "return fail(...)". The int functions below use
    // "return a.fail(...), 0", where the comma operator discards the false and returns 0.
    bool fail(const std::string& message) {
        *error = where + ": " + message;
        return false;
    }

    // The first plan entry with that name wins; null means that the material takes its values from
    // the source.
    const MaterialPlan* materialPlan(const std::string& name) const {
        for (const MaterialPlan& m : plan.materials)
            if (m.name == name) return &m;
        return nullptr;
    }

    // Materials that show the same member share one texture entry: the model is searched first and
    // a new entry is made only when the name is not there.
    int textureId(const std::string& member) {
        // Member names hold at most 32 characters (PictureStore::memberName).
        for (const ModelTexture& t : model.textures)
            if (t.fileName == member) return t.id;
        return addModelTexture(model, member).id;
    }

    // The adder reports failure by an empty member name and puts the reason in why; id is then
    // left as it was.
    bool pictureSlot(const std::string& what, const std::string& name,
                     const std::vector<unsigned char>& bytes, int* id) {
        std::string why;
        const std::string member = addPicture(name, bytes, &why);
        if (member.empty()) return fail(what + ": " + why);
        *id = textureId(member);
        return true;
    }

    bool fileSlot(const std::string& what, const std::string& path, int* id) {
        std::vector<unsigned char> bytes;
        if (!read_whole_file(path.c_str(), &bytes))
            return fail(what + ": picture " + path + " cannot be read");
        return pictureSlot(what, path, bytes, id);
    }

    // A coloured emission: a picture of the glow (over the base picture, as
    // if fully lit, when there is one) and full self-illumination, which
    // makes the lit colour white so that the picture shows as it is.
    bool glowPicture(const std::string& label, const SourceMaterial& sm, const MaterialPlan* ms,
                     const SourcePicture* sourceBase, ModelMaterial* m) {
        // Runs after the base slot has been filled, because it replaces texture slot 1 with the
        // combined picture. It also overwrites the self-illumination that material() took from the
        // brightest channel.
        Bitmap picture;
        std::vector<unsigned char> baseBytes;
        std::string baseName, why;
        // At most one of the two sources applies: material() passes a null sourceBase whenever the
        // plan sets a base of its own. With neither, the glow is a plain 128 by 128 picture of the
        // emission colour.
        if (sourceBase) {
            baseBytes = sourceBase->bytes, baseName = sourceBase->name;
        } else if (ms && ms->base && !ms->base->empty()) {
            baseName = *ms->base;
            if (!read_whole_file(ms->base->c_str(), &baseBytes))
                return fail(label + ": picture " + *ms->base + " cannot be read");
        }
        if (!baseBytes.empty()) {
            if (!decodePictureFile(baseBytes, &picture, &why))
                return fail(label + ": picture " + baseName + ": " + why);
        } else {
            picture = makeBitmap(128, 128);
        }
        // The bytes run R, G, B, so i % 3 picks the matching emission channel. A base value of 100
        // with emission 0.5 gives 100 + 128 = 228; 200 with emission 1 would be 455 and is held at
        // 255, where a bare cast to a byte would wrap around.
        for (size_t i = 0; i < picture.rgb.size(); ++i)
            picture.rgb[i] = static_cast<unsigned char>(std::min(
                255L,
                (baseBytes.empty() ? 0L : picture.rgb[i]) + std::lround(sm.emissive[i % 3] * 255)));
        // The name has no picture extension of its own; PictureStore adds .jpg and, if another
        // picture already has the name, a number.
        const std::string name = "glow-" + (sm.name.empty() ? std::string("material") : sm.name);
        if (!pictureSlot(label, name, encodeJpeg(picture, builtJpegQuality), &m->textureIds[1]))
            return false;
        m->selfIllumination = 1;
        char colour[64];
        std::snprintf(colour, sizeof colour, "(%.3f, %.3f, %.3f)", sm.emissive[0], sm.emissive[1],
                      sm.emissive[2]);
        warnings->push_back(where + ": " + label + ": its emission " + colour +
                            " is shown as a picture of that colour" +
                            (baseBytes.empty() ? "" : " laid over its base picture") +
                            ", fully self-lit: lights do not change it");
        return true;
    }

    // The material record for source material index (-1: the default one).
    bool material(int index, std::int32_t* id) {
        // Slots are shifted by one so that index -1, the default material, lands in slot 0 and
        // source material 2 in slot 3. The stored values are shifted as well, which leaves 0 free
        // to mean "not built yet".
        if (materialOfSource.empty()) materialOfSource.assign(src.materials.size() + 1, 0);
        const size_t slot = static_cast<size_t>(index) + 1;
        // An index below -1 is caught here too: the cast turns it into a huge unsigned number, far
        // past the end of the table.
        if (slot >= materialOfSource.size())
            return fail("a primitive names material " + std::to_string(index) +
                        ", which does not exist");
        // Primitives that share a source material share one record, so its pictures are prepared
        // and its warnings given once per scene.
        if (materialOfSource[slot]) {
            *id = model.materials[materialOfSource[slot] - 1].id;
            return true;
        }
        SourceMaterial sm;
        if (index >= 0) sm = src.materials[index];
        const std::string label = "material " + quoted(sm.name.empty() ? "(default)" : sm.name);
        const MaterialPlan* ms = index >= 0 ? materialPlan(sm.name) : nullptr;
        ModelMaterial m{};
        m.id = nextMaterialId(model);
        // The plan's value goes before the source's for each property. Ambient falls back to the
        // final diffuse colour, so a diffuse set in the plan changes both unless ambient is set as
        // well.
        for (int k = 0; k < 3; ++k)
            m.diffuse[k] = ms && ms->diffuse ? (*ms->diffuse)[k] : sm.baseColour[k];
        for (int k = 0; k < 3; ++k)
            m.ambient[k] = ms && ms->ambient ? (*ms->ambient)[k] : m.diffuse[k];
        for (int k = 0; k < 3; ++k) m.specular[k] = ms && ms->specular ? (*ms->specular)[k] : 0.0f;
        // A spread between the channels of more than half an 8-bit step (0.5 / 255, about 0.002)
        // counts as coloured. Emission (0.5, 0.5, 0.5) simply gives self-illumination 0.5, while
        // (1, 0.5, 0) takes the picture route. A self-illumination set in the plan switches that
        // route off.
        const float glowMax = std::max({sm.emissive[0], sm.emissive[1], sm.emissive[2]});
        const float glowMin = std::min({sm.emissive[0], sm.emissive[1], sm.emissive[2]});
        // Self-illumination is grey: a grey glow is exact as it is; a coloured
        // one becomes a picture of its colour shown fully self-lit below.
        const bool colouredGlow = !(ms && ms->selfIllumination) && glowMax - glowMin > 0.5f / 255;
        m.selfIllumination = ms && ms->selfIllumination ? *ms->selfIllumination : glowMax;
        m.twoSided = ms && ms->twoSided ? (*ms->twoSided ? 1 : 0) : sm.doubleSided;
        // Without a choice in the plan, blended alpha becomes see-through and everything else,
        // masks included, becomes opaque.
        BlendChoice blend =
            ms && ms->blend ? *ms->blend : (sm.alpha == alphaBlend ? blendSeeThrough : blendOpaque);
        if (!(ms && ms->blend) && sm.alpha == alphaMask)
            warnings->push_back(where + ": " + label + ": alpha masks are drawn opaque");
        m.opacity = ms && ms->opacity ? *ms->opacity : sm.baseColour[3];
        // An opaque material is forced to opacity 1, even over an opacity given in the plan. The
        // search for something see-through in the first scene tests opacity < 1, so a leftover
        // value here would mislead it.
        if (blend == blendOpaque) {
            m.opacity = 1;
            m.blendMode = 0;
        } else {
            m.blendMode = blend == blendAdditive ? 1 : 2;
            if (m.opacity >= 1)
                warnings->push_back(
                    where + ": " + label +
                    " is see-through or additive but its opacity is 1, so it draws opaque");
        }
        // Texture slots: 1 base, 2 detail, 3 reflection.
        if (ms && ms->base) {
            // An empty base path in the plan means no base picture at all: the slot stays unset,
            // and the source's own picture is not used instead.
            if (!ms->base->empty() && !fileSlot(label, *ms->base, &m.textureIds[1])) return false;
        } else if (sm.basePicture >= 0 && sm.basePicture < static_cast<int>(src.pictures.size())) {
            const SourcePicture& p = src.pictures[sm.basePicture];
            // An opaque material ignores its picture's alpha (glTF): the
            // colour as stored, not laid onto black.
            Bitmap stored;
            // If the decoding fails, control falls to the branch below, where the original bytes
            // go through the normal route and any error is reported with its reason. A material
            // that the source blends but the plan makes opaque also takes that route.
            if (blend == blendOpaque && sm.alpha != alphaBlend && pictureHasAlpha(p.bytes) &&
                decodeIgnoringAlpha(p.bytes, &stored)) {
                if (!pictureSlot(label, p.name, encodeJpeg(stored, builtJpegQuality),
                                 &m.textureIds[1]))
                    return false;
            } else if (!pictureSlot(label, p.name, p.bytes, &m.textureIds[1])) {
                return false;
            }
        }
        // Non-null only when the base picture really came from the source. The alpha warning and
        // glowPicture both depend on that.
        const SourcePicture* sourceBase =
            !(ms && ms->base) && sm.basePicture >= 0 &&
                    sm.basePicture < static_cast<int>(src.pictures.size())
                ? &src.pictures[sm.basePicture]
                : nullptr;
        if (blend != blendOpaque && sourceBase && pictureHasAlpha(sourceBase->bytes))
            warnings->push_back(where + ": " + label + ": the alpha of picture " +
                                sourceBase->name +
                                " is not kept (the show's pictures are JPEGs, without alpha): its "
                                "see-through pixels are drawn black and the whole surface takes "
                                "the material's opacity");
        // Must come after the self-illumination and the base slot are set, since it replaces both.
        if (colouredGlow && !glowPicture(label, sm, ms, sourceBase, &m)) return false;
        // The amount is set only together with a picture; an empty path, like a missing one,
        // leaves the slot and its amount at zero.
        if (ms && ms->detail && !ms->detail->empty()) {
            if (!fileSlot(label, *ms->detail, &m.textureIds[2])) return false;
            m.detailAmount = ms->detailAmount.value_or(defaultMapAmount);
        }
        if (ms && ms->reflection && !ms->reflection->empty()) {
            if (!fileSlot(label, *ms->reflection, &m.textureIds[3])) return false;
            m.reflectionAmount = ms->reflectionAmount.value_or(defaultMapAmount);
        }
        // Recorded only once the picture slots have succeeded. The size after the push is the new
        // index plus one, which is the form materialOfSource holds.
        model.materials.push_back(m);
        materialOfSource[slot] = static_cast<int>(model.materials.size());
        *id = m.id;
        return true;
    }

    // Writes one node's mesh into object with the frame 0 scale multiplied into the vertices.
    // Rotation and position are not applied here: they stay in the object's transform, which
    // controllers can then animate.
    bool meshObject(const SourceNode& node, const SourceTrs& world, ModelObject* object) {
        const SourceMesh& mesh = src.meshes[node.mesh];
        const std::string label = "mesh " + quoted(mesh.name) + " (node " + quoted(node.name) + ")";
        const bool unitScale = world.s[0] == 1 && world.s[1] == 1 && world.s[2] == 1;
        // A mirroring scale turns the winding once more.
        const bool mirrored = world.s[0] * world.s[1] * world.s[2] < 0;
        std::vector<Vertex>& out = object->vertices;
        std::vector<size_t> base;
        size_t total = 0;
        // The vertex sets end up in one list, so the limit applies to their sum and is tested
        // before anything is copied.
        for (const SourceVertexSet& vs : mesh.vertexSets) total += vs.positions.size() / 3;
        if (total > static_cast<size_t>(maxObjectVertices))
            return fail(label + " has " + std::to_string(total) +
                        " vertices; an object holds at most " + std::to_string(maxObjectVertices) +
                        " (counted as exported: a vertex on a UV seam or a sharp edge counts "
                        "once for every face corner that differs; smooth the shading, or split "
                        "the object)");
        for (size_t set = 0; set < mesh.vertexSets.size(); ++set) {
            const SourceVertexSet& vs = mesh.vertexSets[set];
            const size_t count = vs.positions.size() / 3;
            // Source indices count from the start of their own set, so the place where the set
            // begins in the joint list is remembered. With sets of 10 and 5 vertices the bases are
            // 0 and 10, and index 2 of the second set becomes 12.
            base.push_back(out.size());
            // Stored normals are used only if there is exactly one per vertex; a missing or
            // partial list is replaced as a whole.
            const std::vector<float> normals = vs.normals.size() == count * 3
                                                   ? vs.normals
                                                   : smoothNormals(mesh, static_cast<int>(set));
            for (size_t i = 0; i < count; ++i) {
                double p[3], n[3];
                for (int k = 0; k < 3; ++k) {
                    p[k] = vs.positions[i * 3 + k] * world.s[k];
                    // Normals are divided by the scale where positions are multiplied, or they
                    // would tilt off the surface under an uneven scale. With scale (2,1,1) the
                    // normal (0.71, 0.71, 0) becomes (0.35, 0.71, 0), and (0.45, 0.89, 0) once
                    // brought back to length 1.
                    n[k] = unitScale ? normals[i * 3 + k] : normals[i * 3 + k] / world.s[k];
                }
                if (!unitScale) {
                    const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                    for (double& c : n) c = len > 0 ? c / len : 0;
                }
                Vertex v{};
                exchangeYz(p, v.position);
                exchangeYz(n, v.normal);
                // Without one UV pair per vertex the coordinates stay at zero from the
                // initialiser.
                if (vs.uvs.size() == count * 2) {
                    v.u = vs.uvs[i * 2];
                    v.v = vs.uvs[i * 2 + 1];
                }
                out.push_back(v);
            }
        }
        for (const SourcePrimitive& prim : mesh.primitives) {
            if (prim.indices.empty()) continue;
            std::vector<Face> fs;
            for (size_t f = 0; f + 2 < prim.indices.size(); f += 3) {
                const std::int32_t a =
                    static_cast<std::int32_t>(base[prim.vertexSet] + prim.indices[f]);
                const std::int32_t b =
                    static_cast<std::int32_t>(base[prim.vertexSet] + prim.indices[f + 1]);
                const std::int32_t c =
                    static_cast<std::int32_t>(base[prim.vertexSet] + prim.indices[f + 2]);
                // Exchanging the axes mirrors the mesh, so two corners are normally swapped to
                // keep the front side in front. A scale with an odd number of negative factors
                // mirrors it a second time, and the order then stays as it was.
                fs.push_back(mirrored ? Face{{a, b, c}} : Face{{a, c, b}});
            }
            // Needs the final indices and winding, so it runs after the whole group has been
            // collected.
            keepFirstIndexLowest(fs);
            ModelFaceGroup g{};
            if (!material(prim.material, &g.materialId)) return false;
            g.faces = std::move(fs);
            object->faceGroups.push_back(std::move(g));
        }
        return true;
    }

    bool checkName(const std::string& name) {
        if (name.size() > static_cast<size_t>(sceneNameLimit)) {
            size_t characters = 0;
            // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, which leaves
            // the number of characters. Twenty letters "é" take 40 bytes: the name is refused, and
            // the message gives both numbers so that the limit makes sense to the user.
            for (unsigned char c : name) characters += (c & 0xC0) != 0x80;
            return fail("node " + quoted(name) + ": its name takes " + std::to_string(name.size()) +
                        " bytes" +
                        (characters != name.size()
                             ? " (" + std::to_string(characters) + " characters in UTF-8)"
                             : std::string()) +
                        "; a scene's names hold at most " + std::to_string(sceneNameLimit) +
                        " bytes");
        }
        return true;
    }
};

// The show file's own lights ([[scene.light]]) as source lights, and their
// multiplier, range and attenuation as the plan's light settings.
bool addShowLights(const std::string& where, ScenePlan* plan, SourceScene* scene,
                   std::string* error) {
    for (const AddedLightPlan& l : plan->addedLights) {
        // The names must be unique because targets and light settings are looked up by node name.
        // Lights added earlier in this loop are already among the nodes, so two show lights of one
        // name collide as well.
        for (const SourceNode& n : scene->nodes)
            if (n.name == l.name)
                return *error = where + ": light " + quoted(l.name) +
                                " of the show file: the source already has a node of that name",
                       false;
        SourceLight light;
        light.name = l.name;
        light.type = static_cast<SourceLightType>(l.type);
        for (int k = 0; k < 3; ++k) light.colour[k] = l.colour[k];
        light.range = l.range.value_or(0);
        // The show file gives the full cone in degrees, a source light holds half angles in
        // radians. A cone of 40 becomes an outer half angle of 20 degrees and an inner one of 15,
        // which the light loop later doubles to a falloff of 40 and a hotspot of 30.
        light.outerCone = l.cone / 2 / degreesPerRadian;
        light.innerCone = 0.75 * light.outerCone;
        SourceNode node;
        node.name = l.name;
        node.light = static_cast<int>(scene->lights.size());
        // Blender's (x, y, z) is glTF's (x, z, -y); the light shines along its -z.
        const double at[3] = {l.position[0], l.position[2], -l.position[1]};
        // A light pointing straight down in Blender, (0, 0, -1), becomes (0, -1, 0) here. The
        // quaternion below is then (-1, 0, 0, 1) before scaling: a quarter turn about x that
        // carries -z to -y.
        double d[3] = {l.direction[0], l.direction[2], -double(l.direction[1])};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& c : d) c /= len;
        // The shortest turn from (0, 0, -1) to d: axis (0,0,-1) x d, w = 1 + cos.
        double q[4] = {d[1], -d[0], 0, 1 - d[2]};
        // For d = (0, 0, 1) the axis and w all vanish, and normalising would divide by zero. Any
        // axis across the beam gives a valid half turn, so x is taken.
        if (q[3] < 1e-9) q[0] = 1, q[1] = q[2] = q[3] = 0;  // straight back: half a turn
        const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
        for (int k = 0; k < 3; ++k) node.rest.t[k] = at[k];
        for (int k = 0; k < 4; ++k) node.rest.r[k] = q[k] / ql;
        scene->lights.push_back(light);
        scene->nodes.push_back(node);
        LightPlan settings;
        settings.name = l.name;
        settings.multiplier = l.multiplier;
        // Set explicitly either way, so a show light without a range does not attenuate, whatever
        // defaults apply to source lights.
        settings.attenuate = l.range.has_value();
        if (l.range) settings.range = *l.range;
        plan->lights.push_back(settings);
    }
    return true;
}

}  // namespace

// The order of the steps matters: cameras, lights and posed meshes are added first, then nodes are
// sorted and given ids, then transforms are baked, and only then are objects, camera, lights and
// controllers written from ids and poses. sceneModel is assigned only on success.
int assembleSceneModel(const ScenePlan& scenePlan, int position, const SourceScene& source,
                       const PictureAdder& addPicture, SceneModel* sceneModel,
                       std::vector<std::string>* warnings, std::string* error,
                       const BuildProgress& progress) {
    const std::string where =
        "scene " + std::to_string(position + 1) + " (" + scenePlan.source + ")";
    // Both are copied because the steps below add nodes, lights, meshes and light settings; the
    // caller's scene and plan stay as they were.
    SourceScene work = source;
    ScenePlan plan = scenePlan;
    bool hasCamera = false;
    for (const SourceNode& n : work.nodes) hasCamera = hasCamera || n.camera >= 0;
    // A camera named in the plan rules out the made-up one: the search below then fails with a
    // message instead of quietly showing another view.
    if (!hasCamera && !plan.camera) {
        // OBJ has no cameras: the scene is shown whole, from the front.
        addViewingCamera(&work);
        warnings->push_back(
            where + ": the source has no camera; one looks at the whole scene from the front");
    }
    if (!addShowLights(where, &plan, &work, error)) return 0;
    // A skinned mesh is shown as its bones pose it at frame 0; glTF ignores
    // its node's own transform.
    std::vector<char> skinned(work.nodes.size(), 0);
    for (size_t n = 0; n < work.nodes.size(); ++n) {
        SourceNode& node = work.nodes[n];
        if (node.skin < 0 || node.mesh < 0) continue;
        // The posed copy is made while the node still refers to its original mesh, and the node is
        // switched to it afterwards. Two nodes that share a mesh but differ in pose so get a copy
        // each.
        work.meshes.push_back(posedSkinMesh(work, static_cast<int>(n), frameSeconds(0)));
        node.mesh = static_cast<int>(work.meshes.size()) - 1;
        skinned[n] = 1;
        warnings->push_back(where + ": node " + quoted(node.name) +
                            ": a skinned mesh; it is shown as its bones pose it at frame 0 (the "
                            "show's objects are rigid: the bones are not played)");
    }
    // Changes to work end here, because the assembly keeps references into it.
    const SourceScene& src = work;
    SceneAssembly a{plan, src, addPicture, warnings, error, where};
    // The camera: the one named, else the first in the source.
    int cameraNode = -1;
    // Collects the names of the cameras on the way, so that a misspelt name in the plan is
    // answered with the choices there are. A camera can be asked for by its node's name or by its
    // own.
    std::string cameraNames;
    for (size_t n = 0; n < src.nodes.size(); ++n) {
        if (src.nodes[n].camera < 0) continue;
        cameraNames += (cameraNames.empty() ? "" : ", ") + src.nodes[n].name;
        if (cameraNode < 0 && (!plan.camera || src.nodes[n].name == *plan.camera ||
                               src.cameras[src.nodes[n].camera].name == *plan.camera))
            cameraNode = static_cast<int>(n);
    }
    if (cameraNode < 0) {
        if (plan.camera)
            return a.fail("no camera named " + quoted(*plan.camera) +
                          (cameraNames.empty() ? "; the source has no camera"
                                               : "; its cameras: " + cameraNames)),
                   0;
        return a.fail("the source has no camera; add one to the scene"), 0;
    }
    // A material entry that matches nothing is an error, not ignored, so a typing mistake in the
    // show file cannot pass unnoticed.
    for (const MaterialPlan& ms : plan.materials) {
        bool found = false;
        for (const SourceMaterial& m : src.materials) found = found || m.name == ms.name;
        if (!found)
            return a.fail("materials." + quoted(ms.name) + " names no material of the source"), 0;
    }
    // The lists can overlap: a node with both a mesh and a light is in both, and a chosen camera
    // node that has a mesh is also an object.
    std::vector<int> objectNodes, lightNodes;
    for (size_t n = 0; n < src.nodes.size(); ++n) {
        const SourceNode& node = src.nodes[n];
        // Empty nodes and other cameras stay as placement nodes: targets.
        if (node.mesh >= 0 || (node.light < 0 && static_cast<int>(n) != cameraNode))
            objectNodes.push_back(static_cast<int>(n));
        if (node.light >= 0) lightNodes.push_back(static_cast<int>(n));
    }
    // Checked after addShowLights, which gave the show file's own lights both a node and a
    // settings entry.
    for (const LightPlan& ls : plan.lights) {
        bool found = false;
        for (int n : lightNodes) found = found || src.nodes[n].name == ls.name;
        if (!found) return a.fail("lights." + quoted(ls.name) + " names no light of the source"), 0;
    }
    if (lightNodes.size() > static_cast<size_t>(maxSceneLights))
        return a.fail(std::to_string(lightNodes.size()) + " lights; the device lights at most " +
                      std::to_string(maxSceneLights) + " at once"),
               0;

    // The plan's count goes first, then the animation's end, then the default length. The added 1
    // counts frame 0: an animation that ends at frame 48 needs 49 frames. The 1e-6 keeps a product
    // such as 47.9999999 from being floored to 47.
    const int frames =
        plan.frames > 0 ? plan.frames
        : animationEnd(src) > 0
            ? static_cast<int>(std::floor(animationEnd(src) * framesPerSecond + 1e-6)) + 1
            : defaultSceneSeconds * framesPerSecond;

    // Node ids: objects, the camera, lights, in that order.
    std::vector<int> idOfNode(src.nodes.size(), -1);
    std::vector<int> used = objectNodes;
    used.push_back(cameraNode);
    used.insert(used.end(), lightNodes.begin(), lightNodes.end());
    // One counter runs through the three lists, so ids do not repeat. With three objects and two
    // lights the objects get 1 to 3, the camera 4 and the lights 5 and 6.
    int nextId = 1;
    for (int n : objectNodes) idOfNode[n] = nextId++;
    const int cameraId = nextId++;
    std::vector<int> lightIds;
    for (size_t i = 0; i < lightNodes.size(); ++i) lightIds.push_back(nextId++);
    for (int n : used)
        if (!a.checkName(src.nodes[n].name)) return 0;

    // World transforms: at frame 0 for all, every frame for animated ones.
    const size_t nodeCount = src.nodes.size();
    // The two differ for skinned nodes only: such a node can move, and its children need that, but
    // it gets no keys of its own because its mesh is already posed.
    std::vector<char> animated(nodeCount, 0);
    std::vector<char> moves(nodeCount, 0);  // the node's world transform changes
    for (size_t n = 0; n < nodeCount; ++n) {
        moves[n] = static_cast<char>(nodeAnimated(src, static_cast<int>(n)));
        animated[n] = static_cast<char>(moves[n] && !skinned[n]);
    }
    std::vector<std::vector<SourceTrs>> poses(nodeCount);
    std::vector<SourceTrs> world(nodeCount);
    bool anyAnimated = std::find(moves.begin(), moves.end(), 1) != moves.end();
    // With nothing moving, one pass is enough: the poses at frame 0 serve the whole scene.
    const int bakedFrames = anyAnimated ? frames : 1;
    for (int f = 0; f < bakedFrames; ++f) {
        // Reports the first frame, each 25th after it and the last, with the frame number counted
        // from 1.
        if (progress && (f % 25 == 0 || f == bakedFrames - 1))
            progress(position, f + 1, bakedFrames);
        const double t = frameSeconds(f);
        for (size_t n = 0; n < nodeCount; ++n) {
            // A skinned node's children still follow it: only its mesh is posed.
            if (f > 0 && !moves[n]) continue;
            const SourceTrs local = sampleLocal(src, static_cast<int>(n), t);
            const int parent = src.nodes[n].parent;
            // Reads the parent's transform for the same frame, so a parent has to come before its
            // children in the node list.
            world[n] = parent < 0 ? local : composeTrs(world[parent], local);
            // A posed mesh is already where its bones put it, so its object gets a default
            // transform; the node's own would be applied on top of the pose.
            if (f == 0 && skinned[n])
                poses[n].push_back(SourceTrs{});
            else if (f == 0 || animated[n])
                poses[n].push_back(world[n]);
        }
    }
    // The scene format has no scale: a mesh takes its scale at frame 0.
    for (int n : used) {
        if (!animated[n]) continue;
        // The tolerance is relative to frame 0: a scale of 2 may drift by 0.0002 before it counts
        // as animated. One warning per pass over a node is enough, hence the break.
        for (const SourceTrs& p : poses[n]) {
            bool differs = false;
            for (int k = 0; k < 3; ++k)
                differs = differs ||
                          std::fabs(p.s[k] - poses[n][0].s[k]) > 1e-4 * std::fabs(poses[n][0].s[k]);
            if (differs) {
                warnings->push_back(a.where + ": node " + quoted(src.nodes[n].name) +
                                    ": its scale is animated; it keeps the scale of frame 0");
                break;
            }
        }
    }

    SceneModel& model = a.model;
    // Sized once up front, so the reference o stays valid while meshObject fills it.
    model.objects.resize(objectNodes.size());
    for (size_t i = 0; i < objectNodes.size(); ++i) {
        const SourceNode& node = src.nodes[objectNodes[i]];
        ModelObject& o = model.objects[i];
        o.id = idOfNode[objectNodes[i]];
        o.name = node.name;
        o.transform = sceneTransform(poses[objectNodes[i]][0]);
        if (node.mesh >= 0 && !a.meshObject(node, poses[objectNodes[i]][0], &o)) return 0;
    }
    // Looks among objects, then the camera, then the first lightsBefore lights, and returns -1
    // when the name is not found. The limit lets a light aim only at lights that come before it;
    // the camera passes 0 and so cannot aim at a light.
    auto findTarget = [&](const std::string& name, size_t lightsBefore) -> int {
        for (size_t i = 0; i < objectNodes.size(); ++i)
            if (src.nodes[objectNodes[i]].name == name) return model.objects[i].id;
        if (src.nodes[cameraNode].name == name) return cameraId;
        for (size_t i = 0; i < lightsBefore; ++i)
            if (src.nodes[lightNodes[i]].name == name) return lightIds[i];
        return -1;
    };

    // The camera.
    const SourceCamera& sc = src.cameras[src.nodes[cameraNode].camera];
    model.cameras.resize(1);
    ModelCamera& c = model.cameras[0];
    c.id = cameraId;
    c.name = src.nodes[cameraNode].name;
    c.transform = sceneTransform(poses[cameraNode][0]);
    c.fieldOfView = plan.fov ? *plan.fov : static_cast<float>(sc.yfov * degreesPerRadian);
    c.nearDistance = plan.nearDistance ? *plan.nearDistance
                     : sc.znear > 0    ? static_cast<float>(sc.znear)
                                       : defaultNearDistance;
    c.farDistance = plan.farDistance ? *plan.farDistance
                    : sc.zfar > 0    ? static_cast<float>(sc.zfar)
                                     : defaultFarDistance;
    // Written as a negated comparison so that a NaN distance fails as well.
    if (!(c.farDistance > c.nearDistance))
        return a.fail("camera " + quoted(c.name) +
                      ": its far distance is not beyond its near distance"),
               0;
    if (!(c.fieldOfView > 0 && c.fieldOfView < 180))
        return a.fail("camera " + quoted(c.name) +
                      ": its field of view must lie between 0 and 180 degrees"),
               0;
    // -1 stands for no target.
    c.targetId = -1;
    if (plan.target) {
        c.targetId = findTarget(*plan.target, 0);
        if (c.targetId < 0 || c.targetId == cameraId)
            return a.fail("the camera's target " + quoted(*plan.target) +
                          " is not a node of the scene (a light cannot be one)"),
                   0;
    }

    // Lights.
    for (size_t i = 0; i < lightNodes.size(); ++i) {
        const SourceNode& node = src.nodes[lightNodes[i]];
        const SourceLight& l = src.lights[node.light];
        // The last entry of that name wins. The settings of the show file's own lights were
        // appended to the list, so they beat an earlier entry for the same light.
        const LightPlan* ls = nullptr;
        for (const LightPlan& s : plan.lights)
            if (s.name == node.name) ls = &s;
        ModelLight out{};
        out.id = lightIds[i];
        out.name = node.name;
        out.transform = sceneTransform(poses[lightNodes[i]][0]);
        out.type = l.type;
        for (int k = 0; k < 3; ++k) out.colour[k] = static_cast<float>(l.colour[k]);
        // A multiplier in the plan is taken as it is; light_scale acts only on the intensity that
        // comes from the source.
        out.multiplier = ls && ls->multiplier ? *ls->multiplier
                                              : static_cast<float>(l.intensity * plan.lightScale);
        if (out.multiplier > brightLightMultiplier)
            warnings->push_back(a.where + ": light " + quoted(node.name) + ": intensity " +
                                std::to_string(l.intensity) +
                                " gives a multiplier above 4, which washes out what it lights; "
                                "set light_scale (or the light's multiplier) in the show file");
        out.attenuate = ls && ls->attenuate ? (*ls->attenuate ? 1 : 0) : (l.range > 0 ? 1 : 0);
        out.range = ls && ls->range ? *ls->range
                    : l.range > 0   ? static_cast<float>(l.range)
                                    : defaultAttenuatedRange;
        // A light that is not a spot keeps -1 in both angles.
        out.hotspot = out.falloff = -1;
        if (l.type == lightSpot) {
            // From a half angle in radians to a full angle in degrees.
            out.hotspot = static_cast<float>(2 * l.innerCone * degreesPerRadian);
            out.falloff = static_cast<float>(2 * l.outerCone * degreesPerRadian);
        }
        out.targetId = -1;
        if (ls && ls->target) {
            out.targetId = findTarget(*ls->target, i);
            if (out.targetId < 0)
                return a.fail("light " + quoted(node.name) + ": its target " + quoted(*ls->target) +
                              " is not an object, the camera or an earlier light"),
                       0;
        }
        model.lights.push_back(out);
    }

    // Controllers: one key a frame for every animated node.
    std::vector<char> keyed(nodeCount, 0);
    for (int n : used) {
        if (!animated[n] || keyed[n]) continue;
        keyed[n] = 1;
        std::vector<ControllerKey> ks;
        for (const SourceTrs& p : poses[n]) {
            Transform t = sceneTransform(p);
            if (!ks.empty()) {
                const float* q = ks.back().rotation;
                // q and -q are the same rotation, but blending between them takes the long way
                // round. If the dot product with the previous key is negative the new one is
                // negated: after (0,0,0,1), a key (0,0,0,-1) is stored as (0,0,0,1).
                if (q[0] * t.rotation[0] + q[1] * t.rotation[1] + q[2] * t.rotation[2] +
                        q[3] * t.rotation[3] <
                    0)
                    for (float& r : t.rotation) r = -r;  // keep the keys on one side of the sphere
            }
            ControllerKey k;
            // Relies on ControllerKey and Transform having the same layout; a field added to or
            // moved in one of them must be matched in the other.
            std::memcpy(&k, &t, sizeof k);
            ks.push_back(k);
        }
        ModelController ctl{};
        ctl.targetId = n == cameraNode ? cameraId : idOfNode[n];
        // idOfNode knows no id for a node that is only a light, so the controller's target is
        // taken from the list of lights.
        for (size_t i = 0; i < lightNodes.size(); ++i)
            if (lightNodes[i] == n && src.nodes[n].mesh < 0) ctl.targetId = lightIds[i];
        ctl.keys = std::move(ks);
        model.controllers.push_back(ctl);
        // A node that is both a mesh and a light moves both.
        if (src.nodes[n].mesh >= 0 && src.nodes[n].light >= 0)
            for (size_t i = 0; i < lightNodes.size(); ++i)
                if (lightNodes[i] == n) {
                    ModelController extra = model.controllers.back();
                    extra.targetId = lightIds[i];
                    model.controllers.push_back(std::move(extra));
                }
    }

    // The logo's pulses blend with the alpha that the last see-through face
    // group left; before any has been drawn the picture's own (opaque)
    // alpha applies and a pulse covers the whole frame. A first scene with
    // nothing see-through gets an invisible one riding with its camera.
    bool seeThrough = false;
    // Looks at the finished materials, so it has to run after the objects have been built. Later
    // scenes need no such help, hence the test of position.
    for (const ModelMaterial& m : model.materials) seeThrough = seeThrough || m.opacity < 1;
    if (position == 0 && !seeThrough) {
        ModelMaterial& m = addModelMaterial(model);
        m.opacity = 0;  // adds nothing: source times alpha 0
        m.blendMode = 1;
        m.twoSided = 1;
        const std::int32_t primerMaterial = m.id;
        ModelObject& o = addModelObject(model, "AlphaPrimer");
        o.transform = c.transform;
        // A speck just beyond the near plane, straight ahead (the camera looks along -y).
        const float d = 2 * c.nearDistance, w = 0.05f * c.nearDistance;
        std::vector<Vertex>& quad = o.vertices;
        quad.assign(4, Vertex{});
        const float corners[4][2] = {{-w, -w}, {w, -w}, {w, w}, {-w, w}};
        for (int k = 0; k < 4; ++k) {
            quad[k].position[0] = corners[k][0];
            quad[k].position[1] = -d;
            quad[k].position[2] = corners[k][1];
            quad[k].normal[1] = 1;
        }
        o.faceGroups.push_back({primerMaterial, {Face{{0, 1, 2}}, Face{{0, 2, 3}}}});
        const std::int32_t primerId = o.id;
        // The speck gets a copy of the camera's keys under its own id, so it stays in front of a
        // moving camera. For a still camera no controller matches, and the transform copied above
        // is enough.
        for (size_t i = 0; i < model.controllers.size(); ++i)
            if (model.controllers[i].targetId == cameraId) {
                ModelController follow = model.controllers[i];
                follow.targetId = primerId;
                model.controllers.push_back(std::move(follow));
                break;
            }
        warnings->push_back(
            a.where +
            ": nothing in the first scene is see-through; an invisible see-through "
            "speck rides with the camera so the logo's pulses blend over the picture");
    }

    // The full length is stored even if only one frame was baked; a still scene is shown just as
    // long.
    model.frameCount = frames;
    for (int k = 0; k < 3; ++k)
        model.ambient[k] = plan.ambient ? (*plan.ambient)[k] : defaultAmbient;
    // Measured before anything is written, so an oversized scene ends in a message that gives its
    // size.
    const std::int64_t size = sceneModelFileSize(model);
    if (size > INT32_MAX / 2)
        return a.fail("the scene file would take " + std::to_string(size) +
                      " bytes; an archive member holds at most 1 GiB"),
               0;
    *sceneModel = std::move(model);
    return 1;
}

// Builds one scene straight to file bytes, without the padding by dark lights that
// buildShowMembers does between scenes. An empty result from the writer counts as failure.
int assembleScene(const ScenePlan& plan, int position, const SourceScene& source,
                  const PictureAdder& addPicture, std::vector<unsigned char>* sceneFile,
                  std::vector<std::string>* warnings, std::string* error,
                  const BuildProgress& progress) {
    SceneModel model;
    if (!assembleSceneModel(plan, position, source, addPicture, &model, warnings, error, progress))
        return 0;
    *sceneFile = writeSceneModel(model);
    if (sceneFile->empty())
        return *error = "scene " + std::to_string(position + 1) + " (" + plan.source +
                        "): the scene cannot be written",
               0;
    return 1;
}

// Fills the light slots from the first free one up to slots. With two lights and slots = 4 it adds
// the ones numbered 3 and 4; a model that already has enough is left alone.
void padWithDarkLights(SceneModel* model, int slots) {
    for (int k = static_cast<int>(model->lights.size()); k < slots; ++k) {
        ModelLight& l =
            addModelLight(*model, darkLightPrefix + std::to_string(k + 1), sceneLightPoint);
        l.colour[0] = l.colour[1] = l.colour[2] = 0;
        l.multiplier = 0;
    }
}

// The length in seconds as libopenmpt works it out, or -1 when it cannot load the bytes. The
// handle is released before returning.
double moduleSeconds(const std::vector<unsigned char>& module) {
    // libopenmpt's own log lines would come before the tool's message.
    openmpt_module* m =
        openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!m) return -1;
    const double seconds = openmpt_module_get_duration_seconds(m);
    openmpt_module_destroy(m);
    return seconds;
}

std::vector<unsigned char> silentModule(double seconds) {
    // Speed 31 at tempo 33 (the lowest S3M takes): a row lasts 31 * 2.5 / 33 s.
    S3mModule m;
    m.title = "silence";
    m.initialSpeed = 31;
    m.initialTempo = 33;
    m.channelCount = 1;
    m.panning = {7};
    m.patterns.resize(1);
    // A row lasts about 2.35 s, so a pattern of 64 rows lasts about 150 s. A show that needs 200 s
    // gets ceil(1.33) = 2 orders.
    const double patternSeconds = kS3mRows * 31 * 2.5 / 33;
    // At least one order, so that even a zero length gives a module that plays, and at most 254.
    // The orders all play the one empty pattern, so a longer show costs only an entry each.
    const int orders = std::clamp(static_cast<int>(std::ceil(seconds / patternSeconds)), 1, 254);
    m.orders.assign(static_cast<size_t>(orders), 0);
    return writeS3m(m);
}

namespace {

// Collects the pictures of the whole show and gives them unique member names. It avoids repeats
// twice: by source bytes before any decoding, and by finished JPEG bytes when a name is chosen.
struct PictureStore {
    std::vector<ArchiveMember>* members;
    std::vector<std::string>* warnings;
    std::map<std::string, std::string> memberOfSource;  // source bytes -> member name
    std::map<std::string, std::string> bytesOfName;     // registryName -> member bytes

    // An empty entry marks the name as taken. memberName does not accept an empty entry as a
    // match, so a picture with that name gets a number instead.
    void reserve(const std::string& name) { bytesOfName[registryName(name)] = std::string(); }

    // A member name of at most 32 characters from the picture's name.
    std::string memberName(const std::string& name, const std::string& bytes) {
        std::string base = name.substr(
            name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
        std::string stem = base, folded = registryName(base);
        // The test is on the folded name, so .jpg and .JPG both count and keep their spelling.
        // Another last extension is replaced: "wood.png" becomes "wood.jpg".
        const bool jpegName =
            folded.size() > 4 && (folded.compare(folded.size() - 4, 4, ".JPG") == 0);
        if (!jpegName) stem = base.substr(0, base.find_last_of('.'));
        std::string clean;
        for (char c : jpegName ? stem.substr(0, stem.size() - 4) : stem)
            clean += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.'
                         ? c
                         : '_';
        if (clean.empty()) clean = "picture";
        // 24 characters, a suffix such as "-999" and a four-character extension make 32, the most
        // a texture name can hold.
        clean = clean.substr(0, 24);
        const std::string ext = jpegName ? base.substr(base.size() - 4) : ".jpg";
        // Tries the plain name, then "-2", "-3" and so on until a name is free or already holds
        // the same bytes. Two different pictures called wood.png become wood.jpg and wood-2.jpg.
        for (int n = 1;; ++n) {
            std::string candidate = clean;
            if (n > 1) candidate += "-" + std::to_string(n);
            candidate += ext;
            auto it = bytesOfName.find(registryName(candidate));
            if (it == bytesOfName.end()) {
                bytesOfName[registryName(candidate)] = bytes;
                return candidate;
            }
            if (!it->second.empty() && it->second == bytes) return candidate;
        }
    }

    std::string add(const std::string& name, const std::vector<unsigned char>& source, int side,
                    std::string* error) {
        // The side is part of the key because the same source asked for at another size gives
        // another JPEG.
        const std::string key =
            std::string(source.begin(), source.end()) + '\0' + std::to_string(side);
        auto known = memberOfSource.find(key);
        if (known != memberOfSource.end()) return known->second;
        std::vector<unsigned char> jpeg;
        if (!preparePicture(source, name, side, &jpeg, warnings, error)) return std::string();
        std::string member = memberName(name, std::string(jpeg.begin(), jpeg.end()));
        // Two sources can come out as the same JPEG under the same name; the member is then
        // already in the list and is not pushed again.
        bool present = false;
        for (const ArchiveMember& m : *members) present = present || m.name == member;
        if (!present) members->push_back(ArchiveMember{member, jpeg, default_block_method});
        memberOfSource[key] = member;
        return member;
    }
};

// Made at 256, the same side that buildShowMembers asks for when the show brings its own faces.
std::vector<unsigned char> defaultSkyFace(int face) {
    return encodeJpeg(makeSkyFace(face, 256), builtJpegQuality);
}

}  // namespace

// Members are laid down in a fixed order: scenes, their pictures, sky, logo, module. On failure
// the list can still hold what was built so far, so a caller must use it only when the result is
// 1.
int buildShowMembers(const ShowPlan& show, std::vector<ArchiveMember>* members, BuildReport* report,
                     std::string* error, const BuildProgress& progress) {
    members->clear();
    // Kept apart from members while the scenes are being read, so that the pictures follow the
    // last scene and do not land between two.
    std::vector<ArchiveMember> pictures;
    PictureStore store{&pictures, &report->warnings, {}, {}};
    for (const char* name : kShowSceneNames) store.reserve(name);
    store.reserve(logoMember);
    store.reserve(moduleMember);
    for (int k = 0; k < skyFaceCount; ++k) store.reserve(skyMember(k));
    // Side 0 asks for no particular size, so a scene's picture keeps its own when the texture
    // rules allow it.
    PictureAdder add = [&](const std::string& name, const std::vector<unsigned char>& bytes,
                           std::string* why) { return store.add(name, bytes, 0, why); };
    report->showSeconds = 0;
    std::int32_t lightSlotsUsed = 0;
    for (size_t i = 0; i < show.scenes.size(); ++i) {
        const ScenePlan& plan = show.scenes[i];
        SourceScene src;
        std::string why;
        if (!readSourceScene(plan.source, &src, &why)) {
            *error = "scene " + std::to_string(i + 1) + ": " + plan.source + ": " + why;
            return 0;
        }
        // The reader's warnings do not say which scene they belong to, so the number and source
        // are put in front.
        for (const std::string& w : src.warnings)
            report->warnings.push_back("scene " + std::to_string(i + 1) + " (" + plan.source +
                                       "): " + w);
        SceneModel model;
        if (!assembleSceneModel(plan, static_cast<int>(i), src, add, &model, &report->warnings,
                                error, progress))
            return 0;
        // The device keeps a light enabled until a scene sets its slot
        // again: a scene with fewer lights than an earlier one gets dark
        // ones in the slots it would otherwise inherit.
        const std::int32_t lights = static_cast<std::int32_t>(model.lights.size());
        if (lights < lightSlotsUsed && !plan.keepEarlierLights)
            padWithDarkLights(&model, lightSlotsUsed);
        // Takes the count from before the padding, so it holds the largest number of real lights
        // so far. Scenes with 3, 1 and 2 lights are all written with 3 slots, unless a plan keeps
        // the earlier lights.
        lightSlotsUsed = std::max(lightSlotsUsed, lights);
        report->showSeconds += model.frameCount / double(framesPerSecond);
        ArchiveMember m{kShowSceneNames[i], writeSceneModel(model), default_block_method};
        if (m.data.empty())
            return *error = "scene " + std::to_string(i + 1) + ": the scene cannot be written", 0;
        members->push_back(std::move(m));
    }
    members->insert(members->end(), pictures.begin(), pictures.end());
    // The sky and the logo, under the names the demo asks for.
    for (int k = 0; k < 6; ++k) {
        ArchiveMember m{skyMember(k), {}, default_block_method};
        // The sky is given as a whole or not at all: a list that is not empty must hold six paths,
        // in the order of skyFaceLabels.
        if (show.sky.empty()) {
            m.data = defaultSkyFace(k);
        } else {
            std::vector<unsigned char> bytes;
            const std::string face =
                "sky face " + std::to_string(k + 1) + " of 6 (" + skyFaceLabels[k] + ")";
            if (!read_whole_file(show.sky[k].c_str(), &bytes))
                return *error = face + ": picture " + show.sky[k] + " cannot be read", 0;
            if (!preparePicture(bytes, show.sky[k], 256, &m.data, &report->warnings, error))
                return *error = face + ": " + *error, 0;
        }
        members->push_back(std::move(m));
    }
    ArchiveMember logo{logoMember, {}, default_block_method};
    if (show.logo) {
        std::vector<unsigned char> bytes;
        if (!read_whole_file(show.logo->c_str(), &bytes))
            return *error = "logo: picture " + *show.logo + " cannot be read", 0;
        // Unlike the sky faces, this needs no prefix: the message from preparePicture already
        // names the picture.
        if (!preparePicture(bytes, *show.logo, 0, &logo.data, &report->warnings, error)) return 0;
    } else {
        // Black adds nothing when the logo is laid over the picture.
        logo.data = encodeJpeg(makeBitmap(256, 256), builtJpegQuality);
    }
    members->push_back(std::move(logo));
    ArchiveMember module{moduleMember, {}, default_block_method};
    // The music has to last through the fade after the last scene, not just to the end of the
    // show.
    const double needed = report->showSeconds + musicFadeMs / 1000.0;
    if (show.module) {
        if (!read_whole_file(show.module->c_str(), &module.data))
            return *error = "module " + *show.module + " cannot be read", 0;
        report->moduleSeconds = moduleSeconds(module.data);
        if (report->moduleSeconds < 0)
            return *error = "module " + *show.module + ": libopenmpt cannot load it", 0;
    } else {
        module.data = silentModule(needed);
        // Measured in the same way as a supplied module, so the report gives the length that
        // libopenmpt finds and the check below covers both cases.
        report->moduleSeconds = moduleSeconds(module.data);
    }
    // A module that is too short is reported but does not stop the build.
    if (report->moduleSeconds < needed) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "module: %.2f s is shorter than the show and its fade (%.2f s + %.2f s)",
                      report->moduleSeconds, report->showSeconds, musicFadeMs / 1000.0);
        report->warnings.push_back(text);
    }
    members->push_back(std::move(module));
    return 1;
}

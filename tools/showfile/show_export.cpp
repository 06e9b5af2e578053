/*
 * Turns a built show archive back into editable sources: one GLB file per scene, the pictures, the
 * music module and a show.toml that ties them together. exportShow mounts the archive into the
 * global registry, loads all six scenes, and has exportFiles build every output file in memory.
 * One Exporter is carried through the scenes in play order, because it remembers which pictures
 * are already filed and how many light slots earlier scenes used. GLB files hold what glTF can
 * express, while show.toml carries the exact show values beside them. Only when everything has
 * been made does writeExport touch the disk.
 */
#include "show_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libopenmpt/libopenmpt.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <map>
#include <set>

#include "axes.h"
#include "gltf_write.h"
#include "output_file.h"
#include "scene/scene_format.h"
#include "show_build.h"
#include "storage/archive.h"
#include "storage/atomic_file.h"
#include "storage/ramfile.h"

namespace {

// Floats as TOML numbers that read back to the same float.
std::string tomlFloat(double v) {
    // Nine significant digits are enough to identify any 32-bit float: 0.1f gives 0.100000001. A
    // bare "1" would be a TOML integer, so it becomes "1.0"; the 'n' in the search set keeps "inf"
    // and "nan", which TOML accepts as floats, from getting a ".0".
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", v);
    std::string s = text;
    if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
    return s;
}

std::string tomlColour(const float* c) {
    return "[" + tomlFloat(c[0]) + ", " + tomlFloat(c[1]) + ", " + tomlFloat(c[2]) + "]";
}

std::string tomlString(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
            continue;
        }
        out += c;
    }
    return out + "\"";
}

// Member bytes from the mounted archive, or empty.
std::vector<unsigned char> member(const std::string& name) {
    // A missing member and one of zero length look the same to the callers, which treat both as
    // absent. The registry hands over a malloc'd buffer, so it is copied and freed here.
    std::vector<unsigned char> out;
    if (!resource_exists(name.c_str())) return out;
    unsigned char* data = read_resource(name.c_str());
    if (!data) return out;
    out.assign(data, data + resource_size(name.c_str()));
    std::free(data);
    return out;
}

// Names made unique within a scene (targets are found by name).
std::vector<std::string> uniqueNames(const Scene& s) {
    // The list runs objects, then cameras, then lights, and scene() walks it with one running
    // index in that same order. Changing the order here without changing it there would give nodes
    // each other's names.
    std::vector<std::string> names;
    names.reserve(static_cast<size_t>(s.objectCount) + s.cameraCount + s.lightCount);
    for (int i = 0; i < s.objectCount; ++i) names.push_back(s.objects[i].name);
    for (int i = 0; i < s.cameraCount; ++i) names.push_back(s.cameras[i].name);
    for (int i = 0; i < s.lightCount; ++i) names.push_back(s.lights[i].name);
    std::set<std::string> seen;
    for (std::string& n : names) {
        if (n.empty()) n = "node";
        std::string candidate = n;
        for (int k = 2; seen.count(candidate); ++k) {
            const std::string suffix = "~" + std::to_string(k);
            // The name is cut so that the result stays within 32 characters with its suffix: a
            // second 32-character name keeps its first 30 and gets "~2". The loop goes on counting
            // because the shortened form may itself be taken.
            candidate = n.substr(0, 32 - suffix.size()) + suffix;
        }
        n = candidate;
        seen.insert(n);
    }
    return names;
}

// What the export leaves out or changes, counted for the notes.
struct ExportNotes {
    // keptLights counts scenes that rely on earlier lights, not the lights themselves; the other
    // fields count single objects or lights.
    int objects = 0, lights = 0, darkSlots = 0, primers = 0, keptLights = 0;
};

// One file of the export, kept until all are made: "pictures/" or "" and a
// plain name.
struct ExportFile {
    std::string subfolder, name;
    std::vector<unsigned char> bytes;
};

// The see-through speck the builder adds to a first scene with nothing
// see-through: it is added again when the show is built.
bool isAlphaPrimer(const SceneObject& o) {
    // The name alone is not enough: each material it uses must also be fully transparent and
    // additive, so a visible object that happens to bear this name is still exported. Groups
    // without a material do not count against it.
    if (std::strcmp(o.name, "AlphaPrimer") != 0 || o.faceGroupCount <= 0) return false;
    for (int g = 0; g < o.faceGroupCount; ++g) {
        const Material* m = o.faceGroups[g].material;
        if (m && !(m->opacity == 0 && m->blendMode == 1)) return false;
    }
    return true;
}

// A light counts as filler only if it has the prefix and also gives no light, so one that was
// renamed or given a real brightness is kept as an ordinary light.
bool isDarkSlot(const SceneLight& l) {
    return std::strncmp(l.name, darkLightPrefix, std::strlen(darkLightPrefix)) == 0 &&
           l.multiplier * std::fmax(l.colour[0], std::fmax(l.colour[1], l.colour[2])) == 0;
}

// glTF's photometric units, as Blender's default (Standard) import reads
// them: multiplier 1 becomes a 4 pi = 12.57 W point or spot light, and a
// sun of pi W/m^2, which lights a white surface facing it to white, as the
// show's multiplier 1 does. show.toml keeps the multiplier itself.
double glTFIntensity(const SceneLight& l) {
    constexpr double lumensPerWatt = 683, pi = 3.14159265358979323846;
    // A multiplier of 0.5 gives 341.5 for a point or spot light and about 1072.8 for a directional
    // one.
    return l.multiplier * lumensPerWatt * (l.type == sceneLightDirectional ? pi : 1.0);
}

double displayToLinear(float display) {
    const double c = std::fmin(std::fmax(display, 0.0f), 1.0f);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// State that lasts across the six scenes of one export. The pointers are borrowed from exportFiles
// and must outlive it. Scenes have to be passed in play order, since lightSlotsUsed describes the
// scenes already handled.
struct Exporter {
    std::vector<ExportFile>* files;
    std::vector<std::string>* warnings;
    std::string* error;
    ExportNotes* notes;
    // The largest light count of the scenes exported so far, dark filler lights included.
    std::int32_t lightSlotsUsed = 0;
    std::map<std::string, std::string> pictureFiles;  // registryName -> path in folder
    std::set<std::string> pictureNames;               // file names taken under pictures/

    bool fail(const std::string& m) {
        *error = m;
        return false;
    }

    // The picture written once under pictures/; its path relative to the show file.
    std::string pictureFile(const std::string& name) {
        // Looking up by registry name means that spellings the archive treats as one member share
        // one file, whichever scene or material asks first. An empty result means the member is
        // absent or empty, and the caller decides whether that is fatal.
        auto it = pictureFiles.find(registryName(name));
        if (it != pictureFiles.end()) return it->second;
        const std::vector<unsigned char> bytes = member(name);
        if (bytes.empty()) return std::string();
        std::string file;
        for (char c : name)
            file += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_'
                        ? c
                        : '_';
        // Two members whose names differ only where the file name has '_'
        // would otherwise share one file, the second replacing the first.
        const std::size_t dot = file.find_last_of('.');
        const std::string stem = dot == std::string::npos ? file : file.substr(0, dot);
        const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
        // For example, "a b.jpg" is filed as "a_b.jpg"; a different member really called "a_b.jpg"
        // then becomes "a_b~2.jpg". The number goes before the extension so that the file type
        // stays recognisable.
        for (int k = 2; pictureNames.count(file); ++k) {
            file = stem;
            file += "~" + std::to_string(k);
            file += ext;
        }
        pictureNames.insert(file);
        std::string relative = "pictures/" + file;
        files->push_back({"pictures", file, bytes});
        pictureFiles[registryName(name)] = relative;
        return relative;
    }

    // Builds one scene's GLB and its part of show.toml. Objects, cameras and lights become nodes
    // in that order, and the controllers come last because they need the finished
    // transform-to-node map. The text is appended to *toml only at the end, so a failure adds
    // nothing to it.
    bool scene(int position, const Scene& s, const std::string& glbName, std::string* toml) {
        const std::string where = kShowSceneNames[position];
        GlbWriter w;
        const std::vector<std::string> names = uniqueNames(s);
        std::vector<int> roots;
        // Cameras, lights and controllers point at their targets by the address of a Transform
        // inside the loaded scene, so that address is the key. The Scene records must stay in
        // place and alive while this map is used.
        std::map<const Transform*, int> nodeOfTransform;
        std::map<const Material*, int> materialIndex;
        // Maps a picture's registry name to its glTF texture index, not its image index, since
        // that is what a material refers to. It is per scene because each GLB embeds its own base
        // pictures.
        std::map<std::string, int> imageIndex;
        std::set<std::string> materialNames;
        // Material and light tables are gathered apart from the scene's own keys. In TOML a key
        // belongs to the latest table header, so all keys of [[scene]] must come before its first
        // [scene.materials...] or [scene.lights...] table.
        std::string materialsToml;

        auto addNode = [&](const std::string& name, const Transform& t) {
            double p[3], q[4];
            exchangeYz(t.position, p);
            exchangeYzRotation(t.rotation, q);
            const int index = w.add("nodes", {{"name", name},
                                              {"translation", {p[0], p[1], p[2]}},
                                              {"rotation", {q[0], q[1], q[2], q[3]}}});
            // Each node becomes a root, because the transforms are world transforms and there is
            // no parent to hang it under.
            roots.push_back(index);
            return index;
        };
        // The show file's line naming a camera's or light's target, when it
        // is a node written before it.
        auto targetLine = [&](const Transform* target) -> std::string {
            auto it = nodeOfTransform.find(target);
            if (it == nodeOfTransform.end()) return "";  // no target, or one not written yet
            return "target = " + tomlString(w.doc["nodes"][it->second]["name"]) + "\n";
        };
        // Returns the glTF index of a material, writing it to the GLB and to the TOML on first
        // use. Later face groups with the same Material pointer get the stored index, so a shared
        // material is written once per scene.
        auto materialOf = [&](const Material* m) -> int {
            auto it = materialIndex.find(m);
            if (it != materialIndex.end()) return it->second;
            // The scene file keeps no material names: a textured one is named
            // after its picture, the rest by their id.
            std::string name = "Material" + std::to_string(m->id);
            if (m->textures[1] && m->textures[1]->fileName[0]) {
                std::string stem = m->textures[1]->fileName;
                stem = stem.substr(0, stem.find_last_of('.'));
                // The first material with "wall.jpg" is called "wall"; a second one using the same
                // picture finds that name taken and keeps its id name, such as "Material7".
                if (!stem.empty() && !materialNames.count(stem)) name = stem;
            }
            materialNames.insert(name);
            // glTF's factors are linear; the show's colours are display values.
            nlohmann::json pbr = {{"baseColorFactor",
                                   {displayToLinear(m->diffuse[0]), displayToLinear(m->diffuse[1]),
                                    displayToLinear(m->diffuse[2]), m->opacity}},
                                  {"metallicFactor", 0.0},
                                  {"roughnessFactor", 1.0}};
            // The name is written as a quoted key, so a dot or a space in it does not split it
            // into nested tables or break the header.
            std::string mt = "\n[scene.materials." + tomlString(name) + "]\n";
            // Opacity decides first: a material with opacity 1 is written as opaque whatever its
            // blend mode, and only below 1 does mode 1 make it additive rather than see-through.
            const bool seeThrough = m->opacity < 1;
            mt += "blend = " +
                  std::string(!seeThrough         ? "\"opaque\""
                              : m->blendMode == 1 ? "\"additive\""
                                                  : "\"see-through\"") +
                  "\n";
            mt += "opacity = " + tomlFloat(m->opacity) + "\n";
            mt += std::string("two_sided = ") + (m->twoSided ? "true" : "false") + "\n";
            mt += "self_illumination = " + tomlFloat(m->selfIllumination) + "\n";
            // These colours are written as the display values the scene holds, unlike the linear
            // factors that go into the GLB.
            mt += "diffuse = " + tomlColour(m->diffuse) + "\n";
            mt += "ambient = " + tomlColour(m->ambient) + "\n";
            mt += "specular = " + tomlColour(m->specular) + "\n";
            if (m->textures[1]) {
                const std::string picture = m->textures[1]->fileName;
                const std::vector<unsigned char> bytes = member(picture);
                if (bytes.empty()) {
                    warnings->push_back(where + ": material " + name + ": its base picture " +
                                        picture + " is not in the archive and is left out");
                } else {
                    // The base picture is embedded in the GLB, once per scene however many
                    // materials use it, and does not go through pictureFile.
                    if (!imageIndex.count(registryName(picture))) {
                        const int view = w.view(bytes.data(), bytes.size());
                        const int image = w.add(
                            "images",
                            {{"name", picture}, {"bufferView", view}, {"mimeType", "image/jpeg"}});
                        imageIndex[registryName(picture)] = w.add("textures", {{"source", image}});
                    }
                    pbr["baseColorTexture"] = {{"index", imageIndex[registryName(picture)]}};
                }
            }
            // The core glTF material has no place for detail and reflection pictures, so they are
            // saved under pictures/ and named in show.toml with their amounts. They sit in texture
            // slots 2 and 3, hence the 2 + k below.
            const char* slotKeys[2][2] = {{"detail", "detail_amount"},
                                          {"reflection", "reflection_amount"}};
            const float amounts[2] = {m->detailAmount, m->reflectionAmount};
            for (int k = 0; k < 2; ++k) {
                const SceneTexture* t = m->textures[2 + k];
                if (!t) continue;
                const std::string file = pictureFile(t->fileName);
                if (file.empty()) {
                    if (!error->empty()) return -1;
                    std::string warning = where;
                    warning += ": material " + name + ": picture " + t->fileName +
                               " is not in the archive and is left out";
                    warnings->push_back(std::move(warning));
                    continue;
                }
                mt += std::string(slotKeys[k][0]) + " = " + tomlString(file) + "\n";
                mt += std::string(slotKeys[k][1]) + " = " + tomlFloat(amounts[k]) + "\n";
            }
            // Self-illumination is a single grey level, so the same linear value serves all three
            // emissive channels.
            const double glow = displayToLinear(m->selfIllumination);
            nlohmann::json mat = {{"name", name},
                                  {"pbrMetallicRoughness", pbr},
                                  {"emissiveFactor", {glow, glow, glow}},
                                  {"doubleSided", m->twoSided != 0}};
            if (seeThrough) mat["alphaMode"] = "BLEND";
            materialsToml += mt;
            const int index = w.add("materials", mat);
            materialIndex[m] = index;
            return index;
        };

        // Must advance once for each object, camera and light, including those that are left out;
        // otherwise every later node would take its neighbour's name.
        size_t nameAt = 0;
        for (int i = 0; i < s.objectCount; ++i) {
            const SceneObject& o = s.objects[i];
            if (isAlphaPrimer(o)) {
                ++nameAt;
                ++notes->primers;
                continue;
            }
            const int node = addNode(names[nameAt++], o.transform);
            nodeOfTransform[&o.transform] = node;
            // An object without vertices still keeps its node, since a camera or light may target
            // it or a controller may move it.
            if (o.vertexCount <= 0) continue;
            std::vector<float> positions, normals, uvs;
            for (int v = 0; v < o.vertexCount; ++v) {
                float p[3], n[3];
                exchangeYz(o.vertices[v].position, p);
                exchangeYz(o.vertices[v].normal, n);
                positions.insert(positions.end(), p, p + 3);
                normals.insert(normals.end(), n, n + 3);
                uvs.insert(uvs.end(), {o.vertices[v].u, o.vertices[v].v});
            }
            nlohmann::json primitives = nlohmann::json::array();
            int pos = -1, nor = -1, uv = -1;
            for (int g = 0; g < o.faceGroupCount; ++g) {
                const FaceGroup& group = o.faceGroups[g];
                // Groups the drawing skips are left out.
                if (!group.material || group.faceCount <= 0) continue;
                // The vertex data is added at the first group that is really drawn, and all groups
                // of the object then share it. An object whose groups are all skipped thus leaves
                // no unused data in the GLB.
                if (pos < 0) {
                    pos = w.floatAccessor(positions, 3, true, gltfArrayBuffer);
                    nor = w.floatAccessor(normals, 3, false, gltfArrayBuffer);
                    uv = w.floatAccessor(uvs, 2, false, gltfArrayBuffer);
                }
                std::vector<std::uint32_t> indices;
                for (int f = 0; f < group.faceCount; ++f) {
                    const std::int32_t* x = group.faces[f].index;
                    // Exchanging two axes mirrors the geometry and would turn each triangle inside
                    // out, so the last two corners are swapped: 0, 1, 2 is written as 0, 2, 1.
                    indices.insert(indices.end(),
                                   {std::uint32_t(x[0]), std::uint32_t(x[2]), std::uint32_t(x[1])});
                }
                const int material = materialOf(group.material);
                if (material < 0) return false;
                primitives.push_back(
                    {{"attributes", {{"POSITION", pos}, {"NORMAL", nor}, {"TEXCOORD_0", uv}}},
                     {"indices", w.indexAccessor(indices)},
                     {"material", material}});
            }
            if (primitives.empty()) continue;
            w.doc["nodes"][node]["mesh"] =
                w.add("meshes", {{"name", names[nameAt - 1]}, {"primitives", primitives}});
        }
        std::string sceneToml = "\n[[scene]]\nsource = " + tomlString(glbName) +
                                "\nframes = " + std::to_string(s.frameCount) + "\n";
        for (int i = 0; i < s.cameraCount; ++i) {
            const SceneCamera& c = s.cameras[i];
            const int node = addNode(names[nameAt++], c.transform);
            nodeOfTransform[&c.transform] = node;
            // The other cameras stay as plain nodes, so that a target or a controller pointing at
            // one still finds it.
            if (i != s.currentCamera) continue;  // only the current camera films
            w.doc["nodes"][node]["camera"] =
                w.add("cameras", {{"name", c.name},
                                  {"type", "perspective"},
                                  {"perspective",
                                   {{"yfov", c.fieldOfView / degreesPerRadian},
                                    {"znear", c.nearDistance},
                                    {"zfar", c.farDistance},
                                    {"aspectRatio", showViewAspect}}}});
            sceneToml += "camera = " + tomlString(names[nameAt - 1]) + "\n";
            sceneToml += targetLine(c.target);
        }
        sceneToml += "ambient = " + tomlColour(s.ambient) + "\nlight_scale = 1.0\n";
        // Slots above the scene's lights keep an earlier scene's lights; the
        // builder would fill them with dark ones.
        if (s.lightCount < lightSlotsUsed) {
            sceneToml += "keep_earlier_lights = true\n";
            ++notes->keptLights;
        }
        lightSlotsUsed = std::max(lightSlotsUsed, s.lightCount);
        notes->lights += s.lightCount;
        notes->objects += s.objectCount;
        std::string lightsToml;
        for (int i = 0; i < s.lightCount; ++i) {
            const SceneLight& l = s.lights[i];
            if (isDarkSlot(l)) {
                ++nameAt;
                ++notes->darkSlots;
                continue;
            }
            const int node = addNode(names[nameAt++], l.transform);
            nodeOfTransform[&l.transform] = node;
            // Also keeps the index into the three type names within bounds. The node has been
            // added by then and stays, only without a light.
            if (l.type < 0 || l.type > 2) {
                warnings->push_back(where + ": light " + l.name +
                                    " has an unknown type and is left out");
                continue;
            }
            const char* types[3] = {"point", "spot", "directional"};
            nlohmann::json light = {{"name", l.name},
                                    {"type", types[l.type]},
                                    {"color", {l.colour[0], l.colour[1], l.colour[2]}},
                                    {"intensity", glTFIntensity(l)}};
            // In glTF a light without a range reaches without limit, which suits one that does not
            // attenuate. A range must be above zero there, and it has no meaning for a directional
            // light.
            if (l.attenuate && l.range > 0 && l.type != 2) light["range"] = l.range;
            // The scene stores full cone angles in degrees, glTF half angles in radians: a hotspot
            // of 60 becomes 30 degrees, or about 0.524.
            if (l.type == 1)
                light["spot"] = {{"innerConeAngle", l.hotspot / 2 / degreesPerRadian},
                                 {"outerConeAngle", l.falloff / 2 / degreesPerRadian}};
            const int index = w.add("lights", light);
            w.doc["nodes"][node]["extensions"] = {{"KHR_lights_punctual", {{"light", index}}}};
            lightsToml += "\n[scene.lights." + tomlString(names[nameAt - 1]) + "]\n";
            lightsToml += "multiplier = " + tomlFloat(l.multiplier) + "\n";
            lightsToml += std::string("attenuate = ") + (l.attenuate ? "true" : "false") + "\n";
            lightsToml += "range = " + tomlFloat(l.range) + "\n";
            lightsToml += targetLine(l.target);
        }
        // The lights were gathered under a top-level "lights" array only so that w.add could
        // number them. glTF expects that list inside the extension, so it is moved there and the
        // temporary key removed before the file is finished.
        if (w.doc.contains("lights")) {
            w.doc["extensionsUsed"] = {"KHR_lights_punctual"};
            w.doc["extensions"] = {{"KHR_lights_punctual", {{"lights", w.doc["lights"]}}}};
            w.doc.erase("lights");
        }
        // The baked keys: one per frame, linear, so a rebuild samples them back exactly.
        std::map<int, const Controller*> driving;
        for (int i = 0; i < s.controllerCount; ++i) {
            const Controller& c = s.controllers[i];
            auto it = nodeOfTransform.find(c.target);
            if (it != nodeOfTransform.end() && c.keyCount > 0)
                driving[it->second] = &c;  // the last one wins
        }
        if (!driving.empty()) {
            nlohmann::json samplers = nlohmann::json::array(), channels = nlohmann::json::array();
            for (auto& [node, c] : driving) {
                std::vector<float> times, translations, rotations;
                for (int k = 0; k < c->keyCount; ++k) {
                    times.push_back(frameSeconds(k));
                    float p[3], q[4];
                    exchangeYz(c->keys[k].position, p);
                    exchangeYzRotation(c->keys[k].rotation, q);
                    translations.insert(translations.end(), p, p + 3);
                    rotations.insert(rotations.end(), q, q + 4);
                }
                // Both samplers of a node share one set of key times. Each channel refers to the
                // sampler pushed just before it, so the first node uses samplers 0 and 1, the next
                // 2 and 3.
                const int input = w.floatAccessor(times, 1, true);
                const int t = w.floatAccessor(translations, 3);
                const int r = w.floatAccessor(rotations, 4);
                samplers.push_back({{"input", input}, {"output", t}, {"interpolation", "LINEAR"}});
                channels.push_back({{"sampler", samplers.size() - 1},
                                    {"target", {{"node", node}, {"path", "translation"}}}});
                samplers.push_back({{"input", input}, {"output", r}, {"interpolation", "LINEAR"}});
                channels.push_back({{"sampler", samplers.size() - 1},
                                    {"target", {{"node", node}, {"path", "rotation"}}}});
            }
            w.add("animations",
                  {{"name", "baked"}, {"samplers", samplers}, {"channels", channels}});
        }
        w.doc["scenes"] = nlohmann::json::array({{{"nodes", roots}}});
        w.doc["scene"] = 0;
        files->push_back({"", glbName, w.finish()});
        *toml += sceneToml + materialsToml + lightsToml;
        return true;
    }
};

// An existing folder is accepted, as is a link to one, since stat follows links. The final check
// rejects a plain file of that name; parent folders are not created.
bool makeFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder the user named may be a link to one; pictures/ inside it and
// every file are reached by name and never through a link. Without force,
// nothing is written when any of the files is already there.
int writeExport(const std::string& folder, const std::vector<ExportFile>& files, int force,
                std::string* error) {
    if (!makeFolder(folder))
        return *error = folder + ": the folder cannot be made: " + std::strerror(errno), 0;
    const int top = atomic_open_folder(folder.c_str());
    if (top < 0) return *error = folder + ": " + std::strerror(errno), 0;
    const int pictures = atomic_open_subfolder(top, "pictures", 1);
    if (pictures < 0) {
        *error =
            folder + "pictures: " +
            (errno == ELOOP ? std::string("is a symbolic link, which is not followed")
                            : std::string("the folder cannot be made: ") + std::strerror(errno));
        close(top);
        return 0;
    }
    // Files are addressed by folder descriptor and plain name; the full path from shown is only
    // for messages.
    auto in = [&](const ExportFile& f) { return f.subfolder.empty() ? top : pictures; };
    auto shown = [&](const ExportFile& f) {
        return folder + (f.subfolder.empty() ? "" : f.subfolder + "/") + f.name;
    };
    int ok = 1;
    if (!force) {
        int existing = 0;
        std::string first;
        for (const ExportFile& f : files) {
            struct stat st;
            // With AT_SYMLINK_NOFOLLOW a link under that name counts as existing even when it
            // points nowhere.
            if (fstatat(in(f), f.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // Only the first clash is named and the rest are counted: three existing files read as
            // the first "and 2 other files of the export already exist".
            if (!existing++) first = shown(f);
        }
        if (existing) {
            *error = first +
                     (existing > 1 ? " and " + std::to_string(existing - 1) +
                                         " other files of the export already exist"
                                   : " already exists") +
                     "; give --force to replace them, or another folder";
            ok = 0;
        }
    }
    // Stops at the first file that cannot be written; those written before it stay in the folder.
    for (std::size_t i = 0; ok && i < files.size(); ++i)
        ok = writeFileInFolder(in(files[i]), files[i].name, shown(files[i]), files[i].bytes, 0644,
                               force ? ATOMIC_REPLACE : ATOMIC_KEEP, error);
    close(pictures);
    close(top);
    return ok;
}

// Asks libopenmpt for the module's format to use as the file extension. A module that does not
// load, or reports no type, is called "s3m".
std::string moduleExtension(const std::vector<unsigned char>& module) {
    openmpt_module* m =
        openmpt_module_create_from_memory2(module.data(), module.size(), openmpt_log_func_silent,
                                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!m) return "s3m";
    const char* type = openmpt_module_get_metadata(m, "type");
    // The text is copied before the library's string is freed and the module destroyed.
    std::string ext = type && *type ? type : "s3m";
    openmpt_free_string(type);
    openmpt_module_destroy(m);
    // The result becomes part of a file name, so anything but letters and digits, such as a slash
    // or a space, falls back to "s3m".
    for (char c : ext)
        if (!std::isalnum(static_cast<unsigned char>(c))) return "s3m";
    return ext;
}

int exportFiles(const std::string& archive, const std::vector<Scene*>& scenes,
                std::vector<ExportFile>* files, std::vector<std::string>* warnings,
                ExportNotes* notes, std::string* error) {
    // The fields are filled by position, so this list must follow the order in which Exporter
    // declares them.
    Exporter e{files, warnings, error, notes, 0, {}, {}};
    std::string toml =
        "# The show, exported by vortimance-export; vortimance-build makes it an archive again.\n";
    // Sky, logo and module are top-level keys and have to be in the text before the first
    // [[scene]] header, or TOML would read them as part of a scene.
    std::string sky = "sky = [";
    for (int k = 0; k < 6; ++k) {
        const std::string file = e.pictureFile(skyMember(k));
        if (file.empty())
            return error->empty() ? (*error = archive + ": " + skyMember(k) + " is missing", 0) : 0;
        sky += tomlString(file) + (k < 5 ? ", " : "]\n");
    }
    const std::string logo = e.pictureFile(logoMember);
    if (logo.empty()) return error->empty() ? (*error = archive + ": logo.jpg is missing", 0) : 0;
    toml += "logo = " + tomlString(logo) + "\n" + sky;
    const std::vector<unsigned char> module = member(moduleMember);
    if (module.empty()) return *error = archive + ": music.s3m is missing", 0;
    const std::string moduleFile = "music." + moduleExtension(module);
    files->push_back({"", moduleFile, module});
    toml += "module = " + tomlString(moduleFile) + "\n";
    for (int i = 0; i < 6; ++i) {
        std::string glb = kShowSceneNames[i];
        glb = glb.substr(0, glb.find('.')) + ".glb";
        if (!e.scene(i, *scenes[i], glb, &toml)) return 0;
    }
    // Added last, and writeExport keeps this order, so show.toml is written only after all the
    // files it names.
    files->push_back({"", "show.toml", std::vector<unsigned char>(toml.begin(), toml.end())});
    return 1;
}

}  // namespace

int exportShow(const std::string& archive, const std::string& outFolder, int force,
               std::vector<std::string>* warnings, std::string* error,
               std::vector<std::string>* notes) {
    // The registry is global: the mount here is what member, ramfopen and resource_exists read
    // from afterwards, and clearing it first keeps members of an earlier mount from standing in
    // for missing ones.
    reset_registry();
    if (!mount_archive(archive.c_str(), 0))
        return *error = archive + ": not a show archive (it cannot be mounted)", 0;
    // Everything is read and checked before the first file is written.
    std::vector<Scene*> scenes;
    // Every return after this point has to call release once, as the vector holds plain pointers.
    // On a failed load it frees the scenes read so far.
    auto release = [&scenes] {
        for (Scene* s : scenes) freeSceneRecords(s);
    };
    for (int i = 0; i < 6; ++i) {
        RamFile* f = ramfopen(kShowSceneNames[i]);
        Scene* s = f ? readSceneFile(f, nullptr, nullptr) : nullptr;
        if (f) ramfclose(f);
        if (!s) {
            release();
            return *error = archive + ": scene " + kShowSceneNames[i] + " is missing or damaged", 0;
        }
        scenes.push_back(s);
    }
    for (const std::string& name :
         {std::string(logoMember), std::string(moduleMember), skyMember(0), skyMember(1),
          skyMember(2), skyMember(3), skyMember(4), skyMember(5)})
        if (!resource_exists(name.c_str())) {
            release();
            return *error = archive, *error += ": " + name + " is missing", 0;
        }
    // The slash lets file names simply be appended. An empty name is left empty, because adding a
    // slash would turn it into the root folder; makeFolder then fails on it.
    const std::string folder =
        outFolder.empty() || outFolder.back() == '/' ? outFolder : outFolder + "/";
    std::vector<ExportFile> files;
    ExportNotes counted;
    const int made = exportFiles(archive, scenes, &files, warnings, &counted, error);
    // The caller may pass null for the notes. They are filled from the counts even when
    // exportFiles failed part way, so they mean something only if the export succeeded.
    if (notes) {
        notes->clear();
        notes->push_back(
            "materials: the archive keeps no material names; a textured one is named after its "
            "picture, the others MaterialN");
        if (counted.objects > 0)
            notes->push_back("objects: the scenes keep world transforms only; the " +
                             std::to_string(counted.objects) +
                             " objects come back without parents, each moving object with one "
                             "baked key a frame");
        if (counted.lights > 0)
            notes->push_back(
                "lights: in glTF's units for Blender's Lighting Mode Standard (the default): "
                "multiplier 1 imports as a 12.57 W point or spot light and a 3.14 W/m^2 sun; "
                "Blender's point lights fall off with distance, the show's do not; show.toml "
                "keeps the exact multipliers");
        if (counted.darkSlots > 0)
            notes->push_back(std::to_string(counted.darkSlots) +
                             " dark lights the builder added are left out (it adds them again)");
        if (counted.primers > 0)
            notes->push_back(
                "the invisible see-through speck the builder added is left out (it adds it again)");
        if (counted.keptLights > 0)
            notes->push_back(std::to_string(counted.keptLights) +
                             " scenes are lit by an earlier scene's lights too: their [[scene]] "
                             "has keep_earlier_lights = true");
    }
    // The scenes can go before writing starts, because the files hold their own copies of all
    // bytes. A failed build skips writeExport, so the output folder is not even created.
    release();
    return made && writeExport(folder, files, force, error);
}

// Scene loading, octree building and culling figures for a scene the size of
// the largest the show plays: 24 objects, the largest with 1152 vertices and
// one group of 2304 faces, 11 textures of 256 x 256, 875 frames.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/test_jpeg.h"

#include "platform/gfx/d3dx.h"
#include "render/cull.h"
#include "scene/scene.h"
#include "scene/scene_writer.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/ramfile.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

Bytes encodeJpeg(int size, unsigned seed) {
    return testsupport::encodeJpeg(
        size, size, 3,
        [&](int x, int y, unsigned char* s) {
            s[0] = static_cast<unsigned char>(128 + 100 * std::sin((x + seed) * 0.05));
            s[1] = static_cast<unsigned char>(128 + 100 * std::cos((y + seed) * 0.07));
            s[2] = static_cast<unsigned char>((x * y + seed) & 0xFF);
        },
        85);
}

// A torus of rings x sides vertices and 2 x rings x sides faces.
void torus(int rings, int sides, float major, float minor, std::vector<Vertex>& vertices,
           std::vector<Face>& faces) {
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) {
            float a = 6.2831853f * i / rings, b = 6.2831853f * j / sides;
            Vertex v = {};
            v.normal[0] = std::cos(a) * std::cos(b);
            v.normal[1] = std::sin(a) * std::cos(b);
            v.normal[2] = std::sin(b);
            v.position[0] = (major + minor * std::cos(b)) * std::cos(a);
            v.position[1] = (major + minor * std::cos(b)) * std::sin(a);
            v.position[2] = minor * std::sin(b);
            v.u = 4.0f * i / rings;
            v.v = -2.0f * j / sides;
            vertices.push_back(v);
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) {
            int a = i * sides + j, b = ((i + 1) % rings) * sides + j;
            int c = ((i + 1) % rings) * sides + (j + 1) % sides, d = i * sides + (j + 1) % sides;
            faces.push_back({{a, b, c}});
            faces.push_back({{a, c, d}});
        }
}

struct BigScene {
    std::deque<std::vector<Vertex>> vertices;
    std::deque<std::vector<Face>> faces;
    std::deque<FaceGroup> groups;
    std::vector<SceneObject> objects;
    std::vector<SceneCamera> cameras;
    std::vector<SceneLight> lights;
    std::vector<Material> materials;
    std::vector<SceneTexture> textures;
    std::deque<std::vector<ControllerKey>> keys;
    std::vector<Controller> controllers;
    Scene scene = {};

    BigScene() {
        const int frames = 875;
        for (int k = 0; k < 24; ++k) {
            vertices.emplace_back();
            faces.emplace_back();
            if (k == 0)
                torus(48, 24, 20, 6, vertices.back(), faces.back());  // 1152 / 2304
            else
                torus(16, 8, 3, 1, vertices.back(), faces.back());  // 128 / 256
            for (Vertex& v : vertices.back()) v.position[0] += 30.0f * (k % 5);
            FaceGroup g = {};
            g.faceCount = static_cast<std::int32_t>(faces.back().size());
            g.faces = faces.back().data();
            g.materialId = k % 11;
            groups.push_back(g);
            SceneObject o = {};
            o.id = k;
            o.transform = {{0, 0, 0}, {0, 0, 0, 1}};
            o.vertexCount = static_cast<std::int32_t>(vertices.back().size());
            o.faceGroupCount = 1;
            std::snprintf(o.name, sizeof o.name, "Torus%02d", k);
            o.vertices = vertices.back().data();
            o.faceGroups = &groups.back();
            objects.push_back(o);
        }
        SceneCamera c = {};
        c.id = 100;
        c.targetId = 0;
        c.transform = {{0, -80, 10}, {0, 0, 0, 1}};
        c.fieldOfView = 45;
        c.nearDistance = 0.1f;
        c.farDistance = 1000;
        std::strcpy(c.name, "Camera01");
        cameras.push_back(c);
        for (int k = 0; k < 7; ++k) {
            SceneLight l = {};
            l.id = 200 + k;
            l.targetId = -1;
            l.transform = {{float(k), 10, 10}, {0, 0, 0, 1}};
            l.colour[0] = l.colour[1] = l.colour[2] = 1;
            l.multiplier = 1;
            l.hotspot = l.falloff = -1;
            std::snprintf(l.name, sizeof l.name, "Omni%02d", k);
            lights.push_back(l);
        }
        for (int k = 0; k < 11; ++k) {
            Material m = {};
            m.id = k;
            m.textureIds[0] = m.textureIds[2] = m.textureIds[3] = -1;
            m.textureIds[1] = 300 + k;
            m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.8f;
            m.opacity = 1;
            materials.push_back(m);
            SceneTexture t = {};
            t.id = 300 + k;
            std::snprintf(t.fileName, sizeof t.fileName, "Tex%02d.jpg", k);
            textures.push_back(t);
        }
        for (int k = 0; k < 25; ++k) {
            keys.emplace_back(frames);
            for (int f = 0; f < frames; ++f)
                keys.back()[f] = {{float(f), 0, 0},
                                  {0, 0, std::sin(f * 0.01f), std::cos(f * 0.01f)}};
            Controller ctl = {};
            ctl.targetId = k < 24 ? k : 100;
            ctl.keyCount = frames;
            ctl.keys = keys.back().data();
            controllers.push_back(ctl);
        }
        scene.objectCount = 24;
        scene.materialCount = 11;
        scene.textureCount = 11;
        scene.cameraCount = 1;
        scene.lightCount = 7;
        scene.frameCount = frames;
        scene.controllerCount = 25;
        scene.objects = objects.data();
        scene.cameras = cameras.data();
        scene.lights = lights.data();
        scene.materials = materials.data();
        scene.textures = textures.data();
        scene.controllers = controllers.data();
    }
};

void releaseTextures(Scene* s) {
    for (std::int32_t k = 0; k < s->textureCount; ++k)
        if (s->textures[k].handle) s->textures[k].handle->Release();
}

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

int main() {
    BigScene big;
    Bytes sceneBytes = writeScene(big.scene);
    std::vector<ArchiveMember> members = {{"BIG.SOL", sceneBytes, default_block_method}};
    for (int k = 0; k < 11; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "TEX%02d.JPG", k);
        members.push_back(
            {name, encodeJpeg(256, static_cast<unsigned>(k * 37)), default_block_method});
    }
    std::string path = (std::filesystem::temp_directory_path() /
                        ("bench_scene_" + std::to_string(::getpid()) + ".dat"))
                           .string();
    if (!write_archive(path.c_str(), members) || !mount_archive(path.c_str(), 0)) {
        std::fprintf(stderr, "bench_scene: could not make the archive\n");
        return 1;
    }
    std::printf(
        "scene file: %zu bytes, 24 objects, largest 1152 vertices / 2304 faces, "
        "11 textures 256x256, 25 controllers x 875 keys\n",
        sceneBytes.size());

    // Whole load: parse, 11 JPEG decodes with 8 mip levels each, octrees.
    {
        const int runs = 10;
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            Scene* s = loadScene("big.sol", 50);
            if (!s || !s->textures[10].handle) {
                std::fprintf(stderr, "bench_scene: load failed\n");
                return 1;
            }
            releaseTextures(s);
            freeScene(s);
        }
        std::printf("loadScene with textures:        %8.2f ms per scene\n",
                    1e3 * secondsSince(start) / runs);
    }
    // The same without pictures: the reader and the octrees alone.
    {
        const int runs = 200;
        RamFile* file = ramfopen("big.sol");
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            ramfseek(file, 0, SEEK_SET);
            Scene* s = loadSceneFromStream(file, "big.sol", 50, 0);
            if (!s) return 1;
            freeScene(s);
        }
        std::printf("loadScene without textures:     %8.3f ms per scene\n",
                    1e3 * secondsSince(start) / runs);
        ramfclose(file);
    }

    std::vector<Vertex>& vertices = big.vertices.front();
    FaceGroup group = big.groups.front();
    group.octree = nullptr;
    group.indices = nullptr;
    group.firstIndexIsLowest = 1;
    {
        const int runs = 2000;
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            buildOctree(&group, vertices.data(), 50);
            if (r + 1 < runs) freeOctree(group.octree);
        }
        int nodes = 0;
        std::vector<const OctreeNode*> stack = {group.octree};
        while (!stack.empty()) {
            const OctreeNode* n = stack.back();
            stack.pop_back();
            ++nodes;
            for (const OctreeNode* c : n->children)
                if (c) stack.push_back(c);
        }
        std::printf("buildOctree (2304 faces):       %8.2f us per group, %d nodes\n",
                    1e6 * secondsSince(start) / runs, nodes);
    }

    // A view that sees a quarter of the torus: x < 0 and y < 0.
    for (Plane& p : cullPlanes) p = {0, 0, 0, -1};
    cullPlanes[0] = {1, 0, 0, 0};
    cullPlanes[1] = {0, 1, 0, 0};
    std::vector<MeshVertex> buffer(maxObjectVertices);
    const std::int32_t vertexCount = static_cast<std::int32_t>(vertices.size());
    for (int layout : {layoutBase, layoutBaseReflection}) {
        const int runs = 20000;
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            group.remapBase = faceGroupRemapBase(group);
            emittedVertexCount = 0;
            std::memset(vertexRemap, 0xFF, sizeof(std::uint16_t) * vertexCount);
            cullFaceGroup(&group, vertices.data(), layout, buffer.data(), identity);
        }
        double octree = 1e6 * secondsSince(start) / runs;
        const int emittedFaces = group.indexCount / 3, emittedVertices = emittedVertexCount;

        start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            group.remapBase = faceGroupRemapBase(group);
            emittedVertexCount = 0;
            std::memset(vertexRemap, 0xFF, sizeof(std::uint16_t) * vertexCount);
            group.indexCount = 0;
            for (std::int32_t f = 0; f < group.faceCount; ++f)
                emitFace(&group, group.faces[f], vertices.data(), layout, buffer.data(), identity);
        }
        double all = 1e6 * secondsSince(start) / runs;
        std::printf(
            "cullFaceGroup, quarter view, layout %d: %7.2f us (%d faces, %d vertices); "
            "every face without the octree: %7.2f us (%d faces)\n",
            layout, octree, emittedFaces, emittedVertices, all, group.indexCount / 3);
    }
    freeOctree(group.octree);
    std::free(group.indices);
    reset_registry();
    std::remove(path.c_str());
    return 0;
}

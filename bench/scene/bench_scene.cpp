// Scene loading, octree building and culling figures for a scene the size of
// the largest the show plays: 24 objects, the largest with 1152 vertices and
// one group of 2304 faces, 11 textures of 256 x 256, 875 frames.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/test_jpeg.h"

#include "platform/device/d3dx.h"
#include "render/cull.h"
#include "scene/scene.h"
#include "scene/scene_model.h"
#include "storage/archive.h"
#include "storage/archive_writer.h"
#include "storage/ramfile.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<unsigned char>;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The seed shifts all three channels, so each texture gets a different picture. Red and green
// swing 100 either side of 128 and stay within 28 to 228, so those casts cannot overflow; blue is
// masked to its low byte and wraps.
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
    // Vertices go in ring by ring, which puts vertex (i, j) at index i * sides + j. The face loop
    // below relies on that, so the vector must be empty on entry.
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
            // Texture coordinates leave the 0 to 1 range on purpose of the formula: with 48 rings
            // u climbs from 0 to about 3.92, while v runs downwards from 0 and stays above -2.
            v.u = 4.0f * i / rings;
            v.v = -2.0f * j / sides;
            vertices.push_back(v);
        }
    for (int i = 0; i < rings; ++i)
        for (int j = 0; j < sides; ++j) {
            // The modulo closes both circles without duplicate seam vertices. With 48 rings of 24
            // sides, the last quad (i = 47, j = 23) has a = 1151, b = 23, c = 0 and d = 1128,
            // joining the last ring to the first.
            int a = i * sides + j, b = ((i + 1) % rings) * sides + j;
            int c = ((i + 1) % rings) * sides + (j + 1) % sides, d = i * sides + (j + 1) % sides;
            faces.push_back({{a, b, c}});
            faces.push_back({{a, c, d}});
        }
}

// Ids tie the parts together: objects 0 to 23, camera 100, lights from 200, materials 0 to 10 and
// textures from 300. Face groups, materials and controllers refer to these numbers, so a changed
// range must be changed wherever it is used.
SceneModel bigScene() {
    const int frames = 875;
    SceneModel scene;
    scene.frameCount = frames;
    for (int k = 0; k < 24; ++k) {
        ModelObject o;
        o.id = k;
        o.name = "Torus" + std::string(k < 10 ? "0" : "") + std::to_string(k);
        ModelFaceGroup g;
        g.materialId = k % 11;
        if (k == 0)
            torus(48, 24, 20, 6, o.vertices, g.faces);  // 1152 / 2304
        else
            torus(16, 8, 3, 1, o.vertices, g.faces);  // 128 / 256
        // This spreads the tori over five columns, at x = 0, 30, 60, 90 and 120. Object 0 is not
        // moved and stays centred on the origin, which the quarter view in main depends on.
        for (Vertex& v : o.vertices) v.position[0] += 30.0f * (k % 5);
        o.faceGroups.push_back(std::move(g));
        scene.objects.push_back(std::move(o));
    }
    ModelCamera c;
    c.id = 100;
    c.targetId = 0;
    c.transform = {{0, -80, 10}, {0, 0, 0, 1}};
    c.name = "Camera01";
    scene.cameras.push_back(c);
    for (int k = 0; k < 7; ++k) {
        ModelLight l;
        l.id = 200 + k;
        l.transform = {{float(k), 10, 10}, {0, 0, 0, 1}};
        l.range = 0;
        l.name = "Omni0" + std::to_string(k);
        scene.lights.push_back(l);
    }
    for (int k = 0; k < 11; ++k) {
        ModelMaterial m;
        m.id = k;
        m.textureIds[1] = 300 + k;
        m.diffuse[0] = m.diffuse[1] = m.diffuse[2] = 0.8f;
        scene.materials.push_back(m);
        scene.textures.push_back(
            {300 + k, "Tex" + std::string(k < 10 ? "0" : "") + std::to_string(k) + ".jpg"});
    }
    // One controller for each of the 24 objects and a last one for the camera. The sine and cosine
    // pair keeps each rotation at unit length.
    for (int k = 0; k < 25; ++k) {
        ModelController& ctl = addModelController(scene, k < 24 ? k : 100);
        for (int f = 0; f < frames; ++f)
            ctl.keys.push_back(
                {{float(f), 0, 0}, {0, 0, std::sin(f * 0.01f), std::cos(f * 0.01f)}});
    }
    return scene;
}

// Must run before freeScene, because it reads the scene's texture array. Entries without a handle
// are skipped.
void releaseTextures(Scene* s) {
    for (std::int32_t k = 0; k < s->textureCount; ++k)
        if (s->textures[k].handle) s->textures[k].handle->Release();
}

const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

int main() {
    const SceneModel big = bigScene();
    Bytes sceneBytes = writeSceneModel(big);
    // Members are stored under upper-case names but asked for as "big.sol" and "Tex00.jpg", so the
    // bench needs an archive lookup that ignores case.
    std::vector<ArchiveMember> members = {{"BIG.SOL", sceneBytes, default_block_method}};
    for (int k = 0; k < 11; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "TEX%02d.JPG", k);
        members.push_back(
            {name, encodeJpeg(256, static_cast<unsigned>(k * 37)), default_block_method});
    }
    // The process id keeps two benches running at once from writing the same archive.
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
            // Texture 10 is the last of the 11. Checking its handle stops the run if that picture
            // did not load, which would otherwise make the figure look too good.
            if (!s || !s->textures[10].handle) {
                std::fprintf(stderr, "bench_scene: load failed\n");
                return 1;
            }
            releaseTextures(s);
            freeScene(s);
        }
        // The time includes releasing the textures and freeing the scene. Seconds become
        // milliseconds per run: 0.5 s over 10 runs prints as 50 ms.
        std::printf("loadScene with textures:        %8.2f ms per scene\n",
                    1e3 * secondsSince(start) / runs);
    }
    // The same without pictures: the reader and the octrees alone.
    {
        const int runs = 200;
        RamFile* file = ramfopen("big.sol");
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            // The stream is opened once, outside the timing, so each run has to rewind it before
            // parsing again.
            ramfseek(file, 0, SEEK_SET);
            Scene* s = loadSceneFromStream(file, "big.sol", 50, 0);
            if (!s) return 1;
            freeScene(s);
        }
        std::printf("loadScene without textures:     %8.3f ms per scene\n",
                    1e3 * secondsSince(start) / runs);
        ramfclose(file);
    }

    std::vector<Vertex> vertices = big.objects.front().vertices;
    std::vector<Face> faces = big.objects.front().faceGroups.front().faces;
    // Zeroing the group leaves its octree and index pointers null at the start. It borrows the
    // storage of the faces vector, which must not be resized while the group is in use.
    FaceGroup group = {};
    group.faceCount = static_cast<std::int32_t>(faces.size());
    group.faces = faces.data();
    group.firstIndexIsLowest = 1;
    {
        const int runs = 2000;
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            buildOctree(&group, vertices.data(), 50);
            // The last tree is kept, since the node count and the culling runs below use it;
            // earlier ones are freed inside the timed loop.
            if (r + 1 < runs) freeOctree(group.octree);
        }
        int nodes = 0;
        // Walks the tree with an explicit stack instead of recursion. Child slots may be null and
        // are not counted.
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
    // A point is inside where the plane equation is negative. The filler planes give -1 everywhere
    // and reject nothing; these two give x and y, so (-20, -5, 0) is kept and (20, -5, 0) is
    // outside.
    cullPlanes[0] = {1, 0, 0, 0};
    cullPlanes[1] = {0, 1, 0, 0};
    std::vector<MeshVertex> buffer(maxObjectVertices);
    const std::int32_t vertexCount = static_cast<std::int32_t>(vertices.size());
    for (int layout : {layoutBase, layoutBaseReflection}) {
        const int runs = 20000;
        auto start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            // Emission state is global and must be reset before each pass. The memset turns each
            // 16-bit remap entry into 0xFFFF, the state before a vertex has a place in the buffer;
            // stale entries would refer to the previous run's vertices.
            group.remapBase = faceGroupRemapBase(group);
            emittedVertexCount = 0;
            std::memset(vertexRemap, 0xFF, sizeof(std::uint16_t) * vertexCount);
            cullFaceGroup(&group, vertices.data(), layout, buffer.data(), identity);
        }
        double octree = 1e6 * secondsSince(start) / runs;
        // Saved now because the second loop overwrites both counters. Three indices make one face.
        const int emittedFaces = group.indexCount / 3, emittedVertices = emittedVertexCount;

        start = Clock::now();
        for (int r = 0; r < runs; ++r) {
            group.remapBase = faceGroupRemapBase(group);
            emittedVertexCount = 0;
            std::memset(vertexRemap, 0xFF, sizeof(std::uint16_t) * vertexCount);
            // emitFace is called directly here, so the index count has to be cleared by hand or it
            // would carry on from the previous run.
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
    // Releases the tree kept from the last build and then the group's index array; the vertices
    // and faces belong to their vectors.
    freeOctree(group.octree);
    std::free(group.indices);
    reset_registry();
    std::remove(path.c_str());
    return 0;
}

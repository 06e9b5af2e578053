// glTF as glTF means it: linear factors, coloured emission, uv transforms,
// vertex colours, see-through pictures, skins and lights, baked by the
// builder from small files written here.
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstring>
#include <map>

#include "gltf_write.h"
#include "pictures.h"
#include "scene/scene_format.h"
#include "scene/scene_model.h"
#include "show_build.h"
#include "source_scene.h"
#include "storage/ramfile.h"
#include "tool_fixture.h"

namespace {

using namespace toolfixture;
using nlohmann::json;

// Bakes small sources in memory and compares the model, the stored pictures and the warnings with
// values worked out by hand. A test changes the fixture's cube through its edit hook, writes it,
// and calls bake, which takes it through readGltfScene, assembleScene and readSceneModel and
// gathers everything in a Baked. The picture adder keeps the raw bytes it is given, so a test can
// decode them or send them on through preparePicture. Tests assert ok first, because a bake that
// stopped early leaves the model empty. The OBJ test goes the same way by hand, since bake reads
// only glTF.
struct Baked {
    SceneModel model;
    std::vector<std::string> warnings;
    std::map<std::string, std::vector<unsigned char>> pictures;  // what the builder stored
    std::string error;
    bool ok = false;
};

// A step that fails returns at once with ok still false and the reason in error. plan is a copy,
// so filling in its source and frames does not reach the caller.
Baked bake(const fs::path& glb, ScenePlan plan = ScenePlan{}, int position = 1) {
    Baked out;
    SourceScene src;
    if (!readGltfScene(glb.string(), &src, &out.error)) return out;
    // The reader's warnings go in first and assembleScene gets the same list, so a test can look
    // for a warning from either step in one place.
    out.warnings = src.warnings;
    plan.source = glb.string();
    // A default plan has no frame count that could be baked, so 0 is taken as not set.
    if (plan.frames == 0) plan.frames = 10;
    std::vector<unsigned char> file;
    PictureAdder keep = [&](const std::string& name, const std::vector<unsigned char>& bytes,
                            std::string*) {
        // Kept under the full name for the tests to look up, while the model gets a name of at
        // most 24 characters plus the extension: glow-Skin is the key and glow-Skin.jpg the name
        // in the model.
        out.pictures[name] = bytes;
        return name.substr(0, 24) + ".jpg";
    };
    if (!assembleScene(plan, position, src, keep, &file, &out.warnings, &out.error)) return out;
    out.ok = readSceneModel(file.data(), file.size(), &out.model) == 1;
    return out;
}

bool anyWarning(const Baked& b, const std::string& text) {
    for (const std::string& w : b.warnings)
        if (w.find(text) != std::string::npos) return true;
    return false;
}

std::string warningsOf(const Baked& b) {
    std::string all;
    for (const std::string& w : b.warnings) all += w + "\n";
    return all;
}

// Follows the first face group of the object Box to its material by id, not by position in the
// list. Gives null if there is no such object, it has no face groups or no material has the id.
// The pointer leads into b.model, so b has to outlive it.
const ModelMaterial* boxMaterial(const Baked& b) {
    for (const ModelObject& o : b.model.objects)
        if (o.name == "Box" && !o.faceGroups.empty())
            for (const ModelMaterial& m : b.model.materials)
                if (m.id == o.faceGroups[0].materialId) return &m;
    return nullptr;
}

// Makes a square picture of even grey 200 with one alpha throughout. The file at scratch is
// overwritten by each call, but the bytes are read back before returning, so calls may share a
// path.
std::vector<unsigned char> rgbaPng(int side, unsigned char alpha, const fs::path& scratch) {
    // libpng through the fixture writes RGB only; an RGBA file is made here.
    std::vector<unsigned char> rgba(size_t(side) * side * 4, 200);
    // Starts at byte 3, the first pixel's alpha, and steps over the three colour bytes of each
    // pixel.
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = alpha;
    png_image image;
    // libpng's simplified interface wants the structure zeroed and its version set before use.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_RGBA;
    // The zeros say that the data is already 8 bits deep and that its rows follow each other
    // without padding; the null is the colour map, which RGBA does not have.
    png_image_write_to_file(&image, scratch.c_str(), 0, rgba.data(), 0, nullptr);
    return readBytes(scratch);
}

class Materials : public ::testing::Test {
  protected:
    fs::path dir;
    void SetUp() override {
        dir = freshFolder(std::string("build-materials-") +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    void TearDown() override {
        std::error_code e;
        fs::remove_all(dir, e);
    }
    // The textured cube with this KHR_texture_transform on its picture, built.
    Baked bakeTransformed(const json& transform) {
        CubeGlb cube;
        cube.basePicture = encodeJpeg(makeBitmap(128, 128), 90);
        cube.edit = [&](GlbWriter& w) {
            w.doc["materials"][0]["pbrMetallicRoughness"]["baseColorTexture"]["extensions"] = {
                {"KHR_texture_transform", transform}};
        };
        writeCubeGlb(dir / "cube.glb", cube);
        return bake(dir / "cube.glb");
    }
};

// Factors are linear, pictures sRGB: the same colour either way draws the
// same. A grey glow stays self-illumination; a coloured one becomes a
// self-lit picture of its colour.
TEST_F(Materials, FactorsBecomeDisplayValuesAndEmissionKeepsItsColour) {
    const struct {
        const char* what;
        json material;
        float diffuse;  // display value of the red channel
        float selfIllumination;
        int glowRgb[3];  // -1: no glow picture
    } cases[] = {
        {"linear 0.2 is sRGB 124",
         {{"pbrMetallicRoughness", {{"baseColorFactor", {0.2, 0.2, 0.2, 1.0}}}}},
         124.0f / 255,
         0,
         {-1, -1, -1}},
        {"white stays white",
         {{"pbrMetallicRoughness", {{"baseColorFactor", {1.0, 1.0, 1.0, 1.0}}}}},
         1,
         0,
         {-1, -1, -1}},
        {"grey emission is self-illumination",
         {{"emissiveFactor", {0.2, 0.2, 0.2}}},
         1,
         124.0f / 255,
         {-1, -1, -1}},
        {"orange emission is an orange picture",
         {{"emissiveFactor", {1.0, 0.5, 0.1}}},
         1,
         1,
         {255, 188, 89}},
        {"emissive strength scales the factor before the curve",
         {{"emissiveFactor", {0.1, 0.05, 0.0}},
          {"extensions", {{"KHR_materials_emissive_strength", {{"emissiveStrength", 10.0}}}}}},
         1,
         1,
         {255, 188, 0}},
    };
    for (const auto& c : cases) {
        CubeGlb cube;
        cube.edit = [&](GlbWriter& w) {
            json m = c.material;
            m["name"] = "Skin";
            w.doc["materials"][0] = m;
        };
        writeCubeGlb(dir / "cube.glb", cube);
        Baked b = bake(dir / "cube.glb");
        ASSERT_TRUE(b.ok) << c.what << ": " << b.error;
        const ModelMaterial* m = boxMaterial(b);
        ASSERT_NE(m, nullptr) << c.what;
        EXPECT_NEAR(m->diffuse[0], c.diffuse, 1.0 / 255) << c.what;
        EXPECT_NEAR(m->selfIllumination, c.selfIllumination, 1.0 / 255) << c.what;
        if (c.glowRgb[0] < 0) {
            EXPECT_EQ(m->textureIds[1], -1) << c.what;
            continue;
        }
        ASSERT_EQ(b.pictures.count("glow-Skin"), 1u) << c.what;
        EXPECT_TRUE(anyWarning(b, "is shown as a picture of that colour")) << warningsOf(b);
        Bitmap glow;
        ASSERT_TRUE(decodeJpeg(b.pictures["glow-Skin"], glow)) << c.what;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(glow.rgb[(64 * glow.width + 64) * 3 + k], c.glowRgb[k], 2) << c.what << k;
    }
}

TEST_F(Materials, TextureTransformIsBakedIntoTheUvs) {
    const double quarter = 1.5707963267948966;
    const struct {
        const char* what;
        json transform;
        // (u, v) -> expected, for the corner at uv (1, 0)
        float u, v;
    } cases[] = {
        {"six times tiled", {{"scale", {6.0, 6.0}}}, 6, 0},
        {"offset", {{"offset", {0.25, 0.5}}}, 1.25f, 0.5f},
        // Rotation r: u' = cos r u + sin r v, v' = -sin r u + cos r v.
        {"quarter turn", {{"rotation", quarter}}, 0, -1},
    };
    for (const auto& c : cases) {
        Baked b = bakeTransformed(c.transform);
        ASSERT_TRUE(b.ok) << c.what << ": " << b.error;
        const ModelObject& box = b.model.objects[0];
        // The fixture's third corner of every face has uv (1, 0).
        EXPECT_NEAR(box.vertices[2].u, c.u, 1e-5) << c.what;
        EXPECT_NEAR(box.vertices[2].v, c.v, 1e-5) << c.what;
    }
}

// A scale of its own on each axis, taken before the turn and the offset
// (glTF's translation x rotation x scale): a scale on the wrong axis, or
// applied after the turn, moves the corners elsewhere.
TEST_F(Materials, TextureTransformScalesEachAxisBeforeTheTurn) {
    const double quarter = 1.5707963267948966;
    const struct {
        const char* what;
        json transform;
        float uv[3][2];  // the face's corners at uv (0, 1), (1, 1) and (1, 0)
    } cases[] = {
        {"twice across, three times down", {{"scale", {2.0, 3.0}}}, {{0, 3}, {2, 3}, {2, 0}}},
        {"scaled, then a quarter turn",
         {{"scale", {2.0, 3.0}}, {"rotation", quarter}},
         {{3, 0}, {3, -2}, {0, -2}}},
        {"scaled, then offset",
         {{"scale", {2.0, 3.0}}, {"offset", {0.25, 0.5}}},
         {{0.25f, 3.5f}, {2.25f, 3.5f}, {2.25f, 0.5f}}},
    };
    for (const auto& c : cases) {
        Baked b = bakeTransformed(c.transform);
        ASSERT_TRUE(b.ok) << c.what << ": " << b.error;
        const ModelObject& box = b.model.objects[0];
        ASSERT_GE(box.vertices.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.vertices[k].u, c.uv[k][0], 1e-5) << c.what << ", corner " << k;
            EXPECT_NEAR(box.vertices[k].v, c.uv[k][1], 1e-5) << c.what << ", corner " << k;
        }
    }
}

TEST_F(Materials, WhatThePictureCannotHoldIsWarnedAbout) {
    const fs::path scratch = dir / "scratch.png";
    // Each case changes one thing that the built picture cannot carry. The last two differ only in
    // the picture's alpha, 100 against 255, so the warning has to depend on the pixels and not on
    // the alpha mode alone.
    const struct {
        const char* what;
        std::vector<unsigned char> picture;
        std::function<void(GlbWriter&)> edit;
        std::string warning;  // "" : none about alpha or colours
    } cases[] = {
        {"vertex colours",
         {},
         [](GlbWriter& w) {
             // One colour of four components for each of the cube's 24 vertices, four to a face.
             std::vector<float> colours(24 * 4, 0.5f);
             w.doc["meshes"][0]["primitives"][0]["attributes"]["COLOR_0"] =
                 w.floatAccessor(colours, 4);
         },
         "vertex colours (COLOR_0) are not shown"},
        {"see-through picture with alpha", rgbaPng(128, 100, scratch),
         [](GlbWriter& w) {
             w.doc["materials"][0]["alphaMode"] = "BLEND";
             w.doc["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {1, 1, 1, 0.5};
         },
         "the alpha of picture skin.png is not kept"},
        {"see-through picture without alpha", rgbaPng(128, 255, scratch),
         [](GlbWriter& w) {
             w.doc["materials"][0]["alphaMode"] = "BLEND";
             w.doc["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {1, 1, 1, 0.5};
         },
         ""},
    };
    for (const auto& c : cases) {
        CubeGlb cube;
        cube.basePicture = c.picture;
        cube.edit = c.edit;
        writeCubeGlb(dir / "cube.glb", cube);
        Baked b = bake(dir / "cube.glb");
        ASSERT_TRUE(b.ok) << c.what << ": " << b.error;
        // Only a warning about a picture's alpha would be wrong here; others may still be present.
        if (c.warning.empty())
            EXPECT_FALSE(anyWarning(b, "alpha of picture")) << c.what << warningsOf(b);
        else
            EXPECT_TRUE(anyWarning(b, c.warning)) << c.what << "\n" << warningsOf(b);
    }
}

// An opaque material shows its picture's colour as stored; the alpha of a
// see-through one is lost (laid onto black, as the builder warns).
TEST_F(Materials, PictureAlphaIsIgnoredWhereTheMaterialIsOpaque) {
    // For the blend case, grey 200 is 0.578 in linear light; times 100 / 255 that is 0.227, which
    // the sRGB curve brings back to about 130. Multiplying the stored value directly would give
    // 78, far outside the tolerance.
    const struct {
        const char* what;
        const char* alphaMode;
        int expected;  // the picture's grey 200 at alpha 100
    } cases[] = {
        {"opaque", "OPAQUE", 200},
        {"mask", "MASK", 200},
        // libpng lays it onto black in linear light: sRGB(lin(200) x 100 / 255).
        {"blend", "BLEND", 130},
    };
    for (const auto& c : cases) {
        CubeGlb cube;
        cube.basePicture = rgbaPng(128, 100, dir / "scratch.png");
        // The factor's alpha of 0.5 is the same in all three cases, so only alphaMode can make the
        // difference: an opaque or masked material must ignore both alphas.
        cube.edit = [&](GlbWriter& w) {
            w.doc["materials"][0]["alphaMode"] = c.alphaMode;
            w.doc["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {1, 1, 1, 0.5};
        };
        writeCubeGlb(dir / "cube.glb", cube);
        Baked b = bake(dir / "cube.glb");
        ASSERT_TRUE(b.ok) << c.what << ": " << b.error;
        ASSERT_EQ(b.pictures.count("skin.png"), 1u) << c.what;
        std::vector<unsigned char> jpeg;
        std::vector<std::string> warnings;
        std::string error;
        // preparePicture is not told the alpha mode, so the difference between the cases must
        // already be in the bytes that assembleScene handed to the adder.
        ASSERT_TRUE(preparePicture(b.pictures["skin.png"], "skin.png", 0, &jpeg, &warnings, &error))
            << error;
        Bitmap picture;
        ASSERT_TRUE(decodeJpeg(jpeg, picture)) << c.what;
        EXPECT_NEAR(picture.rgb[(64 * 128 + 64) * 3], c.expected, 2) << c.what;
    }
}

// A picture of three different channels, see-through on its left half
// only: what each alpha mode makes of the material and of the picture. An
// opaque or masked material keeps every channel as stored on both halves;
// a see-through one is blended at the material's opacity, its picture laid
// onto black by its alpha (in linear light).
TEST_F(Materials, AlphaModesDecideTheBlendAndWhatThePictureKeeps) {
    const unsigned char colour[3] = {40, 120, 220};
    std::vector<unsigned char> rgba(size_t(128) * 128 * 4);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            unsigned char* p = &rgba[(size_t(y) * 128 + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = colour[k];
            p[3] = x < 64 ? 100 : 255;
        }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = image.height = 128;
    image.format = PNG_FORMAT_RGBA;
    const fs::path scratch = dir / "half.png";
    ASSERT_TRUE(png_image_write_to_file(&image, scratch.c_str(), 0, rgba.data(), 0, nullptr));
    const std::vector<unsigned char> png = readBytes(scratch);
    // What 8-bit sRGB c becomes at coverage a over black, in linear light.
    auto overBlack = [](int c, double a) {
        const double s = c / 255.0;
        const double linear = s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
        const double l = linear * a;
        const double back = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
        return static_cast<int>(std::lround(back * 255));
    };
    const struct {
        const char* mode;
        int blendMode;
        float opacity;
        bool laidOnBlack;
    } cases[] = {
        {"OPAQUE", 0, 1, false},
        {"MASK", 0, 1, false},
        {"BLEND", 2, 0.5f, true},
    };
    for (const auto& c : cases) {
        CubeGlb cube;
        cube.basePicture = png;
        cube.edit = [&](GlbWriter& w) {
            w.doc["materials"][0]["alphaMode"] = c.mode;
            w.doc["materials"][0]["pbrMetallicRoughness"]["baseColorFactor"] = {1, 1, 1, 0.5};
        };
        writeCubeGlb(dir / "cube.glb", cube);
        Baked b = bake(dir / "cube.glb");
        ASSERT_TRUE(b.ok) << c.mode << ": " << b.error;
        const ModelMaterial* m = boxMaterial(b);
        ASSERT_NE(m, nullptr) << c.mode;
        EXPECT_EQ(m->blendMode, c.blendMode) << c.mode;
        EXPECT_FLOAT_EQ(m->opacity, c.opacity) << c.mode;
        ASSERT_EQ(b.pictures.count("skin.png"), 1u) << c.mode;
        std::vector<unsigned char> jpeg;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(preparePicture(b.pictures["skin.png"], "skin.png", 0, &jpeg, &warnings, &error))
            << error;
        Bitmap picture;
        ASSERT_TRUE(decodeJpeg(jpeg, picture)) << c.mode;
        ASSERT_EQ(picture.width, 128) << c.mode;
        for (int k = 0; k < 3; ++k) {
            const int left = c.laidOnBlack ? overBlack(colour[k], 100 / 255.0) : colour[k];
            // libpng's blend and the JPEG round trip each round a little.
            EXPECT_NEAR(picture.at(32, 64)[k], left, c.laidOnBlack ? 7 : 3)
                << c.mode << ", left, channel " << k;
            EXPECT_NEAR(picture.at(96, 64)[k], colour[k], 3) << c.mode << ", right, channel " << k;
        }
    }
}

// OBJ's colours are display values already; its Ke glows in its colour.
TEST_F(Materials, ObjEmissionKeepsItsColour) {
    writeText(dir / "lamp.obj",
              "mtllib lamp.mtl\no Lamp\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
              "usemtl Glow\nf 1 2 3\n");
    writeText(dir / "lamp.mtl", "newmtl Glow\nKd 0.2 0.2 0.2\nKe 1 0.5 0.1\n");
    SourceScene src;
    std::string error;
    ASSERT_TRUE(readOtherScene((dir / "lamp.obj").string(), &src, &error)) << error;
    ScenePlan plan;
    plan.frames = 5;
    std::map<std::string, std::vector<unsigned char>> pictures;
    PictureAdder keep = [&](const std::string& name, const std::vector<unsigned char>& bytes,
                            std::string*) {
        pictures[name] = bytes;
        return std::string("glow.jpg");
    };
    std::vector<unsigned char> file;
    std::vector<std::string> warnings;
    ASSERT_TRUE(assembleScene(plan, 1, src, keep, &file, &warnings, &error)) << error;
    ASSERT_EQ(pictures.count("glow-Glow"), 1u);
    Bitmap glow;
    ASSERT_TRUE(decodeJpeg(pictures["glow-Glow"], glow));
    const int expected[3] = {255, 128, 26};
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(glow.rgb[k], expected[k], 2) << k;
}

// A column bound to two joints, its vertices stored where they stand at the
// bind pose (x around -3) under a node that is itself moved to x = -3, as
// Blender writes an armature's child. The top joint is turned a quarter
// about z at frame 0.
TEST_F(Materials, SkinnedMeshStandsWhereItsJointsPutIt) {
    CubeGlb cube;
    cube.edit = [](GlbWriter& w) {
        // Move the stored vertices to x - 3 (accessor 0 holds the positions).
        const json& view = w.doc["bufferViews"][w.doc["accessors"][0]["bufferView"].get<int>()];
        float* p = reinterpret_cast<float*>(w.bin.data() + view["byteOffset"].get<size_t>());
        std::vector<float> joints, weights;
        for (int v = 0; v < 24; ++v) {
            const bool top = p[v * 3 + 1] > 0;
            p[v * 3] -= 3;
            joints.insert(joints.end(), {top ? 1.0f : 0.0f, 0, 0, 0});
            weights.insert(weights.end(), {1, 0, 0, 0});
        }
        w.doc["accessors"][0]["min"][0] = -4.0;
        w.doc["accessors"][0]["max"][0] = -2.0;
        json& prim = w.doc["meshes"][0]["primitives"][0];
        prim["attributes"]["JOINTS_0"] = w.floatAccessor(joints, 4);
        prim["attributes"]["WEIGHTS_0"] = w.floatAccessor(weights, 4);
        // Inverse bind matrices: the joints stood at (-3, 0, 0) and (-3, 1, 0).
        std::vector<float> ibm = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0,  0, 1,
                                  1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -1, 0, 1};
        const int ibmAccessor = w.floatAccessor(ibm, 4);
        w.doc["accessors"][ibmAccessor]["type"] = "MAT4";
        w.doc["accessors"][ibmAccessor]["count"] = 2;
        const double half = std::sqrt(0.5);
        const int root = w.add("nodes", {{"name", "Root"}, {"translation", {-3.0, 0.0, 0.0}}});
        const int tip = w.add("nodes", {{"name", "Tip"},
                                        {"translation", {0.0, 1.0, 0.0}},
                                        {"rotation", {0.0, 0.0, half, half}}});
        w.doc["nodes"][root]["children"] = {tip};
        w.add("skins", {{"joints", {root, tip}}, {"inverseBindMatrices", ibmAccessor}});
        w.doc["nodes"][0]["skin"] = 0;
        w.doc["nodes"][0]["translation"] = {-3.0, 0.0, 0.0};
        w.doc["scenes"][0]["nodes"].push_back(root);
    };
    writeCubeGlb(dir / "column.glb", cube);
    Baked b = bake(dir / "column.glb");
    ASSERT_TRUE(b.ok) << b.error;
    EXPECT_TRUE(anyWarning(b, "a skinned mesh; it is shown as its bones pose it at frame 0"))
        << warningsOf(b);
    const ModelObject& box = b.model.objects[0];
    ASSERT_EQ(box.name, "Box");
    EXPECT_FLOAT_EQ(box.transform.position[0], 0) << "the node's own offset is not added";
    int checked = 0;
    for (const Vertex& v : box.vertices) {
        // Scene axes: (x, glTF z, glTF y).
        const float x = v.position[0], y = v.position[2];
        if (y < 0) {
            EXPECT_NEAR(std::fabs(x + 3), 1, 1e-5) << "the bottom stays put";
        } else {
            // The top's corners at glTF (-3 +- 1, 1) turn about (-3, 1): to (-3, 1 +- 1).
            EXPECT_NEAR(x, -3, 1e-5);
            EXPECT_NEAR(std::fabs(y - 1), 1, 1e-5);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12);
}

}  // namespace

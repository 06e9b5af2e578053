// OBJ, 3DS and the other formats through assimp. glTF goes through its own
// reader: assimp drops a sampler's interpolation and a camera's yfov.
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>

#include "other_read.h"
#include "storage/atomic_file.h"
#include "show_plan.h"
#include "source_scene.h"

namespace {

// Copies a node and then its children, depth first. A node is appended before its children, so a
// parent's index is lower than theirs.
void readTree(const aiScene* ai, const aiNode* n, int parent, SourceScene* scene, int depth) {
    // Bounds the recursion on a very deep tree: a node below this depth is left out with all its
    // children, without an error.
    if (depth > 1000) return;
    SourceNode node;
    // The current size is the index this node will get, so an unnamed eighth node becomes "node7".
    node.name = n->mName.length ? n->mName.C_Str() : "node" + std::to_string(scene->nodes.size());
    node.parent = parent;
    aiVector3D s, p;
    aiQuaternion q;
    // Splits the matrix into scale, rotation and translation; shear has no place in these three
    // and is lost.
    n->mTransformation.Decompose(s, q, p);
    node.rest.t[0] = p.x, node.rest.t[1] = p.y, node.rest.t[2] = p.z;
    // Stored as x, y, z, w, though assimp's own quaternion has w first.
    node.rest.r[0] = q.x, node.rest.r[1] = q.y, node.rest.r[2] = q.z, node.rest.r[3] = q.w;
    node.rest.s[0] = s.x, node.rest.s[1] = s.y, node.rest.s[2] = s.z;
    // assimp ties cameras and lights to nodes by name alone. The index is assimp's, and fits
    // because sceneFromAssimp copies both lists in the same order; with equal names the last one
    // wins.
    for (unsigned i = 0; i < ai->mNumCameras; ++i)
        if (ai->mCameras[i]->mName == n->mName) node.camera = static_cast<int>(i);
    for (unsigned i = 0; i < ai->mNumLights; ++i)
        if (ai->mLights[i]->mName == n->mName) node.light = static_cast<int>(i);
    // assimp gives a node several meshes (one per material): one mesh of
    // ours holds them all, each as a primitive.
    if (n->mNumMeshes > 0) {
        SourceMesh mesh;
        mesh.name = node.name;
        for (unsigned k = 0; k < n->mNumMeshes; ++k) {
            const aiMesh* m = ai->mMeshes[n->mMeshes[k]];
            // Each assimp mesh gets a vertex set of its own, so its indices, which count from 0,
            // can be copied without an offset.
            SourceVertexSet set;
            for (unsigned v = 0; v < m->mNumVertices; ++v) {
                set.positions.insert(set.positions.end(),
                                     {m->mVertices[v].x, m->mVertices[v].y, m->mVertices[v].z});
                if (m->mNormals)
                    set.normals.insert(set.normals.end(),
                                       {m->mNormals[v].x, m->mNormals[v].y, m->mNormals[v].z});
                if (m->mTextureCoords[0])
                    // assimp counts v upwards from the picture's bottom.
                    set.uvs.insert(set.uvs.end(),
                                   {m->mTextureCoords[0][v].x, 1.0f - m->mTextureCoords[0][v].y});
            }
            SourcePrimitive prim;
            prim.vertexSet = static_cast<int>(mesh.vertexSets.size());
            prim.material = static_cast<int>(m->mMaterialIndex);
            // Points and lines survive triangulation with one or two indices and are skipped here.
            // As importSteps sorts them into meshes of their own, such a mesh gives a primitive
            // without indices.
            for (unsigned f = 0; f < m->mNumFaces; ++f)
                if (m->mFaces[f].mNumIndices == 3)
                    prim.indices.insert(prim.indices.end(),
                                        {m->mFaces[f].mIndices[0], m->mFaces[f].mIndices[1],
                                         m->mFaces[f].mIndices[2]});
            mesh.vertexSets.push_back(std::move(set));
            mesh.primitives.push_back(std::move(prim));
        }
        // A mesh that several nodes share in assimp is copied for each of them, as ours belongs to
        // one node.
        node.mesh = static_cast<int>(scene->meshes.size());
        scene->meshes.push_back(std::move(mesh));
    }
    const int self = static_cast<int>(scene->nodes.size());
    scene->nodes.push_back(node);
    for (unsigned c = 0; c < n->mNumChildren; ++c)
        readTree(ai, n->mChildren[c], self, scene, depth + 1);
}

// Polygons are cut into triangles, normals are computed where the file has none, and points and
// lines are parted from the triangles so that readTree meets one kind per mesh.
constexpr unsigned importSteps =
    aiProcess_Triangulate | aiProcess_GenSmoothNormals | aiProcess_SortByPType;

// Fills scene, whose lists must be empty at the start: primitives and nodes keep assimp's own
// material, camera and light indices. The nodes come before the animation, which looks them up by
// name. On a failure scene is left partly filled.
int sceneFromAssimp(const aiScene* ai, const std::string& path, SourceScene* scene,
                    std::string* error) {
    scene->fileName = path;
    for (unsigned i = 0; i < ai->mNumMaterials; ++i) {
        const aiMaterial* m = ai->mMaterials[i];
        SourceMaterial out;
        aiString name;
        if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) out.name = name.C_Str();
        // Get leaves its argument alone when the file lacks the property, so these starting values
        // are the defaults: white, no glow, opaque, one-sided.
        aiColor3D diffuse(1, 1, 1), emissive(0, 0, 0);
        m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse);
        m->Get(AI_MATKEY_COLOR_EMISSIVE, emissive);
        float opacity = 1;
        m->Get(AI_MATKEY_OPACITY, opacity);
        int twoSided = 0;
        m->Get(AI_MATKEY_TWOSIDED, twoSided);
        out.baseColour[0] = diffuse.r, out.baseColour[1] = diffuse.g, out.baseColour[2] = diffuse.b;
        out.baseColour[3] = opacity;
        out.emissive[0] = emissive.r, out.emissive[1] = emissive.g, out.emissive[2] = emissive.b;
        out.doubleSided = twoSided;
        out.alpha = opacity < 1 ? alphaBlend : alphaOpaque;
        aiString file;
        if (m->GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS) {
            SourcePicture p;
            p.name = file.C_Str();
            const aiTexture* embedded = ai->GetEmbeddedTexture(file.C_Str());
            // A height of 0 marks an embedded picture that is still a compressed file, with its
            // size in bytes held in mWidth.
            if (embedded && embedded->mHeight == 0) {
                const auto* bytes = reinterpret_cast<const unsigned char*>(embedded->pcData);
                p.bytes.assign(bytes, bytes + embedded->mWidth);
            } else if (!read_whole_file((folderOf(path) + file.C_Str()).c_str(), &p.bytes)) {
                // One picture that cannot be read fails the whole import. The comma expression
                // sets the message and returns 0.
                return *error =
                           "material " + out.name + ": picture " + file.C_Str() + " cannot be read",
                       0;
            }
            // Pictures are not shared: two materials that name the same file get an entry each.
            out.basePicture = static_cast<int>(scene->pictures.size());
            scene->pictures.push_back(std::move(p));
        }
        scene->materials.push_back(out);
    }
    for (unsigned i = 0; i < ai->mNumCameras; ++i) {
        const aiCamera* c = ai->mCameras[i];
        SourceCamera camera;
        camera.name = c->mName.C_Str();
        // assimp keeps the horizontal angle; back to the vertical one.
        const double aspect = c->mAspect > 0 ? c->mAspect : 4.0 / 3.0;
        // Half the angle's tangent scales with the side of the picture: 90 degrees across at 4:3
        // gives 2 * atan(1 / 1.333), about 73.7 degrees upright. A camera without an aspect is
        // taken as 4:3.
        camera.yfov = 2 * std::atan(std::tan(c->mHorizontalFOV / 2) / aspect);
        camera.znear = c->mClipPlaneNear;
        camera.zfar = c->mClipPlaneFar;
        scene->cameras.push_back(camera);
    }
    for (unsigned i = 0; i < ai->mNumLights; ++i) {
        const aiLight* l = ai->mLights[i];
        SourceLight light;
        light.name = l->mName.C_Str();
        // Kinds other than spot and directional, such as ambient or area lights, become point
        // lights.
        light.type = l->mType == aiLightSource_SPOT          ? lightSpot
                     : l->mType == aiLightSource_DIRECTIONAL ? lightDirectional
                                                             : lightPoint;
        light.colour[0] = l->mColorDiffuse.r, light.colour[1] = l->mColorDiffuse.g,
        light.colour[2] = l->mColorDiffuse.b;
        // assimp gives the angle across the whole cone; the half is measured from the axis, so 60
        // degrees is kept as 30.
        light.innerCone = l->mAngleInnerCone / 2;
        light.outerCone = l->mAngleOuterCone / 2;
        scene->lights.push_back(light);
    }
    readTree(ai, ai->mRootNode, -1, scene, 0);
    if (ai->mNumAnimations > 0) {
        // Only the first animation is taken, and of its channels only the position and rotation
        // keys.
        const aiAnimation* a = ai->mAnimations[0];
        // Key times are in ticks, and a rate of 0 means the file gave none. At 25 ticks a second,
        // a key at tick 50 lands at 2 seconds.
        const double tps = a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25.0;
        for (unsigned c = 0; c < a->mNumChannels; ++c) {
            const aiNodeAnim* na = a->mChannels[c];
            int node = -1;
            // The name is all that links a channel to its node. With equal names the last node is
            // moved, and a channel whose node is not in the scene is dropped.
            for (size_t n = 0; n < scene->nodes.size(); ++n)
                if (scene->nodes[n].name == na->mNodeName.C_Str()) node = static_cast<int>(n);
            if (node < 0) continue;
            SourceChannel t, r;
            t.node = r.node = node;
            t.path = pathTranslation;
            r.path = pathRotation;
            for (unsigned k = 0; k < na->mNumPositionKeys; ++k) {
                t.times.push_back(static_cast<float>(na->mPositionKeys[k].mTime / tps));
                const aiVector3D& v = na->mPositionKeys[k].mValue;
                t.values.insert(t.values.end(), {v.x, v.y, v.z});
            }
            for (unsigned k = 0; k < na->mNumRotationKeys; ++k) {
                r.times.push_back(static_cast<float>(na->mRotationKeys[k].mTime / tps));
                const aiQuaternion& q = na->mRotationKeys[k].mValue;
                r.values.insert(r.values.end(), {q.x, q.y, q.z, q.w});
            }
            // A track without keys adds no channel, so each channel has at least one time.
            if (!t.times.empty()) scene->channels.push_back(std::move(t));
            if (!r.times.empty()) scene->channels.push_back(std::move(r));
        }
    }
    return 1;
}

using Import = std::function<const aiScene*(Assimp::Importer&)>;

// Some of assimp's importers write through wild pointers on a broken file
// (its OBJ reader among them), which would take the builder down
// with it. A child process imports the file first; the builder imports it
// itself only when the child came through. The child dies of a crash at
// once (default signal actions), without reports of its own.
int importSurvives(const Import& import) {
    // Emptied before the fork, or the child would hold a copy of pending output and could write it
    // a second time.
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) return 1;  // no process to spare: import directly
    if (child == 0) {
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(sig, SIG_DFL);
        Assimp::Importer importer;
        import(importer);
        // Leaves without exit handlers, static destructors or stdio flushing, which are the
        // parent's business. The import's result is ignored: a file that assimp refuses in good
        // order also counts as survived, and importScene then reports the reason.
        _exit(0);
    }
    int status = 0;
    // A signal to the builder may interrupt the wait, which is then repeated. If the child's
    // status cannot be had at all, the import goes ahead as if it had survived.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return 1;
    // A child killed by a signal did not exit normally and gives 0.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs import twice, in the child and then here, so the callable must do the same work each time
// and leave its inputs unchanged.
int importScene(const Import& import, const std::string& name, SourceScene* scene,
                std::string* error) {
    if (!importSurvives(import))
        return *error = "the importer crashed reading " + name + " (a broken file)", 0;
    // The importer owns the aiScene, so it has to live until sceneFromAssimp has copied everything
    // out.
    Assimp::Importer importer;
    const aiScene* ai = import(importer);
    if (!ai || !ai->mRootNode) return *error = importer.GetErrorString(), 0;
    return sceneFromAssimp(ai, name, scene, error);
}

}  // namespace

// The path also serves as the scene's name, and its folder is where the materials' pictures are
// looked for.
int readOtherScene(const std::string& path, SourceScene* scene, std::string* error) {
    return importScene(
        [&](Assimp::Importer& importer) { return importer.ReadFile(path, importSteps); }, path,
        scene, error);
}

int readOtherBytes(const std::vector<unsigned char>& bytes, const std::string& name,
                   SourceScene* scene, std::string* error) {
    const size_t dot = name.find_last_of('.');
    // assimp has no file name to go by here, so the extension is passed as a hint: "lamp.old.3ds"
    // gives "3ds". A name without a dot gives an empty hint.
    const std::string hint = dot == std::string::npos ? std::string() : name.substr(dot + 1);
    return importScene(
        [&](Assimp::Importer& importer) {
            return importer.ReadFileFromMemory(bytes.data(), bytes.size(), importSteps,
                                               hint.c_str());
        },
        name, scene, error);
}

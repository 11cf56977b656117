// .x files through Assimp, from memory, into plain mesh arrays; every count
// and index of Assimp's result is checked before use.
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>

#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {
namespace {

// Assimp's .x reader turns the file into right-handed space with flipped
// texture rows and winding; ConvertToLeftHanded undoes all three, giving the
// file's own coordinates back. No step that invents normals.
constexpr unsigned kImportSteps = aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                  aiProcess_PreTransformVertices | aiProcess_ConvertToLeftHanded |
                                  aiProcess_ValidateDataStructure;

// The result of Get is ignored: a material without the key keeps the preset, black with the given
// alpha. The AI_MATKEY_COLOR_* macros expand to the key, type and index arguments together.
D3DCOLORVALUE colour(const aiMaterial* m, const char* key, unsigned type, unsigned index, float alpha) {
    aiColor4D c(0, 0, 0, alpha);
    m->Get(key, type, index, c);
    return {c.r, c.g, c.b, c.a};
}

// Merging meshes gives each one its own copy of vertices they share; equal
// vertices become one again so that normals smooth across material seams.
void joinEqualVertices(MeshContent* content, std::size_t stride) {
    // A borrowed look at one vertex's bytes in content->vertices, which must therefore stay
    // unchanged while the map holds keys.
    struct View {
        const unsigned char* p;
        std::size_t n;
        // The lengths need no comparison because every key is one stride long. Equality is by bit
        // pattern, so 0.0 and -0.0 count as different.
        bool operator==(const View& o) const { return std::memcmp(p, o.p, n) == 0; }
    };
    struct Hash {
        std::size_t operator()(const View& v) const {
            std::size_t h = 1469598103934665603ull;
            for (std::size_t i = 0; i < v.n; ++i) h = (h ^ v.p[i]) * 1099511628211ull;
            return h;
        }
    };
    const std::size_t count = content->vertices.size() / stride;
    std::vector<unsigned char> joined;
    joined.reserve(content->vertices.size());
    // Maps each old vertex number to its new one. Vertices A, B, A, C give 0, 1, 0, 2 and the
    // joined array A, B, C, so an index of 3 becomes 2.
    std::vector<std::uint32_t> newIndex(count);
    std::unordered_map<View, std::uint32_t, Hash> seen;
    seen.reserve(count);
    for (std::size_t v = 0; v < count; ++v) {
        const View key{&content->vertices[v * stride], stride};
        const auto it = seen.find(key);
        if (it != seen.end()) {
            newIndex[v] = it->second;
            continue;
        }
        // Taken before the append, while the joined size still equals the number of vertices ahead
        // of this one.
        const auto id = static_cast<std::uint32_t>(joined.size() / stride);
        joined.insert(joined.end(), key.p, key.p + stride);
        seen.emplace(key, id);
        newIndex[v] = id;
    }
    // Keys point into the old array; drop them before it goes.
    seen.clear();
    // Relies on every index being below count, which importXFile checked against each mesh.
    // Triangles keep their number and order, so the attributes still match.
    for (std::uint32_t& i : content->indices) i = newIndex[i];
    content->vertices = std::move(joined);
}

}  // namespace

bool importXFile(const unsigned char* data, std::size_t size, MeshContent* content,
                 std::vector<LoadedMaterial>* materials, std::string* reason) {
    // The importer keeps Assimp's default null logger: nothing is written to
    // a log file or the console.
    Assimp::Importer importer;
    const aiScene* scene = nullptr;
    try {
        scene = importer.ReadFileFromMemory(data, size, kImportSteps, "x");
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        *reason = e.what();
        return false;
    }
    if (!scene) {
        // Assimp's reader catches what it throws and keeps only the message:
        // memory that ran out is the caller's to report as such, not a
        // fault of the file.
        const std::string error = importer.GetErrorString();
        if (error == std::bad_alloc().what() || error == std::bad_array_new_length().what()) throw std::bad_alloc();
        *reason = error;
        return false;
    }
    if (!scene->mMeshes || scene->mNumMeshes == 0) {
        *reason = "the file holds no mesh";
        return false;
    }

    bool normals = true, texCoords = false;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        if (!mesh || !mesh->mVertices || (mesh->mNumFaces > 0 && !mesh->mFaces)) {
            *reason = "Assimp returned an incomplete mesh";
            return false;
        }
        normals = normals && mesh->HasNormals();
        texCoords = texCoords || mesh->HasTextureCoords(0);
    }
    content->fvf = D3DFVF_XYZ | (normals ? D3DFVF_NORMAL : 0) | (texCoords ? D3DFVF_TEX1 : 0);
    const FvfLayout layout = layoutOf(content->fvf);
    content->vertices.clear();
    content->indices.clear();
    content->attributes.clear();

    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        const std::size_t base = content->vertices.size() / layout.stride;
        if (base + mesh->mNumVertices > std::numeric_limits<std::uint32_t>::max()) {
            *reason = "too many vertices";
            return false;
        }
        if (mesh->mMaterialIndex >= scene->mNumMaterials && scene->mNumMaterials > 0) {
            *reason = "material index past the file's materials";
            return false;
        }
        content->vertices.resize((base + mesh->mNumVertices) * layout.stride, 0);
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            unsigned char* out = &content->vertices[(base + v) * layout.stride];
            const aiVector3D& p = mesh->mVertices[v];
            const float position[3] = {p.x, p.y, p.z};
            std::memcpy(out, position, 12);
            if (normals) {
                const aiVector3D& n = mesh->mNormals[v];
                const float normal[3] = {n.x, n.y, n.z};
                std::memcpy(out + layout.normal, normal, 12);
            }
            if (texCoords && mesh->HasTextureCoords(0)) {
                const aiVector3D& t = mesh->mTextureCoords[0][v];
                const float uv[2] = {t.x, t.y};
                std::memcpy(out + layout.texCoords, uv, 8);
            }
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Points and lines have no place in a triangle mesh.
            if (face.mNumIndices != 3) continue;
            if (!face.mIndices) {
                *reason = "Assimp returned a face without indices";
                return false;
            }
            for (int c = 0; c < 3; ++c) {
                if (face.mIndices[c] >= mesh->mNumVertices) {
                    *reason = "face index past the end of its mesh";
                    return false;
                }
                content->indices.push_back(static_cast<std::uint32_t>(base + face.mIndices[c]));
            }
            content->attributes.push_back(mesh->mMaterialIndex);
        }
    }
    if (content->attributes.empty()) {
        *reason = "the file holds no triangles";
        return false;
    }
    joinEqualVertices(content, layout.stride);

    materials->clear();
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        const aiMaterial* m = scene->mMaterials[i];
        LoadedMaterial out{};
        if (m) {
            out.material.Diffuse = colour(m, AI_MATKEY_COLOR_DIFFUSE, 1.0f);
            out.material.Ambient = colour(m, AI_MATKEY_COLOR_AMBIENT, 1.0f);
            out.material.Specular = colour(m, AI_MATKEY_COLOR_SPECULAR, 1.0f);
            out.material.Emissive = colour(m, AI_MATKEY_COLOR_EMISSIVE, 1.0f);
            m->Get(AI_MATKEY_SHININESS, out.material.Power);
            aiString texture;
            if (m->GetTexture(aiTextureType_DIFFUSE, 0, &texture) == AI_SUCCESS) out.textureFile = texture.C_Str();
        }
        materials->push_back(std::move(out));
    }
    return true;
}

}  // namespace lensora::d3dx9

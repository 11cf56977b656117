// Internal to the helper library: a mesh's contents as plain arrays, and the
// algorithms that work on them (adjacency, normals, optimisation). No device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <string>

#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/vertex_format.h"
#include "platform/d3dx9/mesh.h"

namespace lensora::d3dx9 {

constexpr DWORD kNoNeighbour = 0xFFFFFFFFu;

using d3d9::FvfLayout;
// The layout of a vertex format meshes take: D3DFVF_XYZ with optional normal,
// diffuse, specular and up to eight sets of two-component texture
// coordinates; anything else is not valid.
FvfLayout layoutOf(DWORD fvf);

// Vertices as bytes in an FVF layout, triangles as 32-bit indices, one
// attribute id per face.
struct MeshContent {
    DWORD fvf = 0;
    std::vector<unsigned char> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<DWORD> attributes;

    std::size_t vertexCount() const;
    std::size_t faceCount() const { return attributes.size(); }
};

// Positions are the first three floats of each vertex of stride bytes.
struct PositionView {
    const unsigned char* base;
    std::size_t stride;
    std::size_t count;
    const float* at(std::size_t i) const { return reinterpret_cast<const float*>(base + i * stride); }
};

// For each vertex, the lowest-numbered vertex whose position lies within
// epsilon of it on every axis (itself when none): positions welded together.
std::vector<std::uint32_t> weldPositions(const PositionView& positions, float epsilon);

// adjacency: 3 entries per face; entry e names the face across the edge from
// corner e to corner e+1, or kNoNeighbour.
void generateAdjacency(const PositionView& positions, const std::uint32_t* indices, std::size_t faceCount,
                       float epsilon, DWORD* adjacency);

// Writes unit normals (three floats at normalOffset of each vertex); corners
// that adjacency joins are smoothed together. adjacency may be null.
void computeNormals(unsigned char* vertices, std::size_t stride, std::size_t vertexCount, std::size_t normalOffset,
                    const std::uint32_t* indices, std::size_t faceCount, const DWORD* adjacency);

struct OptimizeResult {
    std::vector<DWORD> faceRemap;    // new face -> old face
    std::vector<DWORD> vertexRemap;  // new vertex -> old vertex
};
// Reorders content in place as D3DXMESHOPT_* flags ask (flags already
// checked); adjacency (3 per face, may be empty) is remapped with the faces.
OptimizeResult optimizeMesh(MeshContent* content, DWORD flags, std::vector<DWORD>* adjacency);

struct LoadedMaterial {
    D3DMATERIAL9 material;
    std::string textureFile;  // empty when none
};

// Reads a .x file that scanXFile accepted through Assimp into one mesh: every
// mesh of the file transformed by its frames and merged, attribute ids from
// the materials. False with a reason when Assimp refuses the file or its
// result does not hold together.
// What one .x file may ask of the loader: the vertices its meshes declare,
// the triangles their faces become, and the materials of one mesh (Assimp
// looks through a mesh's faces once for each). A file at the limits loads
// in a few seconds and in about half a GiB.
constexpr std::uint64_t kMaxXVertices = 500000;
constexpr std::uint64_t kMaxXTriangles = 500000;
constexpr std::uint64_t kMaxXMaterials = 128;

bool importXFile(const unsigned char* data, std::size_t size, MeshContent* content,
                 std::vector<LoadedMaterial>* materials, std::string* reason);

}  // namespace lensora::d3dx9

// Face and vertex reordering: attribute sort, vertex-cache order within each
// attribute group (meshoptimizer), then vertices in fetch order.
#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>

#include <meshoptimizer.h>

#include "platform/d3dx9/mesh.h"
#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {
namespace {

// A triangle keyed by its indices rotated so the smallest comes first, which
// keeps the winding and ignores where the triangle starts.
struct TriangleKey {
    // Three corners that start at the smallest index, as triangleKey builds them, so plain
    // element-wise equality is enough to match triangles.
    std::uint32_t v[3];
    bool operator==(const TriangleKey& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};
struct TriangleHash {
    std::size_t operator()(const TriangleKey& k) const {
        return (std::size_t{k.v[0]} * 0x9E3779B97F4A7C15ull) ^ (std::size_t{k.v[1]} * 0xC2B2AE3D27D4EB4Full) ^
               (std::size_t{k.v[2]} * 0x165667B19E3779F9ull);
    }
};
// Finds the corner with the smallest index and reads on cyclically from there. Both (7, 2, 5) and
// (5, 7, 2) give {2, 5, 7}, while the reversed triangle (7, 5, 2) gives {2, 7, 5} and stays
// distinct.
TriangleKey triangleKey(const std::uint32_t* t) {
    int first = 0;
    if (t[1] < t[first]) first = 1;
    if (t[2] < t[first]) first = 2;
    return {{t[first], t[(first + 1) % 3], t[(first + 2) % 3]}};
}

// Scratch shared by the attribute groups, so that a group costs its own size
// and not the mesh's: local[v] is vertex v's number within the group, ~0u
// outside it.
struct GroupScratch {
    std::vector<std::uint32_t> local;
    std::vector<std::uint32_t> valence;
};

// The scoring pass rescores every live triangle of each vertex in its cache
// after each triangle it emits, so its work grows with the square of a
// vertex's valence (a fan, a triangle repeated, is quadratic). Past this
// much work per corner the FIFO pass, linear whatever the valences, orders
// the group instead; real meshes stay far below it.
constexpr std::uint64_t kMaxValenceSquaresPerCorner = 32;
constexpr unsigned kFifoCacheSize = 16;

// Vertex-cache order for faces[0, count) of one attribute group, written
// back as a permutation of those faces.
void cacheOrder(const std::vector<std::uint32_t>& indices, DWORD* faces, std::size_t count, GroupScratch* scratch) {
    std::vector<std::uint32_t> source(count * 3), ordered(count * 3), used;
    std::uint64_t valenceSquares = 0;
    for (std::size_t i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = indices[faces[i] * 3 + c];
            if (scratch->local[v] == ~0u) {
                scratch->local[v] = static_cast<std::uint32_t>(used.size());
                used.push_back(v);
            }
            const std::uint32_t k = scratch->local[v];
            if (scratch->valence.size() <= k) scratch->valence.resize(k + 1, 0);
            valenceSquares += 2 * std::uint64_t{scratch->valence[k]++} + 1;
            source[i * 3 + c] = k;
        }
    for (const std::uint32_t v : used) scratch->local[v] = ~0u;
    std::fill(scratch->valence.begin(), scratch->valence.begin() + used.size(), 0u);
    if (valenceSquares <= kMaxValenceSquaresPerCorner * source.size())
        meshopt_optimizeVertexCache(ordered.data(), source.data(), source.size(), used.size());
    else
        meshopt_optimizeVertexCacheFifo(ordered.data(), source.data(), source.size(), used.size(), kFifoCacheSize);

    // meshoptimizer hands back triangles, not faces: find each one's face.
    std::unordered_multimap<TriangleKey, DWORD, TriangleHash> byKey;
    byKey.reserve(count);
    for (std::size_t i = 0; i < count; ++i) byKey.emplace(triangleKey(&source[i * 3]), faces[i]);
    std::vector<DWORD> result;
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto it = byKey.find(triangleKey(&ordered[i * 3]));
        if (it == byKey.end()) return;  // not a permutation of ours: keep the order we had
        result.push_back(it->second);
        byKey.erase(it);
    }
    std::copy(result.begin(), result.end(), faces);
}

}  // namespace

OptimizeResult optimizeMesh(MeshContent* content, DWORD flags, std::vector<DWORD>* adjacency) {
    const FvfLayout layout = layoutOf(content->fvf);
    const std::size_t faceCount = content->faceCount();
    const std::size_t vertexCount = content->vertexCount();
    const bool reorderFaces = flags & D3DXMESHOPT_VERTEXCACHE || flags & D3DXMESHOPT_STRIPREORDER;
    const bool sortAttributes = reorderFaces || flags & D3DXMESHOPT_ATTRSORT;
    const bool compact = !(flags & D3DXMESHOPT_IGNOREVERTS) && (reorderFaces || flags & D3DXMESHOPT_COMPACT);

    OptimizeResult result;
    result.faceRemap.resize(faceCount);
    std::iota(result.faceRemap.begin(), result.faceRemap.end(), 0u);
    if (sortAttributes)
        std::stable_sort(result.faceRemap.begin(), result.faceRemap.end(),
                         [&](DWORD a, DWORD b) { return content->attributes[a] < content->attributes[b]; });
    if (reorderFaces) {
        GroupScratch scratch{std::vector<std::uint32_t>(vertexCount, ~0u), {}};
        for (std::size_t begin = 0; begin < faceCount;) {
            std::size_t end = begin + 1;
            const DWORD id = content->attributes[result.faceRemap[begin]];
            while (end < faceCount && content->attributes[result.faceRemap[end]] == id) ++end;
            cacheOrder(content->indices, &result.faceRemap[begin], end - begin, &scratch);
            begin = end;
        }
    }

    // Faces keep their own corner order, so adjacency entries stay on the
    // same edges; only the face numbers change.
    std::vector<std::uint32_t> indices(faceCount * 3);
    std::vector<DWORD> attributes(faceCount), newFaceOf(faceCount);
    for (std::size_t f = 0; f < faceCount; ++f) {
        const DWORD old = result.faceRemap[f];
        std::memcpy(&indices[f * 3], &content->indices[old * 3], 12);
        attributes[f] = content->attributes[old];
        newFaceOf[old] = static_cast<DWORD>(f);
    }
    if (adjacency && adjacency->size() == faceCount * 3) {
        std::vector<DWORD> remapped(faceCount * 3);
        for (std::size_t f = 0; f < faceCount; ++f)
            for (int e = 0; e < 3; ++e) {
                const DWORD n = (*adjacency)[result.faceRemap[f] * 3 + e];
                remapped[f * 3 + e] = n < faceCount ? newFaceOf[n] : kNoNeighbour;
            }
        *adjacency = std::move(remapped);
    }

    std::vector<std::uint32_t> newVertexOf(vertexCount);
    std::size_t kept = vertexCount;
    if (compact && reorderFaces) {
        kept = meshopt_optimizeVertexFetchRemap(newVertexOf.data(), indices.data(), indices.size(), vertexCount);
    } else if (compact) {
        std::vector<bool> used(vertexCount, false);
        for (std::uint32_t i : indices) used[i] = true;
        kept = 0;
        for (std::size_t v = 0; v < vertexCount; ++v)
            newVertexOf[v] = used[v] ? static_cast<std::uint32_t>(kept++) : ~0u;
    } else {
        std::iota(newVertexOf.begin(), newVertexOf.end(), 0u);
    }
    result.vertexRemap.assign(kept, 0);
    std::vector<unsigned char> vertices(kept * layout.stride);
    for (std::size_t v = 0; v < vertexCount; ++v) {
        if (newVertexOf[v] == ~0u) continue;
        result.vertexRemap[newVertexOf[v]] = static_cast<DWORD>(v);
        std::memcpy(&vertices[newVertexOf[v] * layout.stride], &content->vertices[v * layout.stride], layout.stride);
    }
    for (std::uint32_t& i : indices) i = newVertexOf[i];

    content->vertices = std::move(vertices);
    content->indices = std::move(indices);
    content->attributes = std::move(attributes);
    return result;
}

}  // namespace lensora::d3dx9

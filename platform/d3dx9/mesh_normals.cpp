// Smooth vertex normals, each face weighted by its angle at the vertex.
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {
namespace {

struct Vec3 {
    float x, y, z;
};
Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(const Vec3& a) { return std::sqrt(dot(a, a)); }

std::uint32_t findRoot(std::vector<std::uint32_t>& parent, std::uint32_t v) {
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

}  // namespace

void computeNormals(unsigned char* vertices, std::size_t stride, std::size_t vertexCount, std::size_t normalOffset,
                    const std::uint32_t* indices, std::size_t faceCount, const DWORD* adjacency) {
    auto position = [&](std::uint32_t v) {
        Vec3 p;
        std::memcpy(&p, vertices + v * stride, sizeof p);
        return p;
    };

    // Corners that adjacency joins share one normal: the shared edge runs the
    // other way in the neighbour, so its end meets our start and vice versa.
    std::vector<std::uint32_t> group(vertexCount);
    std::iota(group.begin(), group.end(), 0u);
    if (adjacency) {
        for (std::size_t f = 0; f < faceCount; ++f)
            for (int e = 0; e < 3; ++e) {
                const DWORD g = adjacency[f * 3 + e];
                if (g == kNoNeighbour || g >= faceCount) continue;
                for (int ge = 0; ge < 3; ++ge) {
                    if (adjacency[g * 3 + ge] != f) continue;
                    const std::uint32_t pairs[2][2] = {{indices[f * 3 + e], indices[g * 3 + (ge + 1) % 3]},
                                                       {indices[f * 3 + (e + 1) % 3], indices[g * 3 + ge]}};
                    for (const auto& pair : pairs) group[findRoot(group, pair[0])] = findRoot(group, pair[1]);
                    break;
                }
            }
    }

    std::vector<Vec3> sum(vertexCount, Vec3{0, 0, 0});
    for (std::size_t f = 0; f < faceCount; ++f) {
        const std::uint32_t* tri = indices + f * 3;
        const Vec3 p[3] = {position(tri[0]), position(tri[1]), position(tri[2])};
        // Clockwise front faces in a left-handed frame: (p1-p0) x (p2-p0)
        // points out of the front side.
        Vec3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
        const float len = length(n);
        if (!(len > 0.0f) || !std::isfinite(len)) continue;
        n = {n.x / len, n.y / len, n.z / len};
        for (int c = 0; c < 3; ++c) {
            const Vec3 a = sub(p[(c + 1) % 3], p[c]), b = sub(p[(c + 2) % 3], p[c]);
            const float la = length(a), lb = length(b);
            if (!(la > 0.0f) || !(lb > 0.0f)) continue;
            const float angle = std::acos(std::fmax(-1.0f, std::fmin(1.0f, dot(a, b) / (la * lb))));
            Vec3& s = sum[findRoot(group, tri[c])];
            s = {s.x + n.x * angle, s.y + n.y * angle, s.z + n.z * angle};
        }
    }
    for (std::size_t v = 0; v < vertexCount; ++v) {
        Vec3 n = sum[findRoot(group, static_cast<std::uint32_t>(v))];
        const float len = length(n);
        // A vertex that no face with area touches keeps a zero normal.
        if (len > 0.0f && std::isfinite(len))
            n = {n.x / len, n.y / len, n.z / len};
        else
            n = {0, 0, 0};
        std::memcpy(vertices + v * stride + normalOffset, &n, sizeof n);
    }
}

}  // namespace lensora::d3dx9

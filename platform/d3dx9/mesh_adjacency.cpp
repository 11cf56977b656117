// Position welding and face adjacency.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {
namespace {

std::uint64_t hashCell(std::int64_t x, std::int64_t y, std::int64_t z) {
    std::uint64_t h = static_cast<std::uint64_t>(x) * 0x9E3779B97F4A7C15ull;
    h ^= static_cast<std::uint64_t>(y) * 0xC2B2AE3D27D4EB4Full + (h << 6) + (h >> 2);
    h ^= static_cast<std::uint64_t>(z) * 0x165667B19E3779F9ull + (h << 6) + (h >> 2);
    return h;
}

// Cells of size epsilon: points within epsilon of each other lie in the same
// or neighbouring cells. Far-out or non-finite coordinates are clamped, which
// only makes more points compare, never fewer.
std::int64_t cellOf(float v, float epsilon) {
    if (!std::isfinite(v)) return 0;
    const double c = std::floor(static_cast<double>(v) / epsilon);
    return static_cast<std::int64_t>(std::clamp(c, -1e15, 1e15));
}

bool within(const float* a, const float* b, float epsilon) {
    return std::fabs(a[0] - b[0]) <= epsilon && std::fabs(a[1] - b[1]) <= epsilon && std::fabs(a[2] - b[2]) <= epsilon;
}

}  // namespace

std::vector<std::uint32_t> weldPositions(const PositionView& positions, float epsilon) {
    std::vector<std::uint32_t> rep(positions.count);
    if (!(epsilon > 0.0f)) {
        // Exact: equal bit patterns, with -0 and +0 taken as one.
        struct Key {
            float v[3];
            bool operator==(const Key& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
        };
        struct KeyHash {
            std::size_t operator()(const Key& k) const {
                std::uint32_t b[3];
                for (int i = 0; i < 3; ++i) {
                    const float f = k.v[i] == 0.0f ? 0.0f : k.v[i];
                    std::memcpy(&b[i], &f, 4);
                }
                return hashCell(b[0], b[1], b[2]);
            }
        };
        std::unordered_map<Key, std::uint32_t, KeyHash> first;
        first.reserve(positions.count);
        for (std::size_t i = 0; i < positions.count; ++i) {
            const float* p = positions.at(i);
            const auto it = first.try_emplace(Key{{p[0], p[1], p[2]}}, static_cast<std::uint32_t>(i)).first;
            rep[i] = it->second;
        }
        return rep;
    }
    std::unordered_multimap<std::uint64_t, std::uint32_t> grid;
    grid.reserve(positions.count);
    for (std::size_t i = 0; i < positions.count; ++i) {
        const float* p = positions.at(i);
        const std::int64_t cx = cellOf(p[0], epsilon), cy = cellOf(p[1], epsilon), cz = cellOf(p[2], epsilon);
        std::uint32_t found = static_cast<std::uint32_t>(i);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    const auto range = grid.equal_range(hashCell(cx + dx, cy + dy, cz + dz));
                    for (auto it = range.first; it != range.second; ++it)
                        if (it->second < found && within(p, positions.at(it->second), epsilon)) found = it->second;
                }
        rep[i] = found == i ? found : rep[found];
        grid.emplace(hashCell(cx, cy, cz), static_cast<std::uint32_t>(i));
    }
    return rep;
}

void generateAdjacency(const PositionView& positions, const std::uint32_t* indices, std::size_t faceCount,
                       float epsilon, DWORD* adjacency) {
    const std::vector<std::uint32_t> rep = weldPositions(positions, epsilon);
    std::fill(adjacency, adjacency + faceCount * 3, kNoNeighbour);

    // Each undirected edge once, sorted, so that a face's edge meets the
    // opposite-running edge of its neighbour in the same run.
    struct Edge {
        std::uint32_t lo, hi;
        bool forward;        // runs lo -> hi in its face
        std::uint32_t slot;  // face * 3 + edge
    };
    std::vector<Edge> edges;
    edges.reserve(faceCount * 3);
    for (std::size_t f = 0; f < faceCount; ++f)
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = rep[indices[f * 3 + e]], b = rep[indices[f * 3 + (e + 1) % 3]];
            if (a == b) continue;  // a degenerate edge joins nothing
            edges.push_back({std::min(a, b), std::max(a, b), a < b, static_cast<std::uint32_t>(f * 3 + e)});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        return x.lo != y.lo ? x.lo < y.lo : x.hi != y.hi ? x.hi < y.hi : x.slot < y.slot;
    });
    for (std::size_t begin = 0; begin < edges.size();) {
        std::size_t end = begin + 1;
        while (end < edges.size() && edges[end].lo == edges[begin].lo && edges[end].hi == edges[begin].hi) ++end;
        // Pair each edge with the first free one running the other way, from
        // another face; extra faces on a non-manifold edge stay unpaired.
        for (std::size_t i = begin; i < end; ++i) {
            if (adjacency[edges[i].slot] != kNoNeighbour) continue;
            for (std::size_t j = i + 1; j < end; ++j) {
                if (edges[j].forward == edges[i].forward || adjacency[edges[j].slot] != kNoNeighbour) continue;
                if (edges[j].slot / 3 == edges[i].slot / 3) continue;
                adjacency[edges[i].slot] = edges[j].slot / 3;
                adjacency[edges[j].slot] = edges[i].slot / 3;
                break;
            }
        }
        begin = end;
    }
}

}  // namespace lensora::d3dx9

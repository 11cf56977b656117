// Position welding and face adjacency.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {
namespace {

// splitmix64's finaliser: cell coordinates in a pattern still spread over
// the buckets.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

std::uint64_t hashCell(std::int64_t x, std::int64_t y, std::int64_t z) {
    return mix(mix(mix(static_cast<std::uint64_t>(x)) ^ static_cast<std::uint64_t>(y)) ^ static_cast<std::uint64_t>(z));
}

// A position's bits, with -0 and +0 taken as one.
struct PositionKey {
    std::uint32_t bits[3];
    bool operator==(const PositionKey& o) const {
        return bits[0] == o.bits[0] && bits[1] == o.bits[1] && bits[2] == o.bits[2];
    }
};
struct PositionKeyHash {
    std::size_t operator()(const PositionKey& k) const { return hashCell(k.bits[0], k.bits[1], k.bits[2]); }
};
PositionKey keyOf(const float* p) {
    PositionKey k;
    for (int i = 0; i < 3; ++i) {
        const float f = p[i] == 0.0f ? 0.0f : p[i];
        std::memcpy(&k.bits[i], &f, 4);
    }
    return k;
}

bool finite(const float* p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }
bool hasNaN(const float* p) { return std::isnan(p[0]) || std::isnan(p[1]) || std::isnan(p[2]); }

// Cells twice epsilon wide: a point's neighbours within epsilon lie in its
// own cell and the next one on the side of the cell's middle it is on, so a
// lookup visits 8 cells (27 only right at a middle, where rounding could
// pick either side). Where a float's own spacing is far wider than epsilon,
// two different values are never within it: such a value is a cell of its
// own, keyed by its bits beyond the range of the ordinary cells.
struct AxisCells {
    std::int64_t cell;
    int from, to;  // the neighbouring cells to visit, as offsets
};
AxisCells cellsOf(float v, float epsilon) {
    constexpr double kLastOrdinary = 1099511627776.0;  // 2^40
    const double q = static_cast<double>(v) / (2.0 * epsilon);
    const double c = std::floor(q);
    if (std::fabs(c) >= kLastOrdinary) {
        std::uint32_t bits;
        const float magnitude = std::fabs(v);
        std::memcpy(&bits, &magnitude, 4);
        const std::int64_t far = (std::int64_t{1} << 42) + bits;
        return {c < 0 ? -far : far, 0, 0};
    }
    const double half = q - c - 0.5;
    return {static_cast<std::int64_t>(c), half > 1e-6 ? 0 : -1, half < -1e-6 ? 0 : 1};
}

bool within(const float* a, const float* b, float epsilon) {
    return std::fabs(a[0] - b[0]) <= epsilon && std::fabs(a[1] - b[1]) <= epsilon && std::fabs(a[2] - b[2]) <= epsilon;
}

struct CellKey {
    std::int64_t c[3];
    bool operator==(const CellKey& o) const { return c[0] == o.c[0] && c[1] == o.c[1] && c[2] == o.c[2]; }
};
struct CellKeyHash {
    std::size_t operator()(const CellKey& k) const { return hashCell(k.c[0], k.c[1], k.c[2]); }
};

}  // namespace

std::vector<std::uint32_t> weldPositions(const PositionView& positions, float epsilon) {
    std::vector<std::uint32_t> rep(positions.count);
    const bool exact = !(epsilon > 0.0f);
    // Equal positions weld the same way, so each distinct one is looked up
    // once, as its lowest-numbered vertex; a repeated vertex costs a hash.
    std::unordered_map<PositionKey, std::uint32_t, PositionKeyHash> first;
    first.reserve(positions.count);
    // Each cell's distinct positions in vertex order, as a list through next.
    // The scan of a cell stops at its first position within epsilon, the
    // cell's lowest; in a crowded cell that is nearly always the first.
    struct Cell {
        std::uint32_t head, tail;
    };
    std::unordered_map<CellKey, Cell, CellKeyHash> grid;
    std::vector<std::uint32_t> next;
    constexpr std::uint32_t kEnd = ~0u;
    for (std::size_t i = 0; i < positions.count; ++i) {
        const float* p = positions.at(i);
        const auto vertex = static_cast<std::uint32_t>(i);
        // NaN equals nothing; with an epsilon, infinity is within it of nothing.
        if (hasNaN(p) || (!exact && !finite(p))) {
            rep[i] = vertex;
            continue;
        }
        const auto [known, added] = first.try_emplace(keyOf(p), vertex);
        if (!added) {
            rep[i] = rep[known->second];
            continue;
        }
        if (exact) {
            rep[i] = vertex;
            continue;
        }
        if (next.empty()) next.assign(positions.count, kEnd);
        const AxisCells x = cellsOf(p[0], epsilon), y = cellsOf(p[1], epsilon), z = cellsOf(p[2], epsilon);
        std::uint32_t found = vertex;
        for (int dx = x.from; dx <= x.to; ++dx)
            for (int dy = y.from; dy <= y.to; ++dy)
                for (int dz = z.from; dz <= z.to; ++dz) {
                    const auto it = grid.find({{x.cell + dx, y.cell + dy, z.cell + dz}});
                    if (it == grid.end()) continue;
                    for (std::uint32_t j = it->second.head; j != kEnd && j < found; j = next[j])
                        if (within(p, positions.at(j), epsilon)) {
                            found = j;
                            break;
                        }
                }
        rep[i] = found == vertex ? vertex : rep[found];
        const auto [cell, fresh] = grid.try_emplace({{x.cell, y.cell, z.cell}}, Cell{vertex, vertex});
        if (!fresh) {
            next[cell->second.tail] = vertex;
            cell->second.tail = vertex;
        }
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
    // Within a run, in face order, each edge pairs with the earliest unpaired
    // edge before it that runs the other way in another face; the rest of a
    // non-manifold edge's faces stay unpaired. A face holds at most two edges
    // of one run, one each way, so the face test looks at two entries at most.
    std::vector<std::uint32_t> open[2];
    std::size_t head[2] = {0, 0};
    for (std::size_t begin = 0; begin < edges.size();) {
        std::size_t end = begin + 1;
        while (end < edges.size() && edges[end].lo == edges[begin].lo && edges[end].hi == edges[begin].hi) ++end;
        for (int d = 0; d < 2; ++d) {
            open[d].clear();
            head[d] = 0;
        }
        for (std::size_t i = begin; i < end; ++i) {
            const Edge& edge = edges[i];
            std::vector<std::uint32_t>& other = open[edge.forward ? 0 : 1];
            std::size_t& at = head[edge.forward ? 0 : 1];
            std::size_t pick = at;
            if (pick < other.size() && other[pick] / 3 == edge.slot / 3) ++pick;
            if (pick < other.size()) {
                adjacency[edge.slot] = other[pick] / 3;
                adjacency[other[pick]] = edge.slot / 3;
                // Keep the skipped entry of our own face at the front.
                if (pick != at) other[pick] = other[at];
                ++at;
            } else {
                open[edge.forward ? 1 : 0].push_back(edge.slot);
            }
        }
        begin = end;
    }
}

}  // namespace lensora::d3dx9

// Position welding and face adjacency.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "platform/d3dx9/mesh_data.h"

namespace lensora::d3dx9 {
namespace {

// splitmix64's finaliser: coordinates in a pattern still spread over
// the buckets.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

std::uint64_t hash3(std::int64_t x, std::int64_t y, std::int64_t z) {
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
    std::size_t operator()(const PositionKey& k) const { return hash3(k.bits[0], k.bits[1], k.bits[2]); }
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

bool within(const float* a, const float* b, float epsilon) {
    return std::fabs(a[0] - b[0]) <= epsilon && std::fabs(a[1] - b[1]) <= epsilon && std::fabs(a[2] - b[2]) <= epsilon;
}

// A k-d tree of distinct positions, each with its lowest vertex number, that
// answers: the lowest vertex within epsilon of a point. A node keeps its
// box and the lowest vertex under it, so a node inside the point's box
// answers at once, one outside it or with no lower vertex is passed by:
// crowds, near or far, cost a few nodes, not a scan.
class WeldTree {
public:
    struct Point {
        float p[3];
        std::uint32_t vertex;
    };

    explicit WeldTree(std::vector<Point> points) : m_points(std::move(points)) {
        if (m_points.empty()) return;
        m_nodes.resize(1);
        build(0, 0, static_cast<std::uint32_t>(m_points.size()));
    }

    // best: the lowest found so far (the point's own vertex, say).
    std::uint32_t lowestWithin(const float* p, float epsilon, std::uint32_t best) const {
        if (m_nodes.empty()) return best;
        std::vector<std::uint32_t>& stack = m_stack;
        stack.assign(1, 0);
        while (!stack.empty()) {
            const Node& node = m_nodes[stack.back()];
            stack.pop_back();
            if (node.lowest >= best) continue;
            bool inside = true, outside = false;
            for (int a = 0; a < 3; ++a) {
                // Float subtraction keeps order, so the box's corners bound
                // what within() says of every point between them.
                const float below = p[a] - node.lo[a], above = node.hi[a] - p[a];
                outside = outside || -below > epsilon || -above > epsilon;
                inside = inside && std::fabs(below) <= epsilon && std::fabs(above) <= epsilon;
            }
            if (outside) continue;
            if (inside) {
                best = node.lowest;
            } else if (node.left == kLeaf) {
                for (std::uint32_t i = node.begin; i < node.end; ++i)
                    if (m_points[i].vertex < best && within(p, m_points[i].p, epsilon)) best = m_points[i].vertex;
            } else {
                stack.push_back(node.left + 1);
                stack.push_back(node.left);
            }
        }
        return best;
    }

private:
    static constexpr std::uint32_t kLeaf = ~0u;
    static constexpr std::uint32_t kLeafSize = 8;
    struct Node {
        float lo[3], hi[3];
        std::uint32_t lowest;
        std::uint32_t begin, end;
        std::uint32_t left;  // the right child follows it; kLeaf for a leaf
    };

    // Fills node id with points [begin, end), split at the median of its
    // widest axis into two children made side by side.
    void build(std::uint32_t id, std::uint32_t begin, std::uint32_t end) {
        Node node{{0, 0, 0}, {0, 0, 0}, ~0u, begin, end, kLeaf};
        for (int a = 0; a < 3; ++a) node.lo[a] = node.hi[a] = m_points[begin].p[a];
        for (std::uint32_t i = begin; i < end; ++i) {
            for (int a = 0; a < 3; ++a) {
                node.lo[a] = std::min(node.lo[a], m_points[i].p[a]);
                node.hi[a] = std::max(node.hi[a], m_points[i].p[a]);
            }
            node.lowest = std::min(node.lowest, m_points[i].vertex);
        }
        if (end - begin > kLeafSize) {
            int axis = 0;
            for (int a = 1; a < 3; ++a)
                if (node.hi[a] - node.lo[a] > node.hi[axis] - node.lo[axis]) axis = a;
            const std::uint32_t middle = begin + (end - begin) / 2;
            std::nth_element(m_points.begin() + begin, m_points.begin() + middle, m_points.begin() + end,
                             [axis](const Point& x, const Point& y) { return x.p[axis] < y.p[axis]; });
            node.left = static_cast<std::uint32_t>(m_nodes.size());
            m_nodes.resize(m_nodes.size() + 2);
            build(node.left, begin, middle);
            build(node.left + 1, middle, end);
        }
        m_nodes[id] = node;
    }

    std::vector<Point> m_points;
    std::vector<Node> m_nodes;
    mutable std::vector<std::uint32_t> m_stack;
};

}  // namespace

std::vector<std::uint32_t> weldPositions(const PositionView& positions, float epsilon) {
    std::vector<std::uint32_t> rep(positions.count);
    const bool exact = !(epsilon > 0.0f);
    // Equal positions weld the same way, so each distinct one is looked up
    // once, as its lowest-numbered vertex.
    std::unordered_map<PositionKey, std::uint32_t, PositionKeyHash> first;
    first.reserve(positions.count);
    std::vector<WeldTree::Point> distinct;
    for (std::size_t i = 0; i < positions.count; ++i) {
        const float* p = positions.at(i);
        const auto vertex = static_cast<std::uint32_t>(i);
        rep[i] = vertex;
        // NaN equals nothing; with an epsilon, infinity is within it of nothing.
        if (hasNaN(p) || (!exact && !finite(p))) continue;
        const auto [known, added] = first.try_emplace(keyOf(p), vertex);
        if (!added)
            rep[i] = known->second;
        else if (!exact)
            distinct.push_back({{p[0], p[1], p[2]}, vertex});
    }
    if (!exact) {
        const WeldTree tree(std::move(distinct));
        for (std::size_t i = 0; i < positions.count; ++i) {
            const auto vertex = static_cast<std::uint32_t>(i);
            if (rep[i] != vertex) continue;
            const float* p = positions.at(i);
            if (hasNaN(p) || !finite(p)) continue;
            rep[i] = tree.lowestWithin(p, epsilon, vertex);
        }
    }
    // Welded to a lower vertex: to where that one went, already settled.
    for (std::size_t i = 0; i < positions.count; ++i) rep[i] = rep[rep[i]];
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

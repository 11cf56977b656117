// Meshes: adjacency, normals and vertex-cache order on plain arrays; the .x
// pre-scan against a table of hostile files; loading through Assimp, text and
// binary; and the ID3DXMesh object on the real device.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <numeric>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/base/fault.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/mesh.h"
#include "platform/d3dx9/mesh_data.h"
#include "platform/d3dx9/xfile_scan.h"
#include "tests/support/com_ptr.h"
#include "tests/support/device_fixture.h"

namespace xfixtures {

// A unit quad in the z = 0 plane as two clockwise triangles, with texture
// coordinates, optional normals and two materials (one per triangle).
inline std::string quadText(bool normals) {
    // The last texture row is 0.25 and not 0 or 1 so that a flipped V would be seen: it would come
    // back as 0.75.
    std::string s =
        "xof 0303txt 0032\n"
        "// two triangles, corners 0 1 2 and 2 1 3\n"
        "Mesh quad {\n"
        " 4;\n"
        " 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;;\n"
        " 2;\n"
        " 3;0,1,2;, 3;2,1,3;;\n";
    // One normal serves both faces, so the normal faces use index 0 at each corner. The block goes
    // before the texture coordinates, inside the still open Mesh.
    if (normals) s += " MeshNormals { 1; 0.0;0.0;-1.0;; 2; 3;0,0,0;, 3;0,0,0;; }\n";
    s += " MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;1.0;, 1.0;0.25;; }\n"
         " MeshMaterialList { 2; 2; 0, 1;;\n"
         "  Material { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n"
         "  Material { 0.0;1.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"grid.bmp\"; } }\n"
         " }\n"
         "}\n";
    return s;
}

// Binary encoding: little-endian token ids and payloads.
class BinaryWriter {
public:
    // The header is 16 bytes: magic, version, format and float size of 4 characters each. The
    // calls that follow append tokens straight after it and return the writer, so they can be
    // chained.
    BinaryWriter() { bytes("xof 0303bin 0032"); }
    // Token 1, a 32-bit length, then the characters without a terminator: "Mesh" takes 2 + 4 + 4 =
    // 10 bytes.
    BinaryWriter& name(const std::string& n) {
        word(1);
        dword(static_cast<std::uint32_t>(n.size()));
        bytes(n);
        return *this;
    }
    BinaryWriter& open() { return word(10); }
    BinaryWriter& close() { return word(11); }
    // Token 6, a count, then the values. One list may run over several fields of the mesh, and an
    // empty vector still writes the token and a count of 0, which some refusal cases use.
    BinaryWriter& ints(const std::vector<std::uint32_t>& v) {
        word(6);
        dword(static_cast<std::uint32_t>(v.size()));
        for (std::uint32_t x : v) dword(x);
        return *this;
    }
    BinaryWriter& floats(const std::vector<float>& v) {
        word(7);
        dword(static_cast<std::uint32_t>(v.size()));
        // The bits of the float are copied unchanged, so NaN and infinity reach the file as they
        // are.
        for (float f : v) {
            std::uint32_t x;
            std::memcpy(&x, &f, 4);
            dword(x);
        }
        return *this;
    }
    // Low byte first: 10 becomes 0A 00.
    BinaryWriter& word(std::uint16_t w) {
        m_out.push_back(static_cast<char>(w & 0xFF));
        m_out.push_back(static_cast<char>(w >> 8));
        return *this;
    }
    BinaryWriter& dword(std::uint32_t d) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<char>((d >> (8 * i)) & 0xFF));
        return *this;
    }
    // Appends without token or length, which lets a case write a token whose declared length is
    // untrue.
    BinaryWriter& bytes(const std::string& b) {
        m_out += b;
        return *this;
    }
    const std::string& str() const { return m_out; }

private:
    std::string m_out;
};

// The quad of quadText(false), without materials, in the binary encoding.
inline std::string quadBinary() {
    BinaryWriter w;
    // Header 16 bytes and two names of 10 put the opening brace token at bytes 36 and 37. The
    // truncated-token case keeps 37 bytes and so cuts that token in half.
    w.name("Mesh").name("quad").open();
    w.ints({4}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0});
    // One list holds the face count 2 and then both faces, each as corner count 3 and its indices.
    w.ints({2, 3, 0, 1, 2, 3, 2, 1, 3});
    w.name("MeshTextureCoords").open().ints({4}).floats({0, 1, 0, 0, 1, 1, 1, 0.25f}).close();
    w.close();
    return w.str();
}

}  // namespace xfixtures

namespace {

using namespace lensora::d3dx9;
using lensora::test::ComPtr;

// Three floats without padding, 12 bytes, the layout of D3DFVF_XYZ. Tests below copy it into
// vertex buffers and use 12 as the stride.
struct Vertex {
    float x, y, z;
};

// Only points into v, which must outlive the view and must not grow while it is used.
PositionView view(const std::vector<Vertex>& v) {
    return {reinterpret_cast<const unsigned char*>(v.data()), sizeof(Vertex), v.size()};
}

// [SECTION] Adjacency

struct AdjacencyCase {
    const char* name;
    float offset;  // how far the second triangle's copies of the shared corners sit
    float epsilon;
    bool reversed;  // the second triangle runs the shared edge the other way (consistent winding)
    bool joined;
};

class Adjacency : public testing::TestWithParam<AdjacencyCase> {};

TEST_P(Adjacency, TwoTrianglesSharingAnEdge) {
    const AdjacencyCase& c = GetParam();
    // Triangle 0: corners 0 1 2; triangle 1 has its own copies of corners 1
    // and 2 (vertices 3 and 4), moved by offset.
    const std::vector<Vertex> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1 + c.offset, 0, 0}, {0, 1 + c.offset, 0},
                                   {1, 1, 0}};
    // Triangle 1 starts with 3, 4, the copies of corners 2 and 1, and so runs the shared edge
    // against triangle 0. With 4, 3 it runs the same way, and then the two are not neighbours.
    const std::vector<std::uint32_t> indices =
        c.reversed ? std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5} : std::vector<std::uint32_t>{0, 1, 2, 4, 3, 5};
    // The filler is neither a face number nor kNoNeighbour, so a slot left unwritten fails the
    // comparison.
    std::vector<DWORD> adjacency(6, 0xABCD);
    generateAdjacency(view(v), indices.data(), 2, c.epsilon, adjacency.data());
    // The shared edge is triangle 0's edge 1 (corner 1 -> 2) and triangle 1's
    // edge 0.
    const DWORD a = c.joined ? 1 : kNoNeighbour, b = c.joined ? 0 : kNoNeighbour;
    // Three slots for each triangle, where slot e is the edge from corner e to the next one.
    // Joined, slot 1 names triangle 1 and slot 3 names triangle 0.
    EXPECT_EQ(adjacency, (std::vector<DWORD>{kNoNeighbour, a, kNoNeighbour, b, kNoNeighbour, kNoNeighbour}));
}

INSTANTIATE_TEST_SUITE_P(Cases, Adjacency,
                         testing::Values(AdjacencyCase{"exact_copies", 0.0f, 0.0f, true, true},
                                         AdjacencyCase{"within_epsilon", 5e-7f, 1e-6f, true, true},
                                         AdjacencyCase{"beyond_epsilon", 5e-6f, 1e-6f, true, false},
                                         AdjacencyCase{"near_but_epsilon_zero", 5e-7f, 0.0f, true, false},
                                         AdjacencyCase{"same_direction_is_not_a_neighbour", 0.0f, 1e-6f, false, false}),
                         [](const testing::TestParamInfo<AdjacencyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(Adjacency, GridInteriorFacesHaveThreeNeighboursAndLinksAreMutual) {
    const int n = 8;
    std::vector<Vertex> v;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) v.push_back({float(x), float(y), 0});
    std::vector<std::uint32_t> indices;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint32_t i = y * (n + 1) + x;
            // Two triangles for each cell, sharing the diagonal from i + n + 1 to i + 1. One runs
            // it in one direction and the other in the opposite one.
            indices.insert(indices.end(), {i, i + n + 1, i + 1, i + 1, i + n + 1, i + n + 2});
        }
    const std::size_t faces = indices.size() / 3;
    std::vector<DWORD> adjacency(faces * 3);
    generateAdjacency(view(v), indices.data(), faces, 0.0f, adjacency.data());
    std::size_t links = 0;
    for (std::size_t f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD g = adjacency[f * 3 + e];
            if (g == kNoNeighbour) continue;
            ++links;
            ASSERT_LT(g, faces);
            // Links must be mutual: if f names g, exactly one of the three slots of g names f.
            EXPECT_EQ(std::count(&adjacency[g * 3], &adjacency[g * 3 + 3], f), 1) << "face " << f << " edge " << e;
        }
    // Every interior edge of the grid is shared by two faces.
    const std::size_t interiorEdges = 3 * n * n - 2 * n;
    EXPECT_EQ(links, interiorEdges * 2);
}

TEST(Weld, TwoCrowdsJustBeyondEpsilonApartWeldEachIntoItsFirstVertex) {
    // Interleaved: even vertices near x = 0, odd ones 1.5 epsilon away; a
    // vertex that is not finite welds with nothing.
    std::vector<Vertex> v;
    // A crowd spreads over at most 999 * 1e-13, about 1e-10, far less than epsilon, while the two
    // crowds stay about 1.5e-6 apart. Even vertices must end at 0 and odd ones at 1.
    for (int i = 0; i < 2000; ++i) v.push_back({(i % 2 ? 1.5e-6f : 0.0f) + float(i / 2) * 1e-13f, 0, 0});
    v.push_back({std::numeric_limits<float>::infinity(), 0, 0});
    v.push_back({std::numeric_limits<float>::infinity(), 0, 0});
    // The result gives for each vertex the index of the one it is welded into, or its own index if
    // it stands alone.
    const std::vector<std::uint32_t> rep = weldPositions(view(v), 1e-6f);
    for (std::uint32_t i = 0; i < 2000; ++i) ASSERT_EQ(rep[i], i % 2) << i;
    EXPECT_EQ(rep[2000], 2000u);
    EXPECT_EQ(rep[2001], 2001u);
    // Exact welding joins equal positions, infinite ones too.
    EXPECT_EQ(weldPositions(view(v), 0.0f)[2001], 2000u);
}

TEST(Adjacency, AnEdgeOfManyFacesPairsEachWithTheEarliestFreeOneRunningTheOtherWay) {
    // Two faces one way round and two the other share every edge of one
    // triangle. The fifth, with two corners in one place, holds edge 0-1 both
    // ways and pairs with the sixth, never with itself; the sixth's other
    // edges find no free face.
    const std::vector<Vertex> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    // Faces 0 and 1 run 0 1 2, faces 2 and 3 run 2 1 0, face 4 is 0 1 0 and face 5 is 0 1 2 again.
    const std::vector<std::uint32_t> indices = {0, 1, 2, 0, 1, 2, 2, 1, 0, 2, 1, 0, 0, 1, 0, 0, 1, 2};
    std::vector<DWORD> adjacency(18);
    generateAdjacency(view(v), indices.data(), 6, 0.0f, adjacency.data());
    const DWORD n = kNoNeighbour;
    // Face 0 pairs with 2 and face 1 with 3, which uses up their edges. Face 4 has edges 0-1, 1-0
    // and 0-0: its second finds the free 0-1 of face 5, while its first could only meet its own
    // 1-0 and stays alone.
    EXPECT_EQ(adjacency, (std::vector<DWORD>{2, 2, 2, 3, 3, 3, 0, 0, 0, 1, 1, 1, n, 5, n, 4, n, n}));
}

// [SECTION] Normals

struct NormalVertex {
    // 24 bytes with the normal at offset 12, the stride and offset passed to computeNormals below.
    float x, y, z, nx, ny, nz;
};

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(Normals, CubeWithSplitCornersGetsFaceNormals) {
    // Four vertices per face, so that no face shares a vertex with another.
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    std::vector<NormalVertex> v;
    std::vector<std::uint32_t> indices;
    for (const auto& n : axes) {
        // u x w = n, so corners c, c+u, c+u+w, c+w run clockwise seen from outside.
        float u[3], w[3];
        // helper is any axis not parallel to n, so the cross product w cannot be zero. For n = (1,
        // 0, 0) helper is (0, 1, 0), w = n x helper = (0, 0, 1) and u = w x n = (0, 1, 0).
        const float helper[3] = {std::fabs(n[0]) > 0 ? 0.0f : 1.0f, std::fabs(n[0]) > 0 ? 1.0f : 0.0f, 0};
        w[0] = n[1] * helper[2] - n[2] * helper[1];
        w[1] = n[2] * helper[0] - n[0] * helper[2];
        w[2] = n[0] * helper[1] - n[1] * helper[0];
        u[0] = w[1] * n[2] - w[2] * n[1];
        u[1] = w[2] * n[0] - w[0] * n[2];
        u[2] = w[0] * n[1] - w[1] * n[0];
        const auto base = static_cast<std::uint32_t>(v.size());
        for (int k = 0; k < 4; ++k) {
            // The signs walk round the face: k = 0 to 3 gives (-, -), (+, -), (+, +), (-, +) along
            // u and w.
            const float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sw = (k >= 2) ? 1.0f : -1.0f;
            v.push_back(
                {n[0] + su * u[0] + sw * w[0], n[1] + su * u[1] + sw * w[1], n[2] + su * u[2] + sw * w[2], 0, 0, 0});
        }
        // Clockwise seen from outside in a left-handed frame: c, c+u, c+w.
        indices.insert(indices.end(), {base, base + 1, base + 3, base + 1, base + 2, base + 3});
    }
    computeNormals(reinterpret_cast<unsigned char*>(v.data()), sizeof(NormalVertex), v.size(), 12, indices.data(),
                   indices.size() / 3, nullptr);
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Four vertices were added for each axis in turn, so i / 4 is the face.
        const float* axis = axes[i / 4];
        EXPECT_NEAR(v[i].nx, axis[0], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(v[i].ny, axis[1], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(v[i].nz, axis[2], 1e-5f) << "vertex " << i;
    }
}

// A UV sphere whose seam column is duplicated (as texture coordinates make
// it), poles shared. Faces clockwise seen from outside.
void makeSphere(int rings, int segments, std::vector<NormalVertex>* v, std::vector<std::uint32_t>* indices) {
    // Both loops include their end, so there are (rings + 1) * (segments + 1) vertices and column
    // segments repeats the positions of column 0. On the first and last row the vertices of a ring
    // nearly coincide.
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float theta = float(M_PI) * r / rings, phi = 2.0f * float(M_PI) * s / segments;
            v->push_back({std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi), 0, 0, 0});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
            // a lies on ring r and b directly below it on the next ring, as a row holds segments +
            // 1 vertices.
            const std::uint32_t a = r * (segments + 1) + s, b = a + segments + 1;
            indices->insert(indices->end(), {a, a + 1, b, a + 1, b + 1, b});
        }
}

TEST(Normals, SphereNormalsAreRadialAndAdjacencyClosesTheSeam) {
    std::vector<NormalVertex> v;
    std::vector<std::uint32_t> indices;
    makeSphere(16, 24, &v, &indices);
    const std::size_t faces = indices.size() / 3;
    std::vector<DWORD> adjacency(faces * 3);
    // Epsilon cannot be 0 here: the sine and cosine of a rounded 2 pi do not give back exactly the
    // values at 0, so the two seam columns differ in their last digits.
    generateAdjacency({reinterpret_cast<const unsigned char*>(v.data()), sizeof(NormalVertex), v.size()},
                      indices.data(), faces, 1e-5f, adjacency.data());

    // Recomputes the normals in v in place, so each call replaces the last one's. Returns the
    // smallest cosine between a normal and its radius; 0.999 is an angle of about 2.6 degrees.
    auto worstSeamAlignment = [&](const DWORD* adj) {
        computeNormals(reinterpret_cast<unsigned char*>(v.data()), sizeof(NormalVertex), v.size(), 12, indices.data(),
                       faces, adj);
        float worst = 1.0f;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const float* p = &v[i].x;
            const float* n = &v[i].nx;
            const float len = std::sqrt(dot3(p, p));
            // The faces at the poles are slivers, so their vertices are left out of the measure.
            if (std::fabs(v[i].y) > 0.999f) continue;  // poles
            EXPECT_NEAR(std::sqrt(dot3(n, n)), 1.0f, 1e-5f);
            worst = std::min(worst, dot3(n, p) / len);
        }
        return worst;
    };
    // Without adjacency the seam's two columns each see only one side.
    EXPECT_LT(worstSeamAlignment(nullptr), 0.999f);
    // The adjacency lets the seam's two columns average over both sides.
    EXPECT_GT(worstSeamAlignment(adjacency.data()), 0.999f);
}

// [SECTION] Optimisation

float cacheMissRatio(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
    // Vertices transformed for each triangle with a simulated cache of 16 entries: 3 is the worst
    // value, and lower is better.
    return meshopt_analyzeVertexCache(indices.data(), indices.size(), vertexCount, 16, 0, 0).acmr;
}

TEST(Optimize, VertexCacheOrderLowersMissesAndKeepsAttributeGroups) {
    // A grid with shuffled faces and vertices, attribute by quadrant row.
    const int n = 32;
    MeshContent mesh;
    mesh.fvf = D3DFVF_XYZ;
    std::vector<Vertex> positions;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) positions.push_back({float(x), float(y), 0});
    std::vector<std::uint32_t> order(positions.size());
    std::iota(order.begin(), order.end(), 0u);
    std::mt19937 random(7);
    std::shuffle(order.begin(), order.end(), random);
    mesh.vertices.resize(positions.size() * sizeof(Vertex));
    // order[i] is the new slot of grid vertex i. The vertices are moved to their slots here, and
    // the faces below name them through the same table, so the shape stays as it was.
    for (std::size_t i = 0; i < positions.size(); ++i)
        std::memcpy(&mesh.vertices[order[i] * sizeof(Vertex)], &positions[i], sizeof(Vertex));
    struct Face {
        std::uint32_t i[3];
        DWORD attribute;
    };
    std::vector<Face> faces;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint32_t i = y * (n + 1) + x;
            // The first half of the rows gets the higher id, so grouping by attribute has to
            // change the order.
            const DWORD id = y < n / 2 ? 2 : 1;
            faces.push_back({{order[i], order[i + n + 1], order[i + 1]}, id});
            faces.push_back({{order[i + 1], order[i + n + 1], order[i + n + 2]}, id});
        }
    // Index triples and attribute are shuffled together as one Face, so a face keeps its
    // attribute.
    std::shuffle(faces.begin(), faces.end(), random);
    for (const Face& f : faces) {
        mesh.indices.insert(mesh.indices.end(), f.i, f.i + 3);
        mesh.attributes.push_back(f.attribute);
    }
    const MeshContent before = mesh;
    std::vector<DWORD> adjacency(faces.size() * 3);
    // The indices name slots of the shuffled buffer, so the view must be over before.vertices;
    // positions is still in grid order.
    generateAdjacency(view(positions).count ? PositionView{before.vertices.data(), sizeof(Vertex), positions.size()}
                                            : view(positions),
                      before.indices.data(), faces.size(), 0.0f, adjacency.data());

    // Changes the mesh in place and rewrites adjacency to the new face order, which the end of the
    // test compares with a fresh computation.
    const OptimizeResult result = optimizeMesh(&mesh, D3DXMESHOPT_VERTEXCACHE, &adjacency);

    const float missesBefore = cacheMissRatio(before.indices, before.vertexCount());
    const float missesAfter = cacheMissRatio(mesh.indices, mesh.vertexCount());
    EXPECT_LT(missesAfter, missesBefore * 0.6f) << missesBefore << " -> " << missesAfter;
    EXPECT_TRUE(std::is_sorted(mesh.attributes.begin(), mesh.attributes.end()));
    // Half of the 32 rows carry id 1: 16 * 32 cells of two faces are 1024 = n * n.
    EXPECT_EQ(std::count(mesh.attributes.begin(), mesh.attributes.end(), 1u), n * n);

    // The remaps say where everything came from: each new face is its old
    // face with the vertices renamed, and each vertex kept its position.
    ASSERT_EQ(result.faceRemap.size(), faces.size());
    ASSERT_EQ(result.vertexRemap.size(), before.vertexCount());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        // Both remaps are indexed by the new number and give the old one.
        const DWORD old = result.faceRemap[f];
        EXPECT_EQ(mesh.attributes[f], before.attributes[old]);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(result.vertexRemap[mesh.indices[f * 3 + c]], before.indices[old * 3 + c]);
    }
    for (std::size_t i = 0; i < result.vertexRemap.size(); ++i)
        EXPECT_EQ(std::memcmp(&mesh.vertices[i * 12], &before.vertices[result.vertexRemap[i] * 12], 12), 0);
    // Remapped adjacency is what the new mesh's own adjacency is.
    std::vector<DWORD> fresh(faces.size() * 3);
    generateAdjacency({mesh.vertices.data(), sizeof(Vertex), mesh.vertexCount()}, mesh.indices.data(), faces.size(),
                      0.0f, fresh.data());
    EXPECT_EQ(adjacency, fresh);
}

TEST(Optimize, AFanOfThousandsOfFacesIsOrderedToo) {
    // One centre shared by every face: past the valence the scoring pass is
    // given, the linear pass orders the group. Its order is a permutation of
    // the faces, each with its own corners.
    const std::uint32_t rim = 3000;
    MeshContent mesh;
    mesh.fvf = D3DFVF_XYZ;
    std::vector<Vertex> positions = {{0, 0, 0}};
    for (std::uint32_t i = 0; i < rim; ++i) {
        // The angle steps once round the circle, so the rim vertices 1 to 3000 have distinct
        // places.
        const float a = 6.2831853f * float(i) / float(rim);
        positions.push_back({std::cos(a), std::sin(a), 0});
    }
    mesh.vertices.assign(reinterpret_cast<const unsigned char*>(positions.data()),
                         reinterpret_cast<const unsigned char*>(positions.data() + positions.size()));
    std::vector<std::uint32_t> order(rim);
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (const std::uint32_t i : order) {
        // Vertex 0 is the centre. The modulo closes the fan: the last face, i = 2999, uses
        // vertices 3000 and 1.
        mesh.indices.insert(mesh.indices.end(), {0, 1 + i, 1 + (i + 1) % rim});
        mesh.attributes.push_back(0);
    }
    const MeshContent before = mesh;

    const OptimizeResult result = optimizeMesh(&mesh, D3DXMESHOPT_VERTEXCACHE, nullptr);

    // Sorted, a permutation is exactly 0, 1, 2 and so on; a face lost or taken twice would break
    // the run.
    std::vector<DWORD> faces = result.faceRemap;
    std::sort(faces.begin(), faces.end());
    for (DWORD f = 0; f < rim; ++f) ASSERT_EQ(faces[f], f);
    for (std::size_t f = 0; f < rim; ++f)
        for (int c = 0; c < 3; ++c)
            ASSERT_EQ(result.vertexRemap[mesh.indices[f * 3 + c]], before.indices[result.faceRemap[f] * 3 + c]);
}

TEST(Optimize, CompactDropsUnusedVerticesAndIgnoreVertsKeepsThem) {
    MeshContent mesh;
    mesh.fvf = D3DFVF_XYZ;
    // The first vertex is used by no face.
    const std::vector<Vertex> v = {{9, 9, 9}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    mesh.vertices.assign(reinterpret_cast<const unsigned char*>(v.data()),
                         reinterpret_cast<const unsigned char*>(v.data() + v.size()));
    mesh.indices = {1, 2, 3};
    mesh.attributes = {0};
    // optimizeMesh works in place, so the run that keeps the vertices needs its own copy.
    MeshContent kept = mesh;
    optimizeMesh(&kept, D3DXMESHOPT_COMPACT | D3DXMESHOPT_IGNOREVERTS, nullptr);
    EXPECT_EQ(kept.vertexCount(), 4u);
    const OptimizeResult result = optimizeMesh(&mesh, D3DXMESHOPT_COMPACT, nullptr);
    EXPECT_EQ(mesh.vertexCount(), 3u);
    // New vertices 0, 1, 2 were 1, 2, 3, and the face is renumbered to match.
    EXPECT_EQ(result.vertexRemap, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// [SECTION] .x pre-scan

std::string withBody(const std::string& body) { return "xof 0303txt 0032\n" + body; }

// The data is a whole triangle in any case; the arguments choose only what is declared. With 1000
// vertices the reader runs out of floats and meets the integer list of the faces; with faceIndex 3
// the third corner is one past the end.
std::string binaryMesh(std::uint32_t declaredVertices, std::uint32_t faceIndex) {
    xfixtures::BinaryWriter w;
    w.name("Mesh").open().ints({declaredVertices}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0});
    w.ints({1, 3, 0, 1, faceIndex}).close();
    return w.str();
}

struct BadFile {
    const char* name;
    // An empty string is found in any reason, so such a case checks the refusal alone.
    const char* expect;  // part of the reason
    std::string bytes;
};

// Used twice: the scan tests below run it through scanXFile, and the device test loads the same
// files through D3DXLoadMeshFromXInMemory. A new entry must therefore be refused on both ways.
std::vector<BadFile> badFiles() {
    const std::string good = xfixtures::quadText(true);
    // Vertices and one face without the enclosing braces, so a case can put a faulty block behind
    // a valid mesh body.
    const std::string triangle = " 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n";
    std::vector<BadFile> cases = {
        {"empty", "no \"xof \"", ""},
        {"header_only_part", "no \"xof \"", "xof 03"},
        {"not_x_at_all", "no \"xof \"", "BM this is a bitmap, not a mesh"},
        {"compressed_tzip", "compressed", "xof 0302tzip0032" + std::string(64, 'A')},
        {"compressed_bzip", "compressed", "xof 0303bzip0032" + std::string(64, 'A')},
        {"unknown_float_size", "float size", "xof 0303txt 0016\nHeader { 1; 0; 1; }\n"},
        {"truncated_text", "ends early", good.substr(0, good.size() / 2)},
        {"overlong_name", "longer than 512", withBody("Mesh " + std::string(4000, 'n') + " {" + triangle + "}\n")},
        {"overlong_string", "longer than 512",
         withBody("Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"" + std::string(4000, 's') +
                  "\"; } }\n")},
        {"unterminated_string", "unterminated",
         withBody("Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"abc")},
        {"vertex_count_larger_than_file", "count of vertices larger",
         withBody("Mesh {\n 1000000000; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0, 1, 2;;\n}\n")},
        {"face_count_larger_than_file", "face",
         withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 4000000000; 3;0,1,2;;\n}\n")},
        {"count_beyond_32_bits", "out of range", withBody("Mesh {\n 99999999999; 0;0;0;;\n}\n")},
        {"face_index_one_past_the_end", "vertex index 3 past the end",
         withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,3;;\n}\n")},
        {"negative_index", "negative", withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,-1;;\n}\n")},
        {"face_with_two_corners", "fewer than 3 corners",
         withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 2;0,1;;\n}\n")},
        {"face_with_too_many_corners", "more than 256 corners", withBody([] {
             std::string s = "Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 100000;";
             // The corners are truly present and their indices valid, so the number of corners is
             // the only thing to refuse.
             for (int i = 0; i < 100000; ++i) s += i ? ",0" : "0";
             return s + ";;\n}\n";
         }())},
        {"normal_index_past_the_end", "normal index 1 past the end",
         withBody("Mesh {" + triangle + " MeshNormals { 1; 0;0;-1;; 1; 3;0,0,1;; }\n}\n")},
        {"normal_faces_fewer_than_faces", "normal face count",
         withBody("Mesh {" + triangle + " MeshNormals { 1; 0;0;-1;; 0;; }\n}\n")},
        {"texture_coordinates_fewer_than_vertices", "texture coordinate count",
         withBody("Mesh {" + triangle + " MeshTextureCoords { 2; 0;0;, 1;1;; }\n}\n")},
        {"vertex_colour_index_past_the_end", "vertex colour index 3",
         withBody("Mesh {" + triangle + " MeshVertexColors { 3; 3; 1;1;1;1;;, 0; 1;1;1;1;;, 1; 1;1;1;1;;; }\n}\n")},
        {"material_index_past_material_count", "material index 1 past the end",
         withBody("Mesh {" + triangle +
                  " MeshMaterialList { 1; 1; 1;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"fewer_materials_than_declared", "2 materials declared, 1 present",
         withBody("Mesh {" + triangle +
                  " MeshMaterialList { 2; 1; 1;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"material_list_of_other_objects", "unexpected Materia1 in a material list",
         withBody("Mesh {" + triangle +
                  " MeshMaterialList { 1; 1; 0;; Materia1 { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"skin_weight_index_past_the_end", "weight vertex index 7",
         withBody("Mesh {" + triangle +
                  " SkinWeights { \"bone\"; 1; 7; 1.0; 1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1;; }\n}\n")},
        {"two_material_lists", "two material lists", withBody([&] {
             // Each list is valid by itself; the second one is the fault.
             const std::string list = " MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n";
             return "Mesh {" + triangle + list + list + "}\n";
         }())},
        {"meshes_inside_and_outside_frames", "both inside and outside frames",
         withBody("Mesh a {" + triangle + "}\nFrame f { Mesh b {" + triangle + "} }\n")},
        {"float_with_a_whole_part_beyond_64_bits", "number '1111111111111111111' in vertices has more than 18 digits",
         withBody("Mesh {\n 3; 1111111111111111111;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n")},
        // Numbers a mesh cannot hold, with the counts right: said as such, in
        // text and in binary alike.
        {"text_nan_position", "number 'nan' in vertices is not finite",
         withBody("Mesh {\n 3; 0;nan;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n")},
        {"text_minus_inf_normal", "number '-INF' in normals is not finite",
         withBody("Mesh {" + triangle + " MeshNormals { 1; 0;0;-INF;; 1; 3;0,0,0;; }\n}\n")},
        {"text_infinity_texture_coordinate", "number 'Infinity' in texture coordinates is not finite",
         withBody("Mesh {" + triangle + " MeshTextureCoords { 3; 0;0;, 1;Infinity;, 1;1;; }\n}\n")},
        {"text_301_digits", "number '100000000000000000000000...' in vertices has more than 18 digits before its point",
         withBody("Mesh {\n 3; 1" + std::string(300, '0') + ".0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n")},
        {"text_beyond_a_float", "number '4e38' in colour is beyond the range of a float",
         withBody("Mesh {" + triangle +
                  " MeshMaterialList { 1; 1; 0;; Material { 1;4e38;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"binary_nan_position", "number nan in vertices is not finite",
         [] {
             // Count and faces are right; one coordinate is the only fault. The reason shows the
             // bare value, as a binary file has no text to quote.
             xfixtures::BinaryWriter w;
             w.name("Mesh")
                 .open()
                 .ints({3})
                 .floats({0, std::numeric_limits<float>::quiet_NaN(), 0, 0, 1, 0, 1, 0, 0})
                 .ints({1, 3, 0, 1, 2})
                 .close();
             return w.str();
         }()},
        {"binary_infinite_position", "number -inf in vertices is not finite",
         [] {
             xfixtures::BinaryWriter w;
             w.name("Mesh")
                 .open()
                 .ints({3})
                 .floats({0, 0, 0, 0, 1, 0, 1, -std::numeric_limits<float>::infinity(), 0})
                 .ints({1, 3, 0, 1, 2})
                 .close();
             return w.str();
         }()},
        // To Assimp "]//" is a word, and the brace after it opens an object.
        {"comment_start_inside_a_word", "ends inside", withBody("Mesh {" + triangle + " Unknown { a]//{ b\n }\n}\n")},
        {"signed_whole_number_before_a_comma", "whole number before a comma and a digit",
         withBody("Mesh {\n 3; +0,0.0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n")},
        {"normals_outside_a_mesh", "outside a Mesh", withBody("MeshNormals { 1; 0;0;-1;; 0;; }\n")},
        {"unbalanced_brace", "ends inside", withBody("Frame root {\n Mesh {" + triangle + "}\n")},
        // Assimp starts reading on the line after the header.
        {"mesh_on_the_header_line", "holds no mesh", "xof 0302txt 0032Mesh{3; 0;0;0;, 0;1;0;, 1;0;0;; 1; 3;0,1,2;;}"},
        {"nesting_too_deep", "nesting deeper", withBody([] {
             std::string s;
             // The braces balance, so depth is the only fault here.
             for (int i = 0; i < 100; ++i) s += "Frame {";
             for (int i = 0; i < 100; ++i) s += "}";
             return s;
         }())},
        {"braces_nested_too_deep_in_an_unknown_object", "nesting deeper",
         withBody("Mesh {" + triangle + " Unknown {" + std::string(100000, '{') + "}\n}\n")},
        {"exponent_beyond_64_bits", "number '1E1111111111111111111' in vertices has an exponent of more than 18 digits",
         withBody("Mesh {\n 3; 1E1111111111111111111;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n")},
        {"binary_empty_name_in_an_unknown_object", "empty name",
         [] {
             xfixtures::BinaryWriter w;
             w.name("Mesh").open().ints({3}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0}).ints({1, 3, 0, 1, 2});
             // The empty name lies inside an object the reader has no rule for, so even skipped
             // content must be checked token by token.
             w.name("Unknown").open().name("").close().close();
             return w.str();
         }()},
        {"binary_empty_list_before_a_closing_brace", "expected } to close MeshTextureCoords",
         [] {
             xfixtures::BinaryWriter w;
             w.name("Mesh").open().ints({3}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0}).ints({1, 3, 0, 1, 2});
             // Three pairs satisfy the declared count; what is left over is an empty integer list
             // before the closing brace.
             w.name("MeshTextureCoords").open().ints({3}).floats({0, 0, 0, 1, 1, 0}).ints({}).close().close();
             return w.str();
         }()},
        {"binary_garbage_after_header", "unknown binary token",
         "xof 0303bin 0032" + std::string("\xff\xfe\x13\x37\x00\x01\x02\x03", 8)},
        {"binary_name_longer_than_file", "longer than 512",
         [] {
             xfixtures::BinaryWriter w;
             // The declared length is the largest positive 32-bit value with 4 bytes behind it,
             // and the expected reason is the name limit, not the end of the file.
             w.word(1).dword(0x7FFFFFFF).bytes("Mesh");
             return w.str();
         }()},
        {"binary_overlong_name", "longer than 512",
         [] {
             xfixtures::BinaryWriter w;
             w.name(std::string(5000, 'n')).open().close();
             return w.str();
         }()},
        {"binary_list_longer_than_file", "runs past the end",
         [] {
             xfixtures::BinaryWriter w;
             // 0x40000000 floats are 4 GiB, a byte count that wraps to 0 in 32 bits, so the check
             // has to hold without such a product.
             w.name("Mesh").open().word(7).dword(0x40000000).dword(0);
             return w.str();
         }()},
        {"binary_truncated_token", "truncated", xfixtures::quadBinary().substr(0, 37)},
        // The vertices run into the faces' integer list.
        {"binary_vertex_count_larger_than_data", "vertices given as an integer list", binaryMesh(1000, 2)},
        {"binary_face_index_one_past_the_end", "vertex index 3 past the end", binaryMesh(3, 3)},
        // Assimp takes numbers of either kind from any list: the wrong kind
        // or an empty list shifts all it reads after.
        {"binary_integers_for_vertices", "vertices given as an integer list",
         [] {
             xfixtures::BinaryWriter w;
             // The integer list has the nine coordinates in the right number, directly after the
             // vertex count; only their kind is wrong.
             w.name("Mesh").open().ints({3, 0, 0, 0, 0, 0, 0, 0, 0, 0}).ints({1, 3, 0, 1, 2}).close();
             return w.str();
         }()},
        {"binary_floats_for_a_count", "face count given as a float list",
         [] {
             xfixtures::BinaryWriter w;
             // The face data follows the nine coordinates in the same float list, so the count 1
             // arrives as 1.0.
             w.name("Mesh").open().ints({3}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 3, 0, 1, 2}).close();
             return w.str();
         }()},
        {"binary_single_integer_for_a_float", "vertices given as a single integer",
         [] {
             xfixtures::BinaryWriter w;
             // Token 3 is a single integer. It stands for the first coordinate and eight floats
             // follow, so the total of nine is right.
             w.name("Mesh")
                 .open()
                 .ints({3})
                 .word(3)
                 .dword(0)
                 .floats({0, 0, 0, 0, 1, 0, 1, 0})
                 .ints({1, 3, 0, 1, 2})
                 .close();
             return w.str();
         }()},
        {"binary_empty_list_for_a_count", "face count given as an empty list",
         [] {
             xfixtures::BinaryWriter w;
             // The face list itself is whole, but the empty list before it is what the reader
             // meets when it wants the count.
             w.name("Mesh").open().ints({3}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0}).ints({}).ints({1, 3, 0, 1, 2}).close();
             return w.str();
         }()},
    };
    // Random bytes behind a text header, a fixed seed so failures repeat.
    std::mt19937 random(1234);
    // The standard fixes the sequence of mt19937 for a seed, so the bytes are the same on any
    // machine. There is no one reason to expect, so the entry has an empty one.
    std::string noise = "xof 0303txt 0032";
    for (int i = 0; i < 2048; ++i) noise += static_cast<char>(random() & 0xFF);
    cases.push_back({"text_garbage", "", noise});
    return cases;
}

// Test names print the case's name, not its bytes.
void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }
// googletest would otherwise print the struct's raw bytes.
void PrintTo(const AdjacencyCase& c, std::ostream* os) { *os << c.name; }

class BadXFile : public testing::TestWithParam<BadFile> {};

TEST_P(BadXFile, IsRefusedWithAReason) {
    const std::string& bytes = GetParam().bytes;
    std::string reason;
    // Calls the scan alone, with no device and no Assimp involved.
    EXPECT_FALSE(scanXFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &reason));
    EXPECT_NE(reason.find(GetParam().expect), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Table, BadXFile, testing::ValuesIn(badFiles()),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(XFileScan, AcceptsTemplatesFramesReferencesAndBothEncodings) {
    // Covers a template definition, a header object, a material defined at top level and referred
    // to by name in the list, and a mesh inside a frame with a matrix.
    const std::string framed = withBody(
        "template Vector {\n <3D82AB5E-62DA-11cf-AB39-0020AF71E433>\n FLOAT x;\n FLOAT y;\n FLOAT z;\n}\n"
        "Header { 1; 0; 1; }\n"
        "Material Red { 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; }\n"
        "Frame Root {\n"
        " FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,0.0,0.0,1.0;; }\n"
        " Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n"
        "  MeshMaterialList { 1; 1; 0;; { Red } }\n }\n"
        "}\n");
    // The largest float, one that is 0 to a float, and 18 digits in each part.
    const std::string edgeNumbers = withBody(
        "Mesh {\n 3; 3.4e38;1e-999;-0.0;, 0;123456789012345678.5;0;, 1;0;1e-123456789012345678;;\n 1; 3;0,1,2;;\n}\n");
    for (const std::string& file : {framed, xfixtures::quadText(true), xfixtures::quadBinary(), edgeNumbers}) {
        std::string reason;
        EXPECT_TRUE(scanXFile(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &reason)) << reason;
    }
}

// [SECTION] Import through Assimp

MeshContent import(const std::string& file, std::vector<LoadedMaterial>* materials = nullptr) {
    MeshContent content;
    std::vector<LoadedMaterial> ignored;
    std::string reason;
    const auto* data = reinterpret_cast<const unsigned char*>(file.data());
    // The scan runs first, so a fixture it refuses is reported as such. EXPECT is used because the
    // function returns a value; on a failure the content found so far is returned.
    EXPECT_TRUE(scanXFile(data, file.size(), &reason)) << reason;
    EXPECT_TRUE(importXFile(data, file.size(), &content, materials ? materials : &ignored, &reason)) << reason;
    return content;
}

// The triangles as (position, uv) corners in file order, whatever the
// vertex numbering.
std::vector<std::vector<float>> corners(const MeshContent& mesh) {
    // The mesh must have texture coordinates, since the offset is read from the layout without a
    // check.
    const FvfLayout layout = layoutOf(mesh.fvf);
    std::vector<std::vector<float>> out;
    // Going through the indices makes meshes with differently numbered vertices compare equal, as
    // long as faces and corners keep their order.
    for (std::uint32_t i : mesh.indices) {
        const auto* v = reinterpret_cast<const float*>(&mesh.vertices[i * layout.stride]);
        const auto* uv = reinterpret_cast<const float*>(&mesh.vertices[i * layout.stride + layout.texCoords]);
        out.push_back({v[0], v[1], v[2], uv[0], uv[1]});
    }
    return out;
}

TEST(XFileImport, KeepsTheFilesCoordinatesWindingAndTextureRows) {
    std::vector<LoadedMaterial> materials;
    const MeshContent mesh = import(xfixtures::quadText(false), &materials);
    EXPECT_EQ(mesh.fvf, D3DFVF_XYZ | D3DFVF_TEX1);
    ASSERT_EQ(mesh.faceCount(), 2u);
    EXPECT_EQ(mesh.vertexCount(), 4u);
    // Six corners, 0 1 2 and 2 1 3, each as x y z u v. A mirrored axis, a reversed winding or a
    // flipped V would change them.
    const std::vector<std::vector<float>> expected = {{0, 0, 0, 0, 1}, {0, 1, 0, 0, 0}, {1, 0, 0, 1, 1},
                                                      {1, 0, 0, 1, 1}, {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0.25f}};
    EXPECT_EQ(corners(mesh), expected);
    // The attribute of a face is the index of its material.
    EXPECT_EQ(mesh.attributes, (std::vector<DWORD>{0, 1}));
    ASSERT_EQ(materials.size(), 2u);
    EXPECT_FLOAT_EQ(materials[0].material.Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(materials[1].material.Diffuse.g, 1.0f);
    EXPECT_EQ(materials[1].textureFile, "grid.bmp");
}

TEST(XFileImport, NormalsOnlyWhenTheFileHasThem) {
    const MeshContent with = import(xfixtures::quadText(true));
    EXPECT_EQ(with.fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    const FvfLayout layout = layoutOf(with.fvf);
    for (std::size_t v = 0; v < with.vertexCount(); ++v) {
        const auto* n = reinterpret_cast<const float*>(&with.vertices[v * layout.stride + layout.normal]);
        // The normals lie along z, so this component alone must be -1.
        EXPECT_EQ(n[2], -1.0f);
    }
    EXPECT_EQ(import(xfixtures::quadText(false)).fvf & D3DFVF_NORMAL, 0u);
}

TEST(XFileImport, BinaryGivesTheSameMeshAsText) {
    const MeshContent text = import(xfixtures::quadText(false));
    const MeshContent binary = import(xfixtures::quadBinary());
    EXPECT_EQ(binary.fvf, text.fvf);
    // quadBinary has no material list, so only format and corners are compared, not attributes.
    EXPECT_EQ(corners(binary), corners(text));
}

TEST(XFileImport, TheRestOfTheHeaderLineIsIgnored) {
    // The header line goes on with the start of a mesh, a control character and an open brace, and
    // ends with a bare carriage return. Only the mesh on the next line may count: 3 indices.
    const MeshContent mesh = import(
        "xof 0303txt 0032 Mesh { 1; \x01 {\r"
        "Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n");
    EXPECT_EQ(mesh.indices.size(), 3u);
}

TEST(XFileImport, FrameTransformsApply) {
    // The last matrix row moves by 10 along x, so corners at x = 0 and 1 must come out at 10 or
    // more.
    const MeshContent mesh =
        import(withBody("Frame Root {\n"
                        " FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,0.0,0.0,1.0;; }\n"
                        " Mesh { 3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;;\n 1; 3;0,1,2;; }\n"
                        "}\n"));
    ASSERT_EQ(mesh.vertexCount(), 3u);
    for (std::size_t v = 0; v < 3; ++v) EXPECT_GE(reinterpret_cast<const float*>(&mesh.vertices[v * 12])[0], 10.0f);
}

// [SECTION] ID3DXMesh on the device

// A sphere of unit radius as a text .x without normals, faces in a shuffled
// order; the seam column's vertices repeat positions, which loading joins.
std::string sphereX(int rings, int segments, unsigned seed) {
    // Six decimals also remove the tiny difference between the seam's two columns, so they are
    // written as equal positions.
    std::vector<NormalVertex> v;
    std::vector<std::uint32_t> indices;
    makeSphere(rings, segments, &v, &indices);
    std::vector<std::size_t> faces(indices.size() / 3);
    std::iota(faces.begin(), faces.end(), 0u);
    std::mt19937 random(seed);
    std::shuffle(faces.begin(), faces.end(), random);
    std::string x = "xof 0303txt 0032\nMesh sphere {\n " + std::to_string(v.size()) + ";\n";
    char buffer[96];
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Each vertex ends with a semicolon; the separator adds a comma, or a second semicolon
        // after the last one to close the list.
        std::snprintf(buffer, sizeof buffer, " %.6f;%.6f;%.6f;%s\n", v[i].x, v[i].y, v[i].z,
                      i + 1 < v.size() ? "," : ";");
        x += buffer;
    }
    x += " " + std::to_string(faces.size()) + ";\n";
    for (std::size_t i = 0; i < faces.size(); ++i) {
        // faces[i] picks a whole triangle, so the shuffle changes the order of faces but not their
        // winding.
        const std::uint32_t* t = &indices[faces[i] * 3];
        std::snprintf(buffer, sizeof buffer, " 3;%u,%u,%u;%s\n", t[0], t[1], t[2], i + 1 < faces.size() ? "," : ";");
        x += buffer;
    }
    return x + "}\n";
}

// Two quads side by side in clip space, x in [-1, 0] with material 0 and
// x in [0, 1] with material 1; both triangles of each quad clockwise.
std::string twoQuadsX() {
    // The quads share the two vertices at x = 0, which gives 6 instead of 8. Faces 0 and 1 carry
    // material 0, faces 2 and 3 material 1, and DrawSubset selects by that number.
    return "xof 0303txt 0032\n"
           "Mesh quads {\n 6;\n"
           " -1.0;-1.0;0.5;, -1.0;1.0;0.5;, 0.0;-1.0;0.5;, 0.0;1.0;0.5;, 1.0;-1.0;0.5;, 1.0;1.0;0.5;;\n"
           " 4;\n 3;0,1,2;, 3;2,1,3;, 3;2,3,4;, 3;4,3,5;;\n"
           " MeshMaterialList { 2; 4; 0, 0, 1, 1;;\n"
           "  Material { 1.0;1.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n"
           "  Material { 1.0;1.0;1.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n"
           " }\n}\n";
}

class Meshes : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_headless.create({}), S_OK); }
    // Runs after the test body's ComPtr objects are gone, so any reference still counted is a
    // leak. Faults are disarmed first, so none left armed reaches the next test.
    void TearDown() override {
        lensora::fault::DisarmAll();
        EXPECT_EQ(m_headless.releaseDevice(), 0u) << "objects left alive";
    }
    IDirect3DDevice9* device() const { return m_headless.device(); }

    // Returns an empty pointer when loading fails; callers check it before use.
    ComPtr<ID3DXMesh> load(const std::string& file, DWORD options = D3DXMESH_MANAGED) {
        ComPtr<ID3DXMesh> mesh;
        const HRESULT hr = D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), options, device(), nullptr,
                                                     nullptr, nullptr, nullptr, mesh.out());
        EXPECT_EQ(hr, S_OK);
        return mesh;
    }

    // What LoadMesh of the program does for a mesh without normals.
    ComPtr<ID3DXMesh> withComputedNormals(ComPtr<ID3DXMesh> mesh) {
        ComPtr<ID3DXMesh> clone;
        // Normals need room in the vertex first, so the mesh is cloned into a format with
        // D3DFVF_NORMAL; D3DXComputeNormals refuses one without.
        EXPECT_EQ(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device(), clone.out()), S_OK);
        if (clone) {
            EXPECT_EQ(D3DXComputeNormals(clone, nullptr), S_OK);
        }
        return clone;
    }

    lensora::test::HeadlessDevice m_headless;
};

TEST_F(Meshes, MeshWithNormalsIsUsedAsLoaded) {
    const std::string file = xfixtures::quadText(true);
    ComPtr<ID3DXMesh> mesh;
    ComPtr<ID3DXBuffer> adjacency;
    ComPtr<ID3DXBuffer> materials;
    DWORD materialCount = 0;
    ASSERT_EQ(D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), D3DXMESH_MANAGED, device(), adjacency.out(),
                                        materials.out(), nullptr, &materialCount, mesh.out()),
              S_OK);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(mesh->GetOptions(), D3DXMESH_MANAGED);
    // 12 bytes of position, 12 of normal and 8 of texture coordinates.
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    float* vertices = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&vertices)), S_OK);
    // A vertex is 8 floats, and float 5 is the z of the normal.
    for (DWORD v = 0; v < mesh->GetNumVertices(); ++v) EXPECT_EQ(vertices[v * 8 + 5], -1.0f) << "normal of " << v;
    ASSERT_EQ(mesh->UnlockVertexBuffer(), S_OK);

    // The shared edge: corner 1 -> 2 of face 0, corner 0 -> 1 of face 1.
    ASSERT_EQ(adjacency->GetBufferSize(), 6 * sizeof(DWORD));
    const auto* adj = static_cast<const DWORD*>(adjacency->GetBufferPointer());
    EXPECT_EQ(std::vector<DWORD>(adj, adj + 6),
              (std::vector<DWORD>{kNoNeighbour, 1, kNoNeighbour, 0, kNoNeighbour, kNoNeighbour}));
    ASSERT_EQ(materialCount, 2u);
    const auto* records = static_cast<const D3DXMATERIAL*>(materials->GetBufferPointer());
    EXPECT_FLOAT_EQ(records[0].MatD3D.Diffuse.r, 1.0f);
    EXPECT_EQ(records[0].pTextureFilename, nullptr);
    ASSERT_NE(records[1].pTextureFilename, nullptr);
    EXPECT_STREQ(records[1].pTextureFilename, "grid.bmp");
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes), S_OK);
    EXPECT_EQ(attributes[0], 0u);
    EXPECT_EQ(attributes[1], 1u);
    mesh->UnlockAttributeBuffer();
}

TEST_F(Meshes, MeshWithoutNormalsGetsRadialUnitNormals) {
    ComPtr<ID3DXMesh> mesh = load(sphereX(12, 20, 3));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ);
    // A mesh whose format has no normals is refused, not converted.
    EXPECT_EQ(D3DXComputeNormals(mesh, nullptr), D3DERR_INVALIDCALL);
    mesh = withComputedNormals(std::move(mesh));
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
    EXPECT_EQ(mesh->GetOptions(), D3DXMESH_MANAGED);
    float* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v)), S_OK);
    for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
        // 6 floats for each vertex: position, then normal. On a unit sphere round the origin the
        // position is also the direction the normal should have.
        const float* p = &v[i * 6];
        const float* n = &v[i * 6 + 3];
        EXPECT_NEAR(dot3(n, n), 1.0f, 1e-4f) << "vertex " << i;
        EXPECT_GT(dot3(n, p) / std::sqrt(dot3(p, p)), 0.99f) << "vertex " << i;
    }
    mesh->UnlockVertexBuffer();
}

TEST_F(Meshes, CloneKeepsSharedElementsAndZeroesNewOnes) {
    ComPtr<ID3DXMesh> mesh = load(xfixtures::quadText(false));
    ASSERT_NE(mesh, nullptr);
    ComPtr<ID3DXMesh> clone;
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1,
                                 device(), clone.out()),
              S_OK);
    // 12 bytes of position, 4 of diffuse colour and 8 of texture coordinates.
    EXPECT_EQ(clone->GetNumBytesPerVertex(), 24u);
    EXPECT_EQ(clone->GetOptions(), D3DXMESH_SYSTEMMEM | D3DXMESH_32BIT);
    const float* from = nullptr;
    const float* to = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, (void**)&from), S_OK);
    ASSERT_EQ(clone->LockVertexBuffer(D3DLOCK_READONLY, (void**)&to), S_OK);
    // The source has 5 floats for each vertex and the clone 6. The colour goes between position
    // and texture coordinates, so these move from float 3 to float 4.
    for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
        EXPECT_EQ(std::memcmp(&from[i * 5], &to[i * 6], 12), 0);         // position
        EXPECT_EQ(reinterpret_cast<const DWORD*>(to)[i * 6 + 3], 0u);    // new diffuse
        EXPECT_EQ(std::memcmp(&from[i * 5 + 3], &to[i * 6 + 4], 8), 0);  // texture coordinates
    }
    mesh->UnlockVertexBuffer();
    clone->UnlockVertexBuffer();
    // The clone was made with D3DXMESH_32BIT, so its indices are read as DWORD and not as WORD.
    const DWORD* indices = nullptr;
    ASSERT_EQ(clone->LockIndexBuffer(D3DLOCK_READONLY, (void**)&indices), S_OK);
    EXPECT_EQ(std::vector<DWORD>(indices, indices + 6), (std::vector<DWORD>{0, 1, 2, 2, 1, 3}));
    clone->UnlockIndexBuffer();
    // Neither refused call may give out a mesh: bad is never released, and TearDown would report
    // it.
    ID3DXMesh* bad = nullptr;
    EXPECT_EQ(mesh->CloneMeshFVF(0, D3DFVF_XYZRHW, device(), &bad), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->CloneMeshFVF(0, D3DFVF_XYZ, nullptr, &bad), D3DERR_INVALIDCALL);
}

TEST_F(Meshes, GenerateAdjacencyWeldsWithinEpsilon) {
    // The welded fixture of the array tests, through the mesh: triangle 1 has
    // its own copies of the shared corners, 5e-7 away.
    const std::string file = withBody(
        "Mesh {\n 6; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;, 1.0000005;0.0;0.0;, 0.0;1.0000005;0.0;, 1.0;1.0;0.0;;\n"
        " 2; 3;0,1,2;, 3;3,4,5;;\n}\n");
    ComPtr<ID3DXMesh> mesh = load(file);
    ASSERT_NE(mesh, nullptr);
    // Loading joins equal positions only, so the near copies must still be vertices of their own.
    ASSERT_EQ(mesh->GetNumVertices(), 6u);
    std::vector<DWORD> adjacency(6);
    ASSERT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), S_OK);
    EXPECT_EQ(adjacency, (std::vector<DWORD>{kNoNeighbour, 1, kNoNeighbour, 0, kNoNeighbour, kNoNeighbour}));
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, adjacency.data()), S_OK);
    // With epsilon 0 the copies stay apart and the six slots must all be empty.
    EXPECT_EQ(std::count(adjacency.begin(), adjacency.end(), kNoNeighbour), 6);
    EXPECT_EQ(mesh->GenerateAdjacency(0.0f, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Meshes, OptimizeInplaceReordersForTheCacheAndReportsRemaps) {
    ComPtr<ID3DXMesh> mesh = load(sphereX(24, 32, 11));
    ASSERT_NE(mesh, nullptr);
    const DWORD faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices();
    // Two attribute groups, interleaved, the later id first.
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
    // Faces 0, 3, 6 and so on get id 5. That is a third rounded up, the (faces + 2) / 3 checked
    // below: of 7 faces, 3.
    for (DWORD f = 0; f < faces; ++f) attributes[f] = f % 3 == 0 ? 5 : 2;
    ASSERT_EQ(mesh->UnlockAttributeBuffer(), S_OK);
    auto indices = [&] {
        // The mesh was loaded without D3DXMESH_32BIT, so its indices are 16 bits wide; they are
        // widened into the copy.
        const WORD* p = nullptr;
        EXPECT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, (void**)&p), S_OK);
        std::vector<std::uint32_t> out(p, p + faces * 3);
        mesh->UnlockIndexBuffer();
        return out;
    };
    const std::vector<std::uint32_t> before = indices();

    std::vector<DWORD> adjacency(faces * 3), adjacencyOut(faces * 3), faceRemap(faces);
    ASSERT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), S_OK);
    ComPtr<ID3DXBuffer> vertexRemap;
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), adjacencyOut.data(), faceRemap.data(),
                                    vertexRemap.out()),
              S_OK);
    const std::vector<std::uint32_t> after = indices();
    // Limits the new miss ratio to 60 percent of that of the shuffled order.
    EXPECT_LT(cacheMissRatio(after, vertices), cacheMissRatio(before, vertices) * 0.6f);
    ASSERT_EQ(mesh->LockAttributeBuffer(D3DLOCK_READONLY, &attributes), S_OK);
    EXPECT_TRUE(std::is_sorted(attributes, attributes + faces));
    EXPECT_EQ(std::count(attributes, attributes + faces, 5u), (faces + 2) / 3);
    mesh->UnlockAttributeBuffer();
    ASSERT_EQ(vertexRemap->GetBufferSize(), mesh->GetNumVertices() * sizeof(DWORD));
    const auto* remap = static_cast<const DWORD*>(vertexRemap->GetBufferPointer());
    // The remaps give old numbers for new ones, so renaming a new corner must yield the same
    // corner of the old face.
    for (DWORD f = 0; f < faces; ++f)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(remap[after[f * 3 + c]], before[faceRemap[f] * 3 + c]);
    // Each face keeps its neighbours, under their new numbers.
    std::vector<DWORD> newFaceOf(faces);
    // Turns faceRemap round, from new-to-old into old-to-new, as the neighbours in adjacency are
    // old face numbers.
    for (DWORD f = 0; f < faces; ++f) newFaceOf[faceRemap[f]] = f;
    for (DWORD f = 0; f < faces; ++f)
        for (int e = 0; e < 3; ++e) {
            const DWORD old = adjacency[faceRemap[f] * 3 + e];
            ASSERT_EQ(adjacencyOut[f * 3 + e], old == kNoNeighbour ? kNoNeighbour : newFaceOf[old]);
        }
    // A flag bit outside the known ones is refused, even with the optional pointers left null.
    EXPECT_EQ(mesh->OptimizeInplace(0x80000000u, nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(Meshes, IndexChangesPastTheVerticesAreRefused) {
    ComPtr<ID3DXMesh> mesh = load(xfixtures::quadText(false));
    ASSERT_NE(mesh, nullptr);
    WORD* indices = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, (void**)&indices), S_OK);
    // The quad has vertices 0 to 3, and the last corner of the second face was 3.
    indices[5] = 4;  // one past the end
    testing::internal::CaptureStderr();
    // The write itself goes straight to the locked memory; the indices are judged at the unlock,
    // which names itself in the log.
    EXPECT_EQ(mesh->UnlockIndexBuffer(), D3DERR_INVALIDCALL);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("UnlockIndexBuffer"), std::string::npos);
    // The refused change must be undone: the index reads 3 again and the mesh goes on working.
    ASSERT_EQ(mesh->LockIndexBuffer(D3DLOCK_READONLY, (void**)&indices), S_OK);
    EXPECT_EQ(indices[5], 3u);
    mesh->UnlockIndexBuffer();
    std::vector<DWORD> adjacency(6);
    EXPECT_EQ(mesh->GenerateAdjacency(0.0f, adjacency.data()), S_OK);
}

// Pass-through vertex shader: the mesh's positions are clip coordinates.
constexpr const char* kClipVertexShader = R"(#version 330 core
in vec4 in_Position;
void main() { gl_Position = in_Position; }
)";
constexpr const char* kWhiteFragmentShader = R"(#version 330 core
out vec4 o_Color;
void main() { o_Color = vec4(1.0); }
)";

TEST_F(Meshes, DrawSubsetDrawsOnlyItsFacesAndSurvivesReset) {
    ComPtr<ID3DXMesh> mesh = load(twoQuadsX());
    ASSERT_NE(mesh, nullptr);
    ComPtr<lensora::d3d9::IShaderProgram> program;
    std::string log;
    ASSERT_EQ(
        lensora::d3d9::CreateShaderProgram(device(), kClipVertexShader, kWhiteFragmentShader, program.out(), &log),
        S_OK)
        << log;
    // Draws one subset on a black target and reads the picture back, so white marks the faces that
    // were drawn. Culling is off, so that winding cannot hide a face, and the program is unbound
    // again after the scene.
    auto drawSubset = [&](DWORD subset) {
        lensora::test::Image image;
        EXPECT_EQ(device()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), S_OK);
        EXPECT_EQ(lensora::d3d9::SetShaderProgram(device(), program), S_OK);
        EXPECT_EQ(device()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0), S_OK);
        EXPECT_EQ(device()->BeginScene(), S_OK);
        EXPECT_EQ(mesh->DrawSubset(subset), S_OK);
        EXPECT_EQ(device()->EndScene(), S_OK);
        EXPECT_EQ(lensora::d3d9::SetShaderProgram(device(), nullptr), S_OK);
        EXPECT_EQ(lensora::test::ReadBackBuffer(device(), &image), S_OK);
        return image;
    };
    const lensora::test::Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
    lensora::test::Image image = drawSubset(1);
    // In clip space the first quad covers x from -1 to 0, the left half, and the second the right
    // half. Column 16 lies in the left one and 48 in the right one.
    EXPECT_TRUE(lensora::test::PixelNear(image, 16, 32, black));
    EXPECT_TRUE(lensora::test::PixelNear(image, 48, 32, white));
    image = drawSubset(0);
    EXPECT_TRUE(lensora::test::PixelNear(image, 16, 32, white));
    EXPECT_TRUE(lensora::test::PixelNear(image, 48, 32, black));

    // Managed buffers keep their contents through a reset.
    ASSERT_EQ(device()->Reset(&m_headless.presentParameters()), S_OK);
    image = drawSubset(1);
    EXPECT_TRUE(lensora::test::PixelNear(image, 16, 32, black));
    EXPECT_TRUE(lensora::test::PixelNear(image, 48, 32, white));
    image = drawSubset(7);  // no faces: nothing drawn
    EXPECT_TRUE(lensora::test::PixelNear(image, 48, 32, black));
}

TEST_F(Meshes, MalformedFilesFailWithOneLineNamingTheReason) {
    for (const BadFile& bad : badFiles()) {
        // Starts as a non-null junk value, so the check below proves that a failed load writes
        // null.
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
        // A reason is said once a process; each file here starts afresh.
        ResetLogItems<LogItem>();
        testing::internal::CaptureStderr();
        EXPECT_EQ(D3DXLoadMeshFromXInMemory(bad.bytes.data(), DWORD(bad.bytes.size()), D3DXMESH_MANAGED, device(),
                                            nullptr, nullptr, nullptr, nullptr, &mesh),
                  D3DXERR_INVALIDDATA)
            << bad.name;
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(mesh, nullptr);
        // rfind with position 0 can match at the start only, so this asks whether the line begins
        // with the prefix.
        EXPECT_EQ(err.rfind("d3dx9: D3DXLoadMeshFromXInMemory: ", 0), 0u) << err;
        EXPECT_NE(err.find("(memory): "), std::string::npos) << err;
        EXPECT_NE(err.find("[D3DX9_BAD_MESH]"), std::string::npos) << err;
        // One newline for each failure: the reason may not be repeated by an outer call, and bytes
        // from the file may not break the line.
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    // Too large is refused from the file's size, before anything is read.
    const std::filesystem::path huge = std::filesystem::path(testing::TempDir()) / "lensora_huge_mesh.x";
    {
        std::FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("xof 0303txt 0032\n", f);
        std::fclose(f);
        // 65 MiB with a valid header, so nothing but the size speaks against it.
        std::filesystem::resize_file(huge, std::uintmax_t{65} << 20);  // sparse: costs no disk
    }
    testing::internal::CaptureStderr();
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXLoadMeshFromX(huge.wstring().c_str(), D3DXMESH_MANAGED, device(), nullptr, nullptr, nullptr, nullptr,
                                &mesh),
              D3DXERR_INVALIDDATA);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("exceeds the limit"), std::string::npos);
    std::filesystem::remove(huge);

    testing::internal::CaptureStderr();
    // A missing file returns the same code as a damaged one, so the path in the message is what
    // tells them apart.
    EXPECT_EQ(D3DXLoadMeshFromX(L"/nonexistent/lensora/orlo.x", D3DXMESH_MANAGED, device(), nullptr, nullptr, nullptr,
                                nullptr, &mesh),
              D3DXERR_INVALIDDATA);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent/lensora/orlo.x"), std::string::npos);
}

// Text meshes of one triangle's corners in a pattern: the families of input
// whose work once grew faster than the file.
std::string textMesh(const std::vector<Vertex>& vertices, const std::vector<std::vector<std::uint32_t>>& faces) {
    std::string s = "xof 0303txt 0032\nMesh M {\n" + std::to_string(vertices.size()) + ";\n";
    char number[64];
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        // Nine significant digits are enough for a float to be read back unchanged, which the
        // 1e-12 steps of one caller depend on.
        std::snprintf(number, sizeof number, "%.9g;%.9g;%.9g;%c\n", vertices[i].x, vertices[i].y, vertices[i].z,
                      i + 1 < vertices.size() ? ',' : ';');
        s += number;
    }
    s += std::to_string(faces.size()) + ";\n";
    for (std::size_t f = 0; f < faces.size(); ++f) {
        s += std::to_string(faces[f].size()) + ";";
        for (std::size_t c = 0; c < faces[f].size(); ++c) s += (c ? "," : "") + std::to_string(faces[f][c]);
        // The last face closes the list with a double semicolon. The text ends in a brace and a
        // newline, two characters that a caller removes to add more to the mesh.
        s += f + 1 < faces.size() ? ";,\n" : ";;\n";
    }
    return s + "}\n";
}

TEST_F(Meshes, LargeWorkLoadsWithinTheLimitsAndBeyondThemIsRefusedNamingTheLimit) {
    // Within: one triangle 20000 times, and 20000 vertices inside one weld
    // cell; what the program does with them runs to the end.
    std::vector<Vertex> cell;
    std::vector<std::vector<std::uint32_t>> cellFaces;
    // The positions reach about 2e-8, far below the epsilon of 1e-6 used later, yet they differ,
    // so joining equal positions does not merge them.
    for (std::uint32_t i = 0; i < 20000; ++i) cell.push_back({float(i) * 1e-12f, 0, 0});
    for (std::uint32_t i = 0; i + 2 < 20000; i += 3) cellFaces.push_back({i, i + 1, i + 2});
    // The same triangle 20000 times: each of its edges is shared by 20000 faces that run it the
    // same way.
    const std::vector<std::vector<std::uint32_t>> repeated(20000, {0, 1, 2});
    for (const std::string& file : {textMesh({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, repeated), textMesh(cell, cellFaces)}) {
        ComPtr<ID3DXMesh> mesh = load(file);
        ASSERT_TRUE(mesh);
        mesh = withComputedNormals(std::move(mesh));
        ASSERT_TRUE(mesh);
        std::vector<DWORD> adjacency(mesh->GetNumFaces() * 3);
        EXPECT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), S_OK);
        EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), nullptr, nullptr, nullptr), S_OK);
    }

    // Beyond: more vertices, faces that become more triangles, or more
    // materials in a mesh than the loader takes; refused from the counts the
    // file declares.
    xfixtures::BinaryWriter strip;
    // One more than allowed. The vertices are really present, so the count agrees with the data
    // and only the limit is broken.
    const std::uint32_t stripVertices = kMaxXVertices + 1;
    std::vector<float> coordinates(stripVertices * 3, 0.0f);
    for (std::uint32_t i = 0; i < stripVertices; ++i) coordinates[i * 3] = float(i);
    std::vector<std::uint32_t> stripFaces = {1, 3, 0, 1, 2};
    strip.name("Mesh").name("S").open().ints({stripVertices}).floats(coordinates).ints(stripFaces).close();
    std::vector<std::uint32_t> polygon(256);
    std::iota(polygon.begin(), polygon.end(), 0u);
    // A polygon of 256 corners, the most a face may have, becomes 254 triangles. Dividing and
    // adding 1 gives the smallest number of polygons whose triangles exceed the limit.
    const std::size_t polygons = kMaxXTriangles / 254 + 1;
    const std::string manyTriangles =
        textMesh(std::vector<Vertex>(256, Vertex{0, 0, 0}), std::vector<std::vector<std::uint32_t>>(polygons, polygon));
    std::string manyMaterials = textMesh({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {{0, 1, 2}});
    manyMaterials.resize(manyMaterials.size() - 2);  // reopen the mesh
    manyMaterials += "MeshMaterialList { " + std::to_string(kMaxXMaterials + 1) + "; 1; 0;;\n";
    // The loop includes its end and writes kMaxXMaterials + 1 materials, the number declared
    // above. Fewer would be refused for another reason.
    for (std::uint64_t m = 0; m <= kMaxXMaterials; ++m)
        manyMaterials += " Material { 1.0;0.0;0.0;1.0;; 5.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n";
    manyMaterials += "}\n}\n";
    const struct {
        std::string file;
        std::string detail;
    } beyond[] = {
        {strip.str(),
         std::to_string(stripVertices) + " vertices, beyond the limit of " + std::to_string(kMaxXVertices)},
        {manyTriangles,
         std::to_string(polygons * 254) + " triangles, beyond the limit of " + std::to_string(kMaxXTriangles)},
        {manyMaterials, std::to_string(kMaxXMaterials + 1) + " materials in one mesh, beyond the limit of " +
                            std::to_string(kMaxXMaterials)},
    };
    for (const auto& b : beyond) {
        ResetLogItems<LogItem>();
        testing::internal::CaptureStderr();
        ComPtr<ID3DXMesh> mesh;
        EXPECT_EQ(D3DXLoadMeshFromXInMemory(b.file.data(), DWORD(b.file.size()), D3DXMESH_MANAGED, device(), nullptr,
                                            nullptr, nullptr, nullptr, mesh.out()),
                  D3DXERR_INVALIDDATA);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(mesh);
        // Text, numbers and item are matched as one piece, so a file refused under another limit
        // does not pass.
        EXPECT_NE(err.find("(memory): " + b.detail + " [D3DX9_OVER_LIMIT]"), std::string::npos) << err;
    }
}

// How importXFile ends in a child whose address space is held to headroom
// MiB beyond what it has: 0 out of memory, 1 refused as a corrupt file, 2
// read.
int importUnderAddressSpaceLimit(const std::string& file, unsigned headroom) {
    // The limit cannot be tried in the test's own process, which needs its memory afterwards, so a
    // child sets it for itself and reports through its exit code.
    const pid_t child = fork();
    if (child == 0) {
        std::FILE* status = std::fopen("/proc/self/status", "r");
        char line[256];
        unsigned long long kib = 0;
        // VmSize is the address space already in use, in KiB. The limit has to be set on top of
        // it, as RLIMIT_AS counts the whole process.
        while (status && std::fgets(line, sizeof line, status))
            if (std::sscanf(line, "VmSize: %llu kB", &kib) == 1) break;
        // Headroom goes from MiB to KiB, and the sum to bytes: with 100000 KiB in use and 4 MiB of
        // headroom, (100000 + 4096) * 1024 = 106594304.
        const rlimit limit{rlim_t((kib + (headroom << 10)) << 10), RLIM_INFINITY};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
        MeshContent content;
        std::vector<LoadedMaterial> materials;
        std::string reason;
        try {
            // _exit leaves without running exit handlers or flushing the buffers copied from the
            // parent, which would print test output twice.
            const bool read = importXFile(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &content,
                                          &materials, &reason);
            _exit(read ? 2 : 1);
        } catch (const std::bad_alloc&) {
            _exit(0);
        }
    }
    int status = 0;
    // -1 stands for a failed fork or wait and for a child that a signal ended. The caller accepts
    // neither this nor 3, the code for a limit that could not be set.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(XFileImport, MemoryThatRunsOutInsideAssimpIsOutOfMemoryNotACorruptFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizers' shadow memory needs an unlimited address space";
#endif
    // A strip of 100000 vertices; memory runs out in Assimp's reader (which
    // catches it and keeps the message) or in its post-processing, by the
    // headroom.
    xfixtures::BinaryWriter strip;
    const std::uint32_t count = 100000;
    std::vector<float> coordinates(count * 3, 0.0f);
    // The list starts with the face count: a strip of n vertices has n - 2 triangles.
    std::vector<std::uint32_t> faces = {count - 2};
    // Even vertices lie on the x axis and odd ones on the y axis, each at distance i, so no two
    // positions are equal and none can be joined.
    for (std::uint32_t i = 0; i < count; ++i) coordinates[i * 3 + i % 2] = float(i);
    for (std::uint32_t i = 0; i + 2 < count; ++i) faces.insert(faces.end(), {3, i, i + 1, i + 2});
    strip.name("Mesh").name("S").open().ints({count}).floats(coordinates).ints(faces).close();
    const std::string& file = strip.str();
    std::string reason;
    // Without a limit the file passes the scan, so a child that calls it corrupt is wrong.
    ASSERT_TRUE(scanXFile(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &reason)) << reason;
    int outOfMemory = 0;
    // Sixteen runs from 4 to 64 MiB move the point where memory ends through the import.
    for (unsigned headroom = 4; headroom <= 64; headroom += 4) {
        const int ending = importUnderAddressSpaceLimit(file, headroom);
        EXPECT_TRUE(ending == 0 || ending == 2) << headroom << " MiB: " << ending;
        outOfMemory += ending == 0;
    }
    // If no run had run out of memory, the checks above would have shown nothing.
    EXPECT_GT(outOfMemory, 0);
}

TEST_F(Meshes, ArgumentsAndInjectedFaultsFailCleanly) {
    const std::string file = xfixtures::quadText(false);
    ComPtr<ID3DXMesh> mesh;
    ID3DXBuffer* effects = nullptr;
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        mesh.out()),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), 0, device(), nullptr, nullptr, nullptr,
                                        nullptr, nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadMeshFromXW(nullptr, 0, device(), nullptr, nullptr, nullptr, nullptr, mesh.out()),
              D3DERR_INVALIDCALL);
    // Captured and dropped, to keep the expected message out of the test's output. The fault here
    // is asking for the effects, which the loader does not provide.
    testing::internal::CaptureStderr();
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), 0, device(), nullptr, nullptr, &effects,
                                        nullptr, mesh.out()),
              E_NOTIMPL);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(D3DXComputeNormals(nullptr, nullptr), D3DERR_INVALIDCALL);

    // The armed fault decides the result, so the file named in the call need not exist.
    lensora::fault::Arm("D3DXLoadMeshFromXW", 1, E_OUTOFMEMORY);
    EXPECT_EQ(D3DXLoadMeshFromXW(L"orlo.x", D3DXMESH_MANAGED, device(), nullptr, nullptr, nullptr, nullptr, mesh.out()),
              E_OUTOFMEMORY);
    // This fault strikes inside the load, after the file was accepted. Its code must come through
    // unchanged, mesh must stay null, and what was created before must be released, which TearDown
    // checks.
    lensora::fault::Arm("IDirect3DDevice9::CreateIndexBuffer", 1, D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(D3DXLoadMeshFromXInMemory(file.data(), DWORD(file.size()), D3DXMESH_MANAGED, device(), nullptr, nullptr,
                                        nullptr, nullptr, mesh.out()),
              D3DERR_OUTOFVIDEOMEMORY);
    EXPECT_EQ(mesh, nullptr);

    mesh = load(file);
    ASSERT_NE(mesh, nullptr);
    ComPtr<ID3DXMesh> clone;
    std::vector<DWORD> adjacency(6);
    lensora::fault::Arm("ID3DXMesh::CloneMeshFVF", 1, E_OUTOFMEMORY);
    EXPECT_EQ(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device(), clone.out()),
              E_OUTOFMEMORY);
    // The failed call leaves the clone null; the same call without a fault then has to succeed and
    // gives the last check a mesh with room for normals.
    EXPECT_EQ(clone, nullptr);
    lensora::fault::Arm("ID3DXMesh::GenerateAdjacency", 1, E_FAIL);
    EXPECT_EQ(mesh->GenerateAdjacency(1e-6f, adjacency.data()), E_FAIL);
    lensora::fault::Arm("ID3DXMesh::OptimizeInplace", 1, E_FAIL);
    EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr, nullptr, nullptr), E_FAIL);
    ASSERT_EQ(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device(), clone.out()), S_OK);
    lensora::fault::Arm("D3DXComputeNormals", 1, E_FAIL);
    EXPECT_EQ(D3DXComputeNormals(clone, nullptr), E_FAIL);
}

}  // namespace

// Meshes: adjacency, normals and vertex-cache order on plain arrays; the .x
// pre-scan against a table of hostile files; loading through Assimp, text and
// binary; and the ID3DXMesh object on the real device.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "platform/d3dx9/mesh.h"
#include "platform/d3dx9/mesh_data.h"
#include "platform/d3dx9/xfile_scan.h"

namespace xfixtures {

// A unit quad in the z = 0 plane as two clockwise triangles, with texture
// coordinates, optional normals and two materials (one per triangle).
inline std::string quadText(bool normals) {
    std::string s =
        "xof 0303txt 0032\n"
        "// two triangles, corners 0 1 2 and 2 1 3\n"
        "Mesh quad {\n"
        " 4;\n"
        " 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;;\n"
        " 2;\n"
        " 3;0,1,2;, 3;2,1,3;;\n";
    if (normals) s += " MeshNormals { 1; 0.0;0.0;-1.0;; 2; 3;0,0,0;, 3;0,0,0;; }\n";
    s +=
        " MeshTextureCoords { 4; 0.0;1.0;, 0.0;0.0;, 1.0;1.0;, 1.0;0.25;; }\n"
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
    BinaryWriter() { bytes("xof 0303bin 0032"); }
    BinaryWriter& name(const std::string& n) {
        word(1);
        dword(static_cast<std::uint32_t>(n.size()));
        bytes(n);
        return *this;
    }
    BinaryWriter& open() { return word(10); }
    BinaryWriter& close() { return word(11); }
    BinaryWriter& ints(const std::vector<std::uint32_t>& v) {
        word(6);
        dword(static_cast<std::uint32_t>(v.size()));
        for (std::uint32_t x : v) dword(x);
        return *this;
    }
    BinaryWriter& floats(const std::vector<float>& v) {
        word(7);
        dword(static_cast<std::uint32_t>(v.size()));
        for (float f : v) {
            std::uint32_t x;
            std::memcpy(&x, &f, 4);
            dword(x);
        }
        return *this;
    }
    BinaryWriter& word(std::uint16_t w) {
        m_out.push_back(static_cast<char>(w & 0xFF));
        m_out.push_back(static_cast<char>(w >> 8));
        return *this;
    }
    BinaryWriter& dword(std::uint32_t d) {
        for (int i = 0; i < 4; ++i) m_out.push_back(static_cast<char>((d >> (8 * i)) & 0xFF));
        return *this;
    }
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
    w.name("Mesh").name("quad").open();
    w.ints({4}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 1, 0});
    w.ints({2, 3, 0, 1, 2, 3, 2, 1, 3});
    w.name("MeshTextureCoords").open().ints({4}).floats({0, 1, 0, 0, 1, 1, 1, 0.25f}).close();
    w.close();
    return w.str();
}

}  // namespace xfixtures

namespace {

using namespace lensora::d3dx9;

struct Vertex {
    float x, y, z;
};

PositionView view(const std::vector<Vertex>& v) {
    return {reinterpret_cast<const unsigned char*>(v.data()), sizeof(Vertex), v.size()};
}

// [SECTION] Adjacency

struct AdjacencyCase {
    const char* name;
    float offset;   // how far the second triangle's copies of the shared corners sit
    float epsilon;
    bool reversed;  // the second triangle runs the shared edge the other way (consistent winding)
    bool joined;
};

class Adjacency : public testing::TestWithParam<AdjacencyCase> {};

TEST_P(Adjacency, TwoTrianglesSharingAnEdge) {
    const AdjacencyCase& c = GetParam();
    // Triangle 0: corners 0 1 2; triangle 1 has its own copies of corners 1
    // and 2 (vertices 3 and 4), moved by offset.
    const std::vector<Vertex> v = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1 + c.offset, 0, 0}, {0, 1 + c.offset, 0}, {1, 1, 0}};
    const std::vector<std::uint32_t> indices = c.reversed ? std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}
                                                          : std::vector<std::uint32_t>{0, 1, 2, 4, 3, 5};
    std::vector<DWORD> adjacency(6, 0xABCD);
    generateAdjacency(view(v), indices.data(), 2, c.epsilon, adjacency.data());
    // The shared edge is triangle 0's edge 1 (corner 1 -> 2) and triangle 1's
    // edge 0.
    const DWORD a = c.joined ? 1 : kNoNeighbour, b = c.joined ? 0 : kNoNeighbour;
    EXPECT_EQ(adjacency, (std::vector<DWORD>{kNoNeighbour, a, kNoNeighbour, b, kNoNeighbour, kNoNeighbour}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Adjacency,
    testing::Values(AdjacencyCase{"exact_copies", 0.0f, 0.0f, true, true},
                    AdjacencyCase{"within_epsilon", 5e-7f, 1e-6f, true, true},
                    AdjacencyCase{"beyond_epsilon", 5e-6f, 1e-6f, true, false},
                    AdjacencyCase{"near_but_epsilon_zero", 5e-7f, 0.0f, true, false},
                    AdjacencyCase{"same_direction_is_not_a_neighbour", 0.0f, 1e-6f, false, false}),
    [](const testing::TestParamInfo<AdjacencyCase>& info) { return std::string(info.param.name); });

TEST(Adjacency, GridInteriorFacesHaveThreeNeighboursAndLinksAreMutual) {
    const int n = 8;
    std::vector<Vertex> v;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) v.push_back({float(x), float(y), 0});
    std::vector<std::uint32_t> indices;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const std::uint32_t i = y * (n + 1) + x;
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
            EXPECT_EQ(std::count(&adjacency[g * 3], &adjacency[g * 3 + 3], f), 1) << "face " << f << " edge " << e;
        }
    // Every interior edge of the grid is shared by two faces.
    const std::size_t interiorEdges = 3 * n * n - 2 * n;
    EXPECT_EQ(links, interiorEdges * 2);
}

// [SECTION] Normals

struct NormalVertex {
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
        const float helper[3] = {std::fabs(n[0]) > 0 ? 0.0f : 1.0f, std::fabs(n[0]) > 0 ? 1.0f : 0.0f, 0};
        w[0] = n[1] * helper[2] - n[2] * helper[1];
        w[1] = n[2] * helper[0] - n[0] * helper[2];
        w[2] = n[0] * helper[1] - n[1] * helper[0];
        u[0] = w[1] * n[2] - w[2] * n[1];
        u[1] = w[2] * n[0] - w[0] * n[2];
        u[2] = w[0] * n[1] - w[1] * n[0];
        const auto base = static_cast<std::uint32_t>(v.size());
        for (int k = 0; k < 4; ++k) {
            const float su = (k == 1 || k == 2) ? 1.0f : -1.0f, sw = (k >= 2) ? 1.0f : -1.0f;
            v.push_back({n[0] + su * u[0] + sw * w[0], n[1] + su * u[1] + sw * w[1], n[2] + su * u[2] + sw * w[2], 0, 0, 0});
        }
        // Clockwise seen from outside in a left-handed frame: c, c+u, c+w.
        indices.insert(indices.end(), {base, base + 1, base + 3, base + 1, base + 2, base + 3});
    }
    computeNormals(reinterpret_cast<unsigned char*>(v.data()), sizeof(NormalVertex), v.size(), 12, indices.data(),
                   indices.size() / 3, nullptr);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const float* axis = axes[i / 4];
        EXPECT_NEAR(v[i].nx, axis[0], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(v[i].ny, axis[1], 1e-5f) << "vertex " << i;
        EXPECT_NEAR(v[i].nz, axis[2], 1e-5f) << "vertex " << i;
    }
}

// A UV sphere whose seam column is duplicated (as texture coordinates make
// it), poles shared. Faces clockwise seen from outside.
void makeSphere(int rings, int segments, std::vector<NormalVertex>* v, std::vector<std::uint32_t>* indices) {
    for (int r = 0; r <= rings; ++r)
        for (int s = 0; s <= segments; ++s) {
            const float theta = float(M_PI) * r / rings, phi = 2.0f * float(M_PI) * s / segments;
            v->push_back({std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi), 0, 0, 0});
        }
    for (int r = 0; r < rings; ++r)
        for (int s = 0; s < segments; ++s) {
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
    generateAdjacency({reinterpret_cast<const unsigned char*>(v.data()), sizeof(NormalVertex), v.size()},
                      indices.data(), faces, 1e-5f, adjacency.data());

    auto worstSeamAlignment = [&](const DWORD* adj) {
        computeNormals(reinterpret_cast<unsigned char*>(v.data()), sizeof(NormalVertex), v.size(), 12,
                       indices.data(), faces, adj);
        float worst = 1.0f;
        for (std::size_t i = 0; i < v.size(); ++i) {
            const float* p = &v[i].x;
            const float* n = &v[i].nx;
            const float len = std::sqrt(dot3(p, p));
            if (std::fabs(v[i].y) > 0.999f) continue;  // poles
            EXPECT_NEAR(std::sqrt(dot3(n, n)), 1.0f, 1e-5f);
            worst = std::min(worst, dot3(n, p) / len);
        }
        return worst;
    };
    // Without adjacency the seam's two columns each see only one side.
    EXPECT_LT(worstSeamAlignment(nullptr), 0.999f);
    EXPECT_GT(worstSeamAlignment(adjacency.data()), 0.999f);
}

// [SECTION] Optimisation

float cacheMissRatio(const std::vector<std::uint32_t>& indices, std::size_t vertexCount) {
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
            const DWORD id = y < n / 2 ? 2 : 1;
            faces.push_back({{order[i], order[i + n + 1], order[i + 1]}, id});
            faces.push_back({{order[i + 1], order[i + n + 1], order[i + n + 2]}, id});
        }
    std::shuffle(faces.begin(), faces.end(), random);
    for (const Face& f : faces) {
        mesh.indices.insert(mesh.indices.end(), f.i, f.i + 3);
        mesh.attributes.push_back(f.attribute);
    }
    const MeshContent before = mesh;
    std::vector<DWORD> adjacency(faces.size() * 3);
    generateAdjacency(view(positions).count ? PositionView{before.vertices.data(), sizeof(Vertex), positions.size()}
                                            : view(positions),
                      before.indices.data(), faces.size(), 0.0f, adjacency.data());

    const OptimizeResult result = optimizeMesh(&mesh, D3DXMESHOPT_VERTEXCACHE, &adjacency);

    const float missesBefore = cacheMissRatio(before.indices, before.vertexCount());
    const float missesAfter = cacheMissRatio(mesh.indices, mesh.vertexCount());
    EXPECT_LT(missesAfter, missesBefore * 0.6f) << missesBefore << " -> " << missesAfter;
    EXPECT_TRUE(std::is_sorted(mesh.attributes.begin(), mesh.attributes.end()));
    EXPECT_EQ(std::count(mesh.attributes.begin(), mesh.attributes.end(), 1u), n * n);

    // The remaps say where everything came from: each new face is its old
    // face with the vertices renamed, and each vertex kept its position.
    ASSERT_EQ(result.faceRemap.size(), faces.size());
    ASSERT_EQ(result.vertexRemap.size(), before.vertexCount());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const DWORD old = result.faceRemap[f];
        EXPECT_EQ(mesh.attributes[f], before.attributes[old]);
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(result.vertexRemap[mesh.indices[f * 3 + c]], before.indices[old * 3 + c]);
    }
    for (std::size_t i = 0; i < result.vertexRemap.size(); ++i)
        EXPECT_EQ(std::memcmp(&mesh.vertices[i * 12], &before.vertices[result.vertexRemap[i] * 12], 12), 0);
    // Remapped adjacency is what the new mesh's own adjacency is.
    std::vector<DWORD> fresh(faces.size() * 3);
    generateAdjacency({mesh.vertices.data(), sizeof(Vertex), mesh.vertexCount()}, mesh.indices.data(), faces.size(),
                      0.0f, fresh.data());
    EXPECT_EQ(adjacency, fresh);
}

TEST(Optimize, CompactDropsUnusedVerticesAndIgnoreVertsKeepsThem) {
    MeshContent mesh;
    mesh.fvf = D3DFVF_XYZ;
    const std::vector<Vertex> v = {{9, 9, 9}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    mesh.vertices.assign(reinterpret_cast<const unsigned char*>(v.data()),
                         reinterpret_cast<const unsigned char*>(v.data() + v.size()));
    mesh.indices = {1, 2, 3};
    mesh.attributes = {0};
    MeshContent kept = mesh;
    optimizeMesh(&kept, D3DXMESHOPT_COMPACT | D3DXMESHOPT_IGNOREVERTS, nullptr);
    EXPECT_EQ(kept.vertexCount(), 4u);
    const OptimizeResult result = optimizeMesh(&mesh, D3DXMESHOPT_COMPACT, nullptr);
    EXPECT_EQ(mesh.vertexCount(), 3u);
    EXPECT_EQ(result.vertexRemap, (std::vector<DWORD>{1, 2, 3}));
    EXPECT_EQ(mesh.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

// [SECTION] .x pre-scan

std::string withBody(const std::string& body) { return "xof 0303txt 0032\n" + body; }

std::string binaryMesh(std::uint32_t declaredVertices, std::uint32_t faceIndex) {
    xfixtures::BinaryWriter w;
    w.name("Mesh").open().ints({declaredVertices}).floats({0, 0, 0, 0, 1, 0, 1, 0, 0});
    w.ints({1, 3, 0, 1, faceIndex}).close();
    return w.str();
}

struct BadFile {
    const char* name;
    const char* expect;  // part of the reason
    std::string bytes;
};

std::vector<BadFile> badFiles() {
    const std::string good = xfixtures::quadText(true);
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
        {"overlong_string", "longer than 512", withBody("Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"" +
                                     std::string(4000, 's') + "\"; } }\n")},
        {"unterminated_string", "unterminated", withBody("Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; TextureFilename { \"abc")},
        {"vertex_count_larger_than_file", "count of vertices larger", withBody("Mesh {\n 1000000000; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n}\n")},
        {"face_count_larger_than_file", "face", withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 4000000000; 3;0,1,2;;\n}\n")},
        {"count_beyond_32_bits", "out of range", withBody("Mesh {\n 99999999999999999999; 0;0;0;;\n}\n")},
        {"face_index_one_past_the_end", "vertex index 3 past the end", withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,3;;\n}\n")},
        {"negative_index", "negative", withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,-1;;\n}\n")},
        {"face_with_two_corners", "fewer than 3 corners", withBody("Mesh {\n 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 2;0,1;;\n}\n")},
        {"normal_index_past_the_end", "normal index 1 past the end",
         withBody("Mesh {" + triangle + " MeshNormals { 1; 0;0;-1;; 1; 3;0,0,1;; }\n}\n")},
        {"normal_faces_fewer_than_faces", "normal face count", withBody("Mesh {" + triangle + " MeshNormals { 1; 0;0;-1;; 0;; }\n}\n")},
        {"texture_coordinates_fewer_than_vertices", "texture coordinate count",
         withBody("Mesh {" + triangle + " MeshTextureCoords { 2; 0;0;, 1;1;; }\n}\n")},
        {"vertex_colour_index_past_the_end", "vertex colour index 3",
         withBody("Mesh {" + triangle + " MeshVertexColors { 1; 3; 1;1;1;1;;; }\n}\n")},
        {"material_index_past_material_count", "material index 1 past the end",
         withBody("Mesh {" + triangle + " MeshMaterialList { 1; 1; 1;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"fewer_materials_than_declared", "2 materials declared, 1 present",
         withBody("Mesh {" + triangle + " MeshMaterialList { 2; 1; 1;; Material { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"material_list_of_other_objects", "1 materials declared, 0 present",
         withBody("Mesh {" + triangle + " MeshMaterialList { 1; 1; 0;; Materia1 { 1;1;1;1;; 1; 0;0;0;; 0;0;0;; } }\n}\n")},
        {"skin_weight_index_past_the_end", "weight vertex index 7",
         withBody("Mesh {" + triangle + " SkinWeights { \"bone\"; 1; 7; 1.0; 1;0;0;0;0;1;0;0;0;0;1;0;0;0;0;1;; }\n}\n")},
        {"normals_outside_a_mesh", "outside a Mesh", withBody("MeshNormals { 1; 0;0;-1;; 0;; }\n")},
        {"unbalanced_brace", "ends inside", withBody("Frame root {\n Mesh {" + triangle + "}\n")},
        {"nesting_too_deep", "nesting deeper", withBody([] {
             std::string s;
             for (int i = 0; i < 100; ++i) s += "Frame {";
             for (int i = 0; i < 100; ++i) s += "}";
             return s;
         }())},
        {"binary_garbage_after_header", "unknown binary token", "xof 0303bin 0032" + std::string("\xff\xfe\x13\x37\x00\x01\x02\x03", 8)},
        {"binary_name_longer_than_file", "longer than 512", [] {
             xfixtures::BinaryWriter w;
             w.word(1).dword(0x7FFFFFFF).bytes("Mesh");
             return w.str();
         }()},
        {"binary_overlong_name", "longer than 512", [] {
             xfixtures::BinaryWriter w;
             w.name(std::string(5000, 'n')).open().close();
             return w.str();
         }()},
        {"binary_list_longer_than_file", "runs past the end", [] {
             xfixtures::BinaryWriter w;
             w.name("Mesh").open().word(7).dword(0x40000000).dword(0);
             return w.str();
         }()},
        {"binary_truncated_token", "truncated", xfixtures::quadBinary().substr(0, 37)},
        {"binary_vertex_count_larger_than_data", "count of vertices larger", binaryMesh(1000, 2)},
        {"binary_face_index_one_past_the_end", "vertex index 3 past the end", binaryMesh(3, 3)},
    };
    // Random bytes behind a text header, a fixed seed so failures repeat.
    std::mt19937 random(1234);
    std::string noise = "xof 0303txt 0032";
    for (int i = 0; i < 2048; ++i) noise += static_cast<char>(random() & 0xFF);
    cases.push_back({"text_garbage", "", noise});
    return cases;
}

class BadXFile : public testing::TestWithParam<BadFile> {};

TEST_P(BadXFile, IsRefusedWithAReason) {
    const std::string& bytes = GetParam().bytes;
    std::string reason;
    EXPECT_FALSE(scanXFile(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &reason));
    EXPECT_NE(reason.find(GetParam().expect), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Table, BadXFile, testing::ValuesIn(badFiles()),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST(XFileScan, AcceptsTemplatesFramesReferencesAndBothEncodings) {
    const std::string framed = withBody(
        "template Vector {\n <3D82AB5E-62DA-11cf-AB39-0020AF71E433>\n FLOAT x;\n FLOAT y;\n FLOAT z;\n}\n"
        "Header { 1; 0; 1; }\n"
        "Material Red { 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; }\n"
        "Frame Root {\n"
        " FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,0.0,0.0,1.0;; }\n"
        " Mesh { 3; 0;0;0;, 0;1;0;, 1;0;0;;\n 1; 3;0,1,2;;\n"
        "  MeshMaterialList { 1; 1; 0;; { Red } }\n }\n"
        "}\n");
    for (const std::string& file : {framed, xfixtures::quadText(true), xfixtures::quadBinary()}) {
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
    EXPECT_TRUE(scanXFile(data, file.size(), &reason)) << reason;
    EXPECT_TRUE(importXFile(data, file.size(), &content, materials ? materials : &ignored, &reason)) << reason;
    return content;
}

// The triangles as (position, uv) corners in file order, whatever the
// vertex numbering.
std::vector<std::vector<float>> corners(const MeshContent& mesh) {
    const FvfLayout layout = layoutOf(mesh.fvf);
    std::vector<std::vector<float>> out;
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
    const std::vector<std::vector<float>> expected = {{0, 0, 0, 0, 1},  {0, 1, 0, 0, 0}, {1, 0, 0, 1, 1},
                                                      {1, 0, 0, 1, 1},  {0, 1, 0, 0, 0}, {1, 1, 0, 1, 0.25f}};
    EXPECT_EQ(corners(mesh), expected);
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
        EXPECT_EQ(n[2], -1.0f);
    }
    EXPECT_EQ(import(xfixtures::quadText(false)).fvf & D3DFVF_NORMAL, 0u);
}

TEST(XFileImport, BinaryGivesTheSameMeshAsText) {
    const MeshContent text = import(xfixtures::quadText(false));
    const MeshContent binary = import(xfixtures::quadBinary());
    EXPECT_EQ(binary.fvf, text.fvf);
    EXPECT_EQ(corners(binary), corners(text));
}

TEST(XFileImport, FrameTransformsApply) {
    const MeshContent mesh = import(withBody(
        "Frame Root {\n"
        " FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,10.0,0.0,0.0,1.0;; }\n"
        " Mesh { 3; 0.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;0.0;0.0;;\n 1; 3;0,1,2;; }\n"
        "}\n"));
    ASSERT_EQ(mesh.vertexCount(), 3u);
    for (std::size_t v = 0; v < 3; ++v) EXPECT_GE(reinterpret_cast<const float*>(&mesh.vertices[v * 12])[0], 10.0f);
}

}  // namespace

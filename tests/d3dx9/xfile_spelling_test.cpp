// .x files spelt as the format allows and as other tools write them (strings
// with spaces and escapes, GUIDs, references, either separator), and
// compressed .x files, through the path a load takes: the pre-scan, then
// Assimp on the bytes it hands over.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx9/mesh_data.h"
#include "platform/d3dx9/xfile_scan.h"

namespace lensora::d3dx9 {
namespace {

// The body of a mesh without its braces: four corners of a unit square and two faces that share
// corners 0 and 2. Cases put other objects around it, and a successful load of it must report 2
// faces.
const std::string kTriangles =
    " 4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;\n"
    " 2; 3;0,1,2;, 3;0,2,3;;\n";
const char* kGuid = "<3D82AB44-62DA-11CF-AB39-0020AF71E433>";

// The header is exactly 16 bytes, and the line break comes after it. That is why the compressed
// tests cut a plain file with substr(16), which leaves the line break at the front of the payload.
std::string text(const std::string& body) { return "xof 0303txt 0032\n" + body; }

// The outcome of one load. When ok is false, reason holds the text written by the step that
// refused the file.
struct Loaded {
    bool ok = false;
    std::string reason;
    std::size_t faces = 0;
    std::vector<LoadedMaterial> materials;
};

// Runs both steps on a file held in memory. The && stops before the import when the pre-scan
// refuses, so the reason is that of the first step to fail. Both `file` and `bytes` live until the
// import has returned, so the bytes handed over stay valid for it.
Loaded load(const std::string& file) {
    Loaded out;
    XFileBytes bytes;
    MeshContent content;
    out.ok = prepareXFile(reinterpret_cast<const unsigned char*>(file.data()), file.size(), &bytes, &out.reason) &&
             importXFile(bytes.data, bytes.size, &content, &out.materials, &out.reason);
    out.faces = content.faceCount();
    return out;
}

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// only letters, digits and underscores.
struct Spelling {
    const char* name;
    std::string file;
    const char* texture;  // the material's texture file name, or nullptr for no material
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// a dump of the struct's bytes.
void PrintTo(const Spelling& c, std::ostream* os) { *os << c.name; }

// The name Red is what the material lists refer to. An empty argument gives a material without a
// texture, which must load with an empty file name.
std::string material(const std::string& texture) {
    return "Material Red { 1.0;0.0;0.0;1.0;; 8.0; 1.0;1.0;1.0;; 0.0;0.0;0.0;; " + texture + " }\n";
}

// In the last column nullptr skips the material check altogether, while "" demands exactly one
// material whose file name is empty. The C++ escapes hide one level: \\\" in a literal is \" in
// the file.
std::vector<Spelling> spellings() {
    // One material for two faces, both using index 0, given as a reference to Red. The material
    // therefore has to be defined in front of the mesh that uses this list.
    const std::string list = " MeshMaterialList { 1; 2; 0, 0;; { Red } }\n";
    return {
        {"string_with_spaces_in_a_key_value_pair",
         text("KeyValuePair { \"date\"; \"2008-05-15 15:37:55\"; }\nMesh {" + kTriangles +
              " KeyValuePair { \"exporter\"; \"our tool 1.0\"; }\n}\n"),
         nullptr},
        {"string_with_braces_comment_marks_and_escapes",
         text("Mesh {" + kTriangles +
              " Note { \"a { b } c\"; \"// not a comment # nor this\"; \"say \\\"hi\\\" \\\\\"; }\n}\n"),
         nullptr},
        {"texture_name_with_spaces_and_a_blank_before_its_semicolon",
         text(material("TextureFilename { \"my texture file.bmp\" ; }") + "Mesh {" + kTriangles + list + "}\n"),
         "my texture file.bmp"},
        {"texture_name_ended_by_a_comma_after_a_comment",
         text(material("TextureFilename { \"tex, braces {}.bmp\" // the file\n , }") + "Mesh {" + kTriangles + list +
              "}\n"),
         "tex, braces {}.bmp"},
        // Assimp makes a doubled backslash single.
        {"texture_path_with_doubled_backslashes",
         text(material("TextureFilename { \"C:\\\\maps\\\\wall.bmp\"; }") + "Mesh {" + kTriangles + list + "}\n"),
         "C:\\maps\\wall.bmp"},
        {"guid_after_an_object_name_and_in_a_reference",
         text(material("") + "Mesh quad " + kGuid + " {" + kTriangles + " MeshMaterialList { 1; 2; 0, 0;; { Red " +
              kGuid + " } }\n}\n"),
         ""},
        {"guid_without_a_name", text("Mesh " + std::string(kGuid) + " {" + kTriangles + "}\n"), nullptr},
        {"comma_ending_a_material_list",
         text("Mesh {" + kTriangles + " MeshMaterialList { 1; 2; 0, 0;, " + material("") + " }\n}\n"), ""},
        {"comments_of_both_kinds", text("# a comment\n// another\nMesh { // the mesh\n" + kTriangles + "# last\n}\n"),
         nullptr},
        // A brace inside a string in an object Assimp skips by brace count,
        // file names among them where it reads none.
        {"quoted_brace_in_an_unknown_object", text("Mesh {" + kTriangles + " i { \"{\"; }\n}\n"), nullptr},
        {"file_name_inside_a_mesh", text("Mesh {" + kTriangles + " TextureFilename { \"a } b.bmp\"; }\n}\n"), nullptr},
        {"material_inside_a_frame",
         text("Frame f {\n " + material("TextureFilename { \"x}y.bmp\"; }") + " Mesh {" + kTriangles + "}\n}\n"),
         nullptr},
    };
}

// Has no state of its own; it ties the table to the parameterised test below.
class XFileSpelling : public testing::TestWithParam<Spelling> {};

// Stops at a refused load, because the counts mean nothing then. The material count is asserted
// before element 0 is read, so a load without materials fails the test instead of reading past an
// empty vector.
TEST_P(XFileSpelling, LoadsWithEveryFaceAndItsTextureName) {
    const Loaded r = load(GetParam().file);
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.faces, 2u);
    if (GetParam().texture) {
        ASSERT_EQ(r.materials.size(), 1u);
        EXPECT_EQ(r.materials[0].textureFile, GetParam().texture);
    }
}

// ValuesIn copies the rows, so the temporary vector may go. The lambda puts the row's name in
// place of the default running number.
INSTANTIATE_TEST_SUITE_P(Table, XFileSpelling, testing::ValuesIn(spellings()),
                         [](const testing::TestParamInfo<Spelling>& info) { return std::string(info.param.name); });

// These run in the suite XFileSpelling and the table in Table/XFileSpelling, so a plain TEST can
// share the name with the fixture.
TEST(XFileSpelling, WhatTheImporterCannotCarryIsRefusedNamingIt) {
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {text(material("TextureFilename { \"a\\\"b.bmp\"; }") + "Mesh {" + kTriangles + "}\n"),
         "the file name of TextureFilename holds a quote"},
        {text(material("") + "Mesh {" + kTriangles + " MeshMaterialList { 1; 2; 0, 0;; { " + kGuid + " } }\n}\n"),
         "a reference by GUID alone"},
        {text("Mesh m {" + kTriangles + "}\nFrame f { { m } }\n"), "a reference or { in Frame"},
        {text("Mesh <3D82AB44-62DA> {" + kTriangles + "}\n"), "malformed GUID"},
        {text("Mesh {" + kTriangles + " i { \"open\n}\n"), "unterminated string"},
        {text("Mesh {" + kTriangles + " i { \"a\"#{ comment to Assimp\n}\n"), "a string run into the text after it"},
    };
    for (const auto& c : cases) {
        const Loaded r = load(c.file);
        EXPECT_FALSE(r.ok) << c.reason;
        // Matched as a part of the message, so the text around the expected words may change
        // without breaking the case.
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    }
}

// [SECTION] Compressed files

// An MSZIP writer: blocks of at most 32 KiB, each a raw deflate stream that
// may refer back to the block before it.
struct MszipBlock {
    // A full block of 32768 bytes still fits in 16 bits.
    std::uint16_t inflated;
    std::string stored;  // without the "CK"
};

// Cuts the payload into blocks: 70000 bytes give 32768, 32768 and 4464. An empty payload gives no
// block at all.
std::vector<MszipBlock> mszipBlocks(const std::string& payload) {
    std::vector<MszipBlock> blocks;
    for (std::size_t at = 0; at < payload.size(); at += 32768) {
        const std::size_t n = std::min<std::size_t>(32768, payload.size() - at);
        z_stream z{};
        // Negative window bits ask zlib for raw deflate, with no zlib header or checksum, and a
        // window of 32 KiB.
        EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        // Each block has a fresh stream, so the text before it must be supplied as a dictionary if
        // the block is to refer back to it. The first block has nothing before it. This has to
        // come before the deflate call.
        if (at > 0) {
            const std::size_t window = std::min<std::size_t>(at, 32768);
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(payload.data() + at - window),
                                 static_cast<uInt>(window));
        }
        // Sized for the worst case, so that a single call with Z_FINISH can end the stream;
        // total_out then trims the unused rest.
        std::string out(deflateBound(&z, n), '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(payload.data() + at));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = static_cast<uInt>(out.size());
        EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        out.resize(z.total_out);
        deflateEnd(&z);
        blocks.push_back({static_cast<std::uint16_t>(n), out});
    }
    return blocks;
}

// Writes the low byte first whatever the host's order: 0x1234 becomes 34 12.
void put16(std::string* s, std::uint32_t v) {
    s->push_back(static_cast<char>(v & 0xFF));
    s->push_back(static_cast<char>(v >> 8 & 0xFF));
}

// declared: the inflated size in the header (the payload and its header).
std::string compressed(const char* format, const std::vector<MszipBlock>& blocks, std::uint32_t declared) {
    // The format is four characters such as "tzip", which keeps the header at 16 bytes. The
    // declared size follows as two 16-bit halves, low half first, so the first block starts at
    // byte 20.
    std::string s = std::string("xof 0303") + format + "0032";
    put16(&s, declared & 0xFFFF);
    put16(&s, declared >> 16);
    for (const MszipBlock& b : blocks) {
        put16(&s, b.inflated);
        // The stored size counts the two signature bytes, which MszipBlock leaves out.
        put16(&s, static_cast<std::uint32_t>(b.stored.size() + 2));
        s += "CK" + b.stored;
    }
    return s;
}

// Declares the true size: the payload plus the 16 bytes of the header, as an intact file does.
std::string compressed(const char* format, const std::string& payload) {
    return compressed(format, mszipBlocks(payload), static_cast<std::uint32_t>(payload.size() + 16));
}

// n separate triangles: in text, several blocks' worth.
std::string triangles(int n) {
    // The triangles share no vertices, so n of them need 3n. Entries are parted by a comma, and
    // the last one ends in a second semicolon instead.
    std::string s = "Mesh {\n " + std::to_string(3 * n) + ";\n";
    for (int v = 0; v < 3 * n; ++v)
        s += " " + std::to_string(v) + ".0;" + std::to_string(v % 3) + ".0;0.0;" + (v + 1 < 3 * n ? ",\n" : ";\n");
    s += " " + std::to_string(n) + ";\n";
    for (int f = 0; f < n; ++f)
        s += " 3;" + std::to_string(3 * f) + "," + std::to_string(3 * f + 1) + "," + std::to_string(3 * f + 2) +
             (f + 1 < n ? ";,\n" : ";;\n");
    return s + "}\n";
}

// The two triangles of kTriangles in the binary encoding.
std::string binaryQuad() {
    std::string s = "xof 0303bin 0032";
    // Copies the value as it lies in memory, which is low byte first on a little-endian host.
    const auto u32 = [&](std::uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    // A list is its tag, the number of values and then the values.
    const auto ints = [&](std::vector<std::uint32_t> v) {
        put16(&s, 6);
        u32(static_cast<std::uint32_t>(v.size()));
        for (std::uint32_t i : v) u32(i);
    };
    // Tag 1 is followed by the length of the name and its letters; tags 10 and 11 stand where the
    // text form has its braces.
    put16(&s, 1);
    u32(4);
    s += "Mesh";
    put16(&s, 10);
    ints({4});
    put16(&s, 7);
    // 12 floats are 4 vertices of 3 coordinates.
    u32(12);
    for (float f : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 1.f, 1.f, 0.f, 0.f, 1.f, 0.f})
        s.append(reinterpret_cast<const char*>(&f), 4);
    // The face count 2, then for each face its corner count 3 and the corners: 3,0,1,2 and
    // 3,0,2,3.
    ints({2, 3, 0, 1, 2, 3, 0, 2, 3});
    put16(&s, 11);
    return s;
}

TEST(XFileCompressed, LoadsAsThePlainFileDoes) {
    const std::string small = text("Mesh {" + kTriangles + "}\n");
    const std::string large = text(triangles(3000));
    // Makes sure the large case fills at least three blocks, so that blocks with a dictionary are
    // inflated too.
    ASSERT_GT(large.size(), 3u * 32768);
    const struct {
        const char* format;
        std::string plain;
        std::size_t faces;
    } cases[] = {{"tzip", small, 2}, {"tzip", large, 3000}, {"bzip", binaryQuad(), 2}};
    for (const auto& c : cases) {
        // The plain file is loaded first, so a failure further down can only come from the
        // compression.
        const Loaded plain = load(c.plain);
        ASSERT_TRUE(plain.ok) << plain.reason;
        EXPECT_EQ(plain.faces, c.faces);
        const Loaded r = load(compressed(c.format, c.plain.substr(16)));
        ASSERT_TRUE(r.ok) << c.format << " " << c.faces << ": " << r.reason;
        EXPECT_EQ(r.faces, c.faces);
    }
    // Inflated text starts at once, with no rest of a header line to skip.
    const Loaded r = load(compressed("tzip", "Mesh {" + kTriangles + "}\n"));
    ASSERT_TRUE(r.ok) << r.reason;
    EXPECT_EQ(r.faces, 2u);
}

TEST(XFileCompressed, AFaultIsRefusedNamingIt) {
    const std::string payload = text(triangles(3000)).substr(16);
    const std::vector<MszipBlock> blocks = mszipBlocks(payload);
    // The faults below are planted in blocks 1 and 2.
    ASSERT_GE(blocks.size(), 3u);
    const auto size = static_cast<std::uint32_t>(payload.size() + 16);
    std::vector<MszipBlock> shortBlock = blocks, corrupt = blocks;
    // The stored data still inflates to 32768 bytes while the block now declares 32758.
    shortBlock[1].inflated -= 10;
    // Inverts two bytes inside the deflate stream. The signature and the sizes stay intact, so the
    // fault shows only when the block is inflated.
    corrupt[2].stored[5] = static_cast<char>(~corrupt[2].stored[5]);
    corrupt[2].stored[6] = static_cast<char>(~corrupt[2].stored[6]);
    std::string noSignature = compressed("tzip", blocks, size);
    // Byte 20 starts the first block; its two 16-bit sizes take 4 bytes, so byte 24 is the C of
    // "CK".
    noSignature[20 + 4] = 'X';
    const std::string whole = compressed("tzip", blocks, size);
    // Blocks are counted from 0. With 40000 declared, the header and block 0 take 32784 bytes, so
    // block 1 would end at 65552. With size + 100 the blocks are sound and only the total falls
    // short. The last file ends after one of the four bytes of its inflated size.
    const struct {
        std::string file;
        const char* reason;
    } cases[] = {
        {compressed("tzip", shortBlock, size), "block 1 inflates past its declared 32758 bytes"},
        {compressed("tzip", blocks, 40000), "block 1 of 32768 bytes goes past the 40000 bytes the header declares"},
        {compressed("tzip", blocks, size + 100), "inflates to"},
        {compressed("tzip", blocks, 0xFFFFFFFFu), "declares 4294967295 bytes inflated, more than 67108864"},
        {compressed("tzip", corrupt, size), "block 2 is not deflate data"},
        {noSignature, "block 0 has no MSZIP signature"},
        {whole.substr(0, whole.size() - 100), "runs past the end of the file"},
        {"xof 0303bzip0032\x10", "without its inflated size"},
    };
    for (const auto& c : cases) {
        const Loaded r = load(c.file);
        EXPECT_FALSE(r.ok) << c.reason;
        EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
        EXPECT_NE(r.reason.find("compressed .x"), std::string::npos) << r.reason;
    }
}

}  // namespace
}  // namespace lensora::d3dx9

// The .x pre-scan: a tokenizer for the text and binary encodings and a walker
// that checks the templates Assimp reads (Mesh and its children, materials,
// frames, skin weights, animation keys).
#include "platform/d3dx9/xfile_scan.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace lensora::d3dx9 {
namespace {

enum class Kind {
    End,
    Name,
    String,
    Integer,
    Float,
    OpenBrace,
    CloseBrace,
    Separator,  // , and ;
    Guid,
    Template,
    Other,  // other punctuation and binary type keywords
};

struct Token {
    Kind kind = Kind::End;
    std::string text;
    std::uint64_t integer = 0;
    bool negative = false;
};

class Tokenizer {
public:
    Tokenizer(const unsigned char* data, std::size_t size, bool binary, std::size_t floatSize)
        : m_p(data), m_end(data + size), m_binary(binary), m_floatSize(floatSize) {}

    // False with m_error set when the bytes are not a valid token.
    bool next(Token* t) { return m_binary ? nextBinary(t) : nextText(t); }
    const std::string& error() const { return m_error; }

private:
    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }
    std::size_t left() const { return static_cast<std::size_t>(m_end - m_p); }

    static bool isPunct(unsigned char c) { return std::strchr("{},;<>[]()", c) != nullptr && c != 0; }
    static bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    bool nextText(Token* t) {
        for (;;) {
            while (m_p < m_end && isBlank(*m_p)) ++m_p;
            if (m_p < m_end && (*m_p == '#' || (*m_p == '/' && left() >= 2 && m_p[1] == '/'))) {
                // Assimp ends a comment at either line-break byte.
                while (m_p < m_end && *m_p != '\n' && *m_p != '\r') ++m_p;
                continue;
            }
            break;
        }
        t->text.clear();
        t->integer = 0;
        t->negative = false;
        if (m_p == m_end) {
            t->kind = Kind::End;
            return true;
        }
        const unsigned char c = *m_p;
        // Assimp's blanks are isspace()'s: another control byte reaches its
        // number parser, whose exception leaks the mesh it was building.
        if (c < ' ') return fail("control character in a text file");
        if (isPunct(c)) {
            ++m_p;
            t->kind = c == '{' ? Kind::OpenBrace : c == '}' ? Kind::CloseBrace : (c == ',' || c == ';') ? Kind::Separator : Kind::Other;
            t->text = static_cast<char>(c);
            return true;
        }
        if (c == '"') {
            const unsigned char* start = ++m_p;
            while (m_p < m_end && *m_p != '"') {
                if (static_cast<std::size_t>(m_p - start) >= kMaxXTokenLength)
                    return fail("string longer than " + std::to_string(kMaxXTokenLength) + " bytes");
                ++m_p;
            }
            if (m_p == m_end) return fail("unterminated string");
            t->kind = Kind::String;
            t->text.assign(reinterpret_cast<const char*>(start), m_p - start);
            ++m_p;
            return true;
        }
        const unsigned char* start = m_p;
        while (m_p < m_end && *m_p > ' ' && !isPunct(*m_p) && *m_p != '"') {
            if (static_cast<std::size_t>(m_p - start) >= kMaxXTokenLength)
                return fail("token longer than " + std::to_string(kMaxXTokenLength) + " bytes");
            ++m_p;
        }
        t->text.assign(reinterpret_cast<const char*>(start), m_p - start);
        classifyWord(t);
        return true;
    }

    static void classifyWord(Token* t) {
        const std::string& s = t->text;
        std::size_t i = 0;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        const std::size_t digitsStart = i;
        std::uint64_t value = 0;
        bool overflow = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(s[i] - '0');
            if (value > 0xFFFFFFFFull) overflow = true, value = 0x100000000ull;
            ++i;
        }
        const bool hasDigits = i > digitsStart;
        if (hasDigits && i == s.size()) {
            t->kind = Kind::Integer;
            t->integer = overflow ? 0x100000000ull : value;
            t->negative = s[0] == '-';
            return;
        }
        bool isFloat = hasDigits || (i < s.size() && s[i] == '.');
        if (isFloat && i < s.size() && s[i] == '.') {
            ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
        if (isFloat && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
        }
        if (isFloat && i == s.size()) {
            t->kind = Kind::Float;
            return;
        }
        t->kind = s == "template" ? Kind::Template : Kind::Name;
        // GUIDs of text files arrive as < word > and are words here.
    }

    bool read(void* out, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        return true;
    }

    bool nextBinary(Token* t) {
        t->text.clear();
        t->integer = 0;
        t->negative = false;
        if (m_listLeft > 0) {
            --m_listLeft;
            t->kind = m_listIsFloat ? Kind::Float : Kind::Integer;
            if (!m_listIsFloat) {
                std::uint32_t v = 0;
                read(&v, 4);  // the list's length was checked against the file when it began
                t->integer = v;
            } else {
                m_p += m_floatSize;
            }
            return true;
        }
        if (m_p == m_end) {
            t->kind = Kind::End;
            return true;
        }
        std::uint16_t id = 0;
        if (!read(&id, 2)) return fail("truncated token");
        std::uint32_t count = 0;
        switch (id) {
        case 1:  // name
        case 2:  // string
            if (!read(&count, 4)) return fail("truncated token");
            if (count > kMaxXTokenLength)
                return fail("token of " + std::to_string(count) + " bytes, longer than " + std::to_string(kMaxXTokenLength));
            if (left() < count) return fail("token runs past the end of the file");
            t->text.assign(reinterpret_cast<const char*>(m_p), count);
            m_p += count;
            t->kind = id == 1 ? Kind::Name : Kind::String;
            return true;
        case 3:  // integer
            if (!read(&count, 4)) return fail("truncated integer");
            t->kind = Kind::Integer;
            t->integer = count;
            return true;
        case 5:  // GUID
            if (left() < 16) return fail("truncated GUID");
            m_p += 16;
            t->kind = Kind::Guid;
            return true;
        case 6:  // integer list
        case 7: {  // float list
            if (!read(&count, 4)) return fail("truncated list");
            const std::size_t element = id == 6 ? 4 : m_floatSize;
            if (count > left() / element)
                return fail("a list of " + std::to_string(count) + " numbers runs past the end of the file");
            m_listIsFloat = id == 7;
            m_listLeft = count;
            return nextBinary(t);
        }
        case 10: t->kind = Kind::OpenBrace; return true;
        case 11: t->kind = Kind::CloseBrace; return true;
        case 19:
        case 20: t->kind = Kind::Separator; return true;
        case 31: t->kind = Kind::Template; return true;
        default:
            if ((id >= 12 && id <= 18) || (id >= 40 && id <= 52)) {
                t->kind = Kind::Other;
                return true;
            }
            return fail("unknown binary token " + std::to_string(id));
        }
    }

    const unsigned char* m_p;
    const unsigned char* m_end;
    bool m_binary;
    std::size_t m_floatSize;
    std::uint32_t m_listLeft = 0;
    bool m_listIsFloat = false;
    std::string m_error;
};

// What a child of a Mesh needs to know about it.
struct MeshFacts {
    std::uint64_t vertexCount = 0;
    std::vector<std::uint32_t> faceSizes;
};

class Walker {
public:
    Walker(Tokenizer& tokens, std::string* reason) : m_tokens(tokens), m_reason(reason) {}

    bool file() {
        if (!advance()) return false;
        for (;;) {
            switch (m_cur.kind) {
            case Kind::End: return true;
            case Kind::Template:
                if (!skipBlock() || !advance()) return false;
                break;
            case Kind::Name:
                if (!object(0, nullptr) || !advance()) return false;
                break;
            case Kind::Separator:
                if (!advance()) return false;
                break;
            default: return fail("unexpected token at the top level");
            }
        }
    }

private:
    bool fail(const std::string& message) {
        if (m_reason->empty()) *m_reason = message;
        return false;
    }
    bool advance() { return m_tokens.next(&m_cur) || fail(m_tokens.error()); }
    // The next token that is not a separator.
    bool advanceData() {
        do {
            if (!advance()) return false;
        } while (m_cur.kind == Kind::Separator);
        return true;
    }

    bool readInteger(const char* what, std::uint64_t* value) {
        if (!advanceData()) return false;
        if (m_cur.kind != Kind::Integer) return fail(std::string("expected an integer for ") + what + endsEarly());
        if (m_cur.negative && m_cur.integer != 0) return fail(std::string("negative ") + what);
        if (m_cur.integer > 0xFFFFFFFFull) return fail(std::string(what) + " out of range");
        *value = m_cur.integer;
        return true;
    }
    bool readIndex(const char* what, std::uint64_t limit) {
        std::uint64_t v = 0;
        if (!readInteger(what, &v)) return false;
        if (v >= limit) return fail(std::string(what) + " " + std::to_string(v) + " past the end (" + std::to_string(limit) + " entries)");
        return true;
    }
    bool readFloats(std::uint64_t count, const char* what) {
        for (std::uint64_t i = 0; i < count; ++i) {
            if (!advanceData()) return false;
            if (m_cur.kind != Kind::Float && m_cur.kind != Kind::Integer)
                return fail("declared count of " + std::string(what) + " larger than the data that follows" + endsEarly());
        }
        return true;
    }
    const char* endsEarly() const { return m_cur.kind == Kind::End ? " (file ends early)" : ""; }

    // Skips a template definition by brace count; returns on its closing brace.
    bool skipBlock() {
        int depth = 0;
        for (;;) {
            if (!advance()) return false;
            if (m_cur.kind == Kind::OpenBrace) {
                if (++depth > kMaxXNesting) return fail("nesting deeper than " + std::to_string(kMaxXNesting));
            } else if (m_cur.kind == Kind::CloseBrace) {
                if (--depth == 0) return true;
            } else if (m_cur.kind == Kind::End) {
                return fail("file ends inside a block");
            } else if (depth == 0 && m_cur.kind != Kind::Name && m_cur.kind != Kind::Template) {
                return fail("expected { after template");
            }
        }
    }

    // m_cur is the template name of a data object; returns on its closing brace.
    bool object(int depth, MeshFacts* parent) {
        if (depth >= kMaxXNesting) return fail("nesting deeper than " + std::to_string(kMaxXNesting));
        const std::string type = m_cur.text;
        if (!advance()) return false;
        if (m_cur.kind == Kind::Name) {
            if (!advance()) return false;
        }
        if (m_cur.kind == Kind::Guid && !advance()) return false;
        if (m_cur.kind != Kind::OpenBrace) return fail("expected { after " + type);

        MeshFacts mesh;
        MeshFacts* context = parent;
        std::uint64_t materials = 0;
        bool materialList = false;
        if (type == "Mesh") {
            if (!meshData(&mesh)) return false;
            context = &mesh;
        } else if (type == "MeshNormals" || type == "MeshTextureCoords" || type == "MeshVertexColors" ||
                   type == "SkinWeights") {
            if (!parent) return fail(type + " outside a Mesh");
            if (!meshChild(type, *parent)) return false;
        } else if (type == "MeshMaterialList") {
            if (!parent) return fail(type + " outside a Mesh");
            if (!materialListData(*parent, &materials)) return false;
            materialList = true;
            context = nullptr;
        } else if (type == "FrameTransformMatrix") {
            if (!readFloats(16, "matrix elements")) return false;
        } else if (type == "AnimationKey") {
            if (!animationKey()) return false;
        }

        // The rest of the body: child objects, references and loose data.
        // Assimp takes only Material objects and references as a list's
        // materials, and faces whose material it lacks go astray.
        std::uint64_t materialsPresent = 0;
        for (;;) {
            if (!advance()) return false;
            switch (m_cur.kind) {
            case Kind::CloseBrace:
                if (materialList && materialsPresent != materials)
                    return fail(std::to_string(materials) + " materials declared, " +
                                std::to_string(materialsPresent) + " present");
                return true;
            case Kind::OpenBrace:
                ++materialsPresent;
                if (!reference()) return false;
                continue;
            case Kind::Name:
                if (m_cur.text == "Material") ++materialsPresent;
                if (!object(depth + 1, context)) return false;
                continue;
            case Kind::End: return fail("file ends inside " + type);
            case Kind::Template: return fail("template inside " + type);
            default: continue;
            }
        }
    }

    bool reference() {
        for (;;) {
            if (!advance()) return false;
            if (m_cur.kind == Kind::CloseBrace) return true;
            if (m_cur.kind != Kind::Name && m_cur.kind != Kind::Guid && m_cur.kind != Kind::Other)
                return fail("unexpected token in a reference");
        }
    }

    bool meshData(MeshFacts* mesh) {
        if (!readInteger("vertex count", &mesh->vertexCount)) return false;
        if (!readFloats(mesh->vertexCount * 3, "vertices")) return false;
        std::uint64_t faces = 0;
        if (!readInteger("face count", &faces)) return false;
        for (std::uint64_t f = 0; f < faces; ++f) {
            std::uint64_t corners = 0;
            if (!readInteger("face size", &corners)) return false;
            if (corners < 3) return fail("face " + std::to_string(f) + " has fewer than 3 corners");
            if (corners > kMaxXFaceCorners)
                return fail("face " + std::to_string(f) + " has more than " + std::to_string(kMaxXFaceCorners) + " corners");
            for (std::uint64_t c = 0; c < corners; ++c)
                if (!readIndex("vertex index", mesh->vertexCount)) return false;
            mesh->faceSizes.push_back(static_cast<std::uint32_t>(corners));
        }
        return true;
    }

    bool meshChild(const std::string& type, const MeshFacts& mesh) {
        std::uint64_t count = 0;
        if (type == "MeshNormals") {
            if (!readInteger("normal count", &count) || !readFloats(count * 3, "normals")) return false;
            std::uint64_t faces = 0;
            if (!readInteger("normal face count", &faces)) return false;
            if (faces != mesh.faceSizes.size()) return fail("normal face count differs from the mesh's face count");
            for (std::uint64_t f = 0; f < faces; ++f) {
                std::uint64_t corners = 0;
                if (!readInteger("normal face size", &corners)) return false;
                if (corners != mesh.faceSizes[f]) return fail("normal face size differs from the mesh's face");
                for (std::uint64_t c = 0; c < corners; ++c)
                    if (!readIndex("normal index", count)) return false;
            }
            return true;
        }
        if (type == "MeshTextureCoords") {
            if (!readInteger("texture coordinate count", &count)) return false;
            if (count != mesh.vertexCount) return fail("texture coordinate count differs from the vertex count");
            return readFloats(count * 2, "texture coordinates");
        }
        if (type == "MeshVertexColors") {
            if (!readInteger("vertex colour count", &count)) return false;
            for (std::uint64_t i = 0; i < count; ++i)
                if (!readIndex("vertex colour index", mesh.vertexCount) || !readFloats(4, "vertex colours")) return false;
            return true;
        }
        // SkinWeights: bone name, weight count, vertex indices, weights, offset matrix.
        if (!advanceData()) return false;
        if (m_cur.kind != Kind::String) return fail("expected the bone name of SkinWeights");
        if (!readInteger("weight count", &count)) return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (!readIndex("weight vertex index", mesh.vertexCount)) return false;
        return readFloats(count + 16, "weights");
    }

    bool materialListData(const MeshFacts& mesh, std::uint64_t* materials) {
        std::uint64_t count = 0;
        if (!readInteger("material count", materials) || !readInteger("material index count", &count)) return false;
        if (count != mesh.faceSizes.size() && count != 1) return fail("material index count differs from the face count");
        for (std::uint64_t i = 0; i < count; ++i)
            if (!readIndex("material index", *materials)) return false;
        return true;
    }

    bool animationKey() {
        std::uint64_t type = 0, keys = 0;
        if (!readInteger("key type", &type) || !readInteger("key count", &keys)) return false;
        const std::uint64_t expected = type == 0 ? 4 : (type == 1 || type == 2) ? 3 : (type == 3 || type == 4) ? 16 : 0;
        if (expected == 0) return fail("unknown animation key type " + std::to_string(type));
        for (std::uint64_t k = 0; k < keys; ++k) {
            std::uint64_t time = 0, values = 0;
            if (!readInteger("key time", &time) || !readInteger("key value count", &values)) return false;
            if (values != expected) return fail("animation key with " + std::to_string(values) + " values");
            if (!readFloats(values, "key values")) return false;
        }
        return true;
    }

    Tokenizer& m_tokens;
    std::string* m_reason;
    Token m_cur;
};

}  // namespace

bool scanXFile(const unsigned char* data, std::size_t size, std::string* reason) {
    reason->clear();
    if (size < 16 || std::memcmp(data, "xof ", 4) != 0) {
        *reason = "not a .x file (no \"xof \" header)";
        return false;
    }
    const std::string version(reinterpret_cast<const char*>(data + 4), 4);
    const std::string format(reinterpret_cast<const char*>(data + 8), 4);
    const std::string floatBits(reinterpret_cast<const char*>(data + 12), 4);
    if (format == "tzip" || format == "bzip") {
        *reason = "compressed .x files are not supported";
        return false;
    }
    if (format != "txt " && format != "bin ") {
        *reason = "unknown .x format \"" + format + "\"";
        return false;
    }
    if (version != "0302" && version != "0303" && version != "0301") {
        *reason = "unknown .x version " + version;
        return false;
    }
    if (floatBits != "0032" && floatBits != "0064") {
        *reason = "unknown float size " + floatBits;
        return false;
    }
    Tokenizer tokens(data + 16, size - 16, format == "bin ", floatBits == "0064" ? 8 : 4);
    Walker walker(tokens, reason);
    return walker.file();
}

}  // namespace lensora::d3dx9

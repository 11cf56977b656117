// The .x pre-scan: a tokenizer for the text and binary encodings and a walker
// that checks the templates Assimp reads (Mesh and its children, materials,
// frames, skin weights, animation keys).
#include "platform/d3dx9/xfile_scan.h"

#include <locale.h>

#include <algorithm>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include <zlib.h>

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
    // A whole number ("+0" too) written right before ",<digit>": Assimp reads
    // the comma as a decimal point where it expects a float.
    bool decimalComma = false;
    // Why a number cannot stand in a mesh ("is not finite"); empty when it can.
    std::string problem;
    // Where the token's bytes lie in the file (text only).
    const unsigned char* begin = nullptr;
    const unsigned char* end = nullptr;
    bool respelt = false;  // a string whose bytes were made one word
};

// The bytes the importer gets: the file's own, until a token it would read
// otherwise than the format means has to be respelt; then a copy (or the
// inflated file itself) edited in place, every edit keeping the length.
class Respelling {
public:
    Respelling(const unsigned char* data, std::size_t size, std::vector<unsigned char>* owned)
        : m_data(data), m_size(size), m_owned(owned) {}
    unsigned char* at(const unsigned char* p) {
        if (m_owned->empty()) m_owned->assign(m_data, m_data + m_size);
        return m_owned->data() + (p - m_data);
    }
    void blank(const unsigned char* from, const unsigned char* to) { std::memset(at(from), ' ', to - from); }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::vector<unsigned char>* m_owned;
};

class Tokenizer {
public:
    Tokenizer(const unsigned char* data, std::size_t size, bool binary, std::size_t floatSize, Respelling& respelling)
        : m_p(data), m_end(data + size), m_binary(binary), m_floatSize(floatSize), m_respelling(respelling) {}

    // False with m_error set when the bytes are not a valid token.
    bool next(Token* t) { return m_binary ? nextBinary(t) : nextText(t); }
    const std::string& error() const { return m_error; }
    Respelling& respelling() { return m_respelling; }

    // Assimp reads a binary number on demand: from the list still open, or
    // else from the token that follows, which opens a list or is a single
    // integer. It never checks the list's kind, so a number of the other kind
    // (or an empty list, whose count it decrements past zero) would shift every
    // read after it; such bytes come back as Kind::Other, named in its text
    // when they are numbers.
    bool nextBinaryNumber(bool integer, Token* t) {
        t->text.clear();
        t->integer = 0;
        t->negative = false;
        t->problem.clear();
        t->kind = Kind::Other;
        if (m_listLeft == 0) {
            if (m_p == m_end) {
                t->kind = Kind::End;
                return true;
            }
            std::uint16_t id = 0;
            if (!read(&id, 2)) return fail("truncated token");
            if (id == 3) {
                if (!integer) {
                    t->text = "a single integer";
                    return true;
                }
                std::uint32_t v = 0;
                if (!read(&v, 4)) return fail("truncated integer");
                t->kind = Kind::Integer;
                t->integer = v;
                return true;
            }
            if (id != 6 && id != 7) return true;
            if (!openList(id)) return false;
            if (m_listLeft == 0) {
                t->text = "an empty list";
                return true;
            }
        }
        if (m_listIsFloat == integer) {
            t->text = m_listIsFloat ? "a float list" : "an integer list";
            return true;
        }
        return nextBinary(t);
    }

private:
    bool fail(std::string message) {
        m_error = std::move(message);
        return false;
    }
    std::size_t left() const { return static_cast<std::size_t>(m_end - m_p); }

    // Assimp's only delimiters: "a]//{" is one word to it, not a comment.
    static bool isPunct(unsigned char c) { return c == '{' || c == '}' || c == ',' || c == ';'; }
    static bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

    // Skips blanks and comments; false at the end of the file, with t made
    // the end token.
    bool startText(Token* t) {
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
        t->decimalComma = false;
        t->problem.clear();
        t->kind = Kind::End;
        t->begin = t->end = nullptr;
        t->respelt = false;
        return m_p != m_end;
    }

    // A string as the format spells it: quoted, a backslash taking the byte
    // after it as it is, spaces, braces and comment marks inside. Assimp
    // reads a quoted string only where it expects one and elsewhere splits
    // it into words at blanks and braces; so here the bytes inside become
    // one word ("a b}" -> "a_b_"), and where Assimp reads the string the
    // walker spells it Assimp's way instead.
    bool textString(Token* t) {
        const unsigned char* start = m_p++;
        bool escaped = false;
        while (m_p < m_end && (escaped || *m_p != '"')) {
            escaped = !escaped && *m_p == '\\';
            if (*m_p == '"') t->problem = "holds a quote";
            if (static_cast<std::size_t>(m_p - start) > kMaxXTokenLength)
                return fail("string longer than " + std::to_string(kMaxXTokenLength) + " bytes");
            t->text += static_cast<char>(*m_p++);
        }
        if (m_p == m_end) return fail("unterminated string");
        ++m_p;
        // Assimp would read on into what follows ("a"#{ is one word to it,
        // where the format has a comment).
        if (m_p < m_end && !isBlank(*m_p) && !isPunct(*m_p)) return fail("a string run into the text after it");
        t->kind = Kind::String;
        t->begin = start;
        t->end = m_p;
        for (const unsigned char* c = start + 1; c + 1 < m_p; ++c)
            if (isBlank(*c) || isPunct(*c) || *c == '"' || *c == '\\' || *c == '#' || *c == '/' || *c < ' ') {
                *m_respelling.at(c) = '_';
                t->respelt = true;
            }
        return true;
    }

    // A GUID, <hex-and-dashes>: Assimp takes it for a name, which it never
    // expects beside an object's name or in a reference, so it is blanked.
    bool textGuid(Token* t) {
        const unsigned char* start = m_p++;
        while (m_p < m_end && *m_p != '>' && (std::isxdigit(*m_p) || *m_p == '-')) ++m_p;
        if (m_p == m_end || *m_p != '>' || m_p - start != 37) return fail("malformed GUID");
        ++m_p;
        t->kind = Kind::Guid;
        t->text.assign(reinterpret_cast<const char*>(start), m_p - start);
        m_respelling.blank(start, m_p);
        return true;
    }

    bool nextText(Token* t) {
        if (!startText(t)) return true;
        const unsigned char c = *m_p;
        // Assimp's blanks are isspace()'s: another control byte reaches its
        // number parser, whose exception leaks the mesh it was building.
        if (c < ' ') return fail("control character in a text file");
        t->begin = m_p;
        if (isPunct(c)) {
            ++m_p;
            t->end = m_p;
            t->kind = c == '{' ? Kind::OpenBrace : c == '}' ? Kind::CloseBrace : Kind::Separator;
            t->text = static_cast<char>(c);
            return true;
        }
        if (c == '"') return textString(t);
        if (c == '<') return textGuid(t);
        const unsigned char* start = m_p;
        while (m_p < m_end && (*m_p > ' ') && !isPunct(*m_p)) {
            if (static_cast<std::size_t>(m_p - start) >= kMaxXTokenLength)
                return fail("token longer than " + std::to_string(kMaxXTokenLength) + " bytes");
            ++m_p;
        }
        t->text.assign(reinterpret_cast<const char*>(start), m_p - start);
        t->end = m_p;
        classifyWord(t);
        const bool whole =
            t->kind == Kind::Integer || (t->kind == Kind::Float && t->text.find_first_of(".eE") == std::string::npos);
        t->decimalComma = whole && left() >= 2 && m_p[0] == ',' && m_p[1] >= '0' && m_p[1] <= '9';
        return true;
    }

    // Assimp reads a number's whole part and exponent into 64 bits and throws
    // beyond.
    static constexpr std::size_t kMaxWholeDigits = 18;

    static bool isNotFinite(std::string_view word) {
        for (const std::string_view name : {"nan", "inf", "infinity"})
            if (word.size() == name.size() &&
                std::equal(word.begin(), word.end(), name.begin(), [](char a, char b) { return (a | 0x20) == b; }))
                return true;
        return false;
    }

    static void classifyWord(Token* t) {
        const std::string& s = t->text;
        std::size_t i = 0;
        if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
        // Assimp reads these as numbers; no mesh can use them.
        if (isNotFinite(std::string_view(s).substr(i))) {
            t->kind = Kind::Float;
            t->problem = "is not finite";
            return;
        }
        const std::size_t digitsStart = i;
        std::uint64_t value = 0;
        bool overflow = false;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(s[i] - '0');
            if (value > 0xFFFFFFFFull) overflow = true, value = 0x100000000ull;
            ++i;
        }
        const bool hasDigits = i > digitsStart;
        const bool longWhole = i - digitsStart > kMaxWholeDigits;
        // Assimp reads an integer with a minus sign only; "+4" stops it.
        if (hasDigits && i == s.size() && s[0] != '+') {
            t->kind = Kind::Integer;
            t->integer = overflow ? 0x100000000ull : value;
            t->negative = s[0] == '-';
            if (longWhole) t->problem = "has more than " + std::to_string(kMaxWholeDigits) + " digits";
            return;
        }
        bool isFloat = hasDigits || (i < s.size() && s[i] == '.');
        if (isFloat && i < s.size() && s[i] == '.') {
            ++i;
            const std::size_t fractionStart = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            // A lone point is no number to Assimp either.
            if (!hasDigits && i == fractionStart) isFloat = false;
        }
        bool longExponent = false;
        if (isFloat && i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
            ++i;
            if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
            const std::size_t exponentStart = i;
            while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
            // An exponent needs digits, and Assimp reads them into 64 bits too.
            if (i == exponentStart) isFloat = false;
            longExponent = i - exponentStart > kMaxWholeDigits;
        }
        if (isFloat && i == s.size()) {
            t->kind = Kind::Float;
            if (longWhole)
                t->problem = "has more than " + std::to_string(kMaxWholeDigits) + " digits before its point";
            else if (longExponent)
                t->problem = "has an exponent of more than " + std::to_string(kMaxWholeDigits) + " digits";
            else if (!fitsAFloat(readDouble(s)))
                t->problem = "is beyond the range of a float";
            return;
        }
        t->kind = s == "template" ? Kind::Template : Kind::Name;
        // GUIDs of text files are words here.
    }

    // The text as the C library reads it, whatever the program's locale.
    static double readDouble(const std::string& text) {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
        return strtod_l(text.c_str(), nullptr, c);
    }

    // Assimp keeps its numbers as floats: a larger one becomes infinite.
    static bool fitsAFloat(double value) {
        return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
    }

    bool read(void* out, std::size_t n) {
        if (left() < n) return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        return true;
    }

    // id is 6 (integers) or 7 (floats); the count is checked against the file.
    bool openList(std::uint16_t id) {
        std::uint32_t count = 0;
        if (!read(&count, 4)) return fail("truncated list");
        const std::size_t element = id == 6 ? 4 : m_floatSize;
        if (count > left() / element)
            return fail("a list of " + std::to_string(count) + " numbers runs past the end of the file");
        m_listIsFloat = id == 7;
        m_listLeft = count;
        return true;
    }

    bool nextBinary(Token* t) {
        t->text.clear();
        t->integer = 0;
        t->negative = false;
        t->problem.clear();
        if (m_listLeft > 0) {
            --m_listLeft;
            t->kind = m_listIsFloat ? Kind::Float : Kind::Integer;
            // The list's length was checked against the file when it began.
            if (!m_listIsFloat) {
                std::uint32_t v = 0;
                read(&v, 4);
                t->integer = v;
                return true;
            }
            double value = 0;
            if (m_floatSize == 4) {
                float f = 0;
                read(&f, 4);
                value = f;
            } else {
                read(&value, 8);
            }
            if (!fitsAFloat(value)) {
                t->text = std::to_string(value);
                t->problem = std::isfinite(value) ? "is beyond the range of a float" : "is not finite";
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
                // An empty one is the end of the file to Assimp.
                if (count == 0) return fail(id == 1 ? "empty name" : "empty string");
                if (count > kMaxXTokenLength)
                    return fail("token of " + std::to_string(count) + " bytes, longer than " +
                                std::to_string(kMaxXTokenLength));
                if (left() < count) return fail("token runs past the end of the file");
                t->text.assign(reinterpret_cast<const char*>(m_p), count);
                m_p += count;
                t->kind = id == 1 ? Kind::Name : Kind::String;
                if (id == 2) {
                    // A string's terminator (, or ;) belongs to it.
                    std::uint16_t terminator = 0;
                    if (!read(&terminator, 2) || (terminator != 19 && terminator != 20))
                        return fail("string without its terminator");
                }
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
            case 7:  // float list
                if (!openList(id)) return false;
                // An empty list is still a token to Assimp.
                if (m_listLeft == 0) {
                    t->kind = Kind::Other;
                    return true;
                }
                return nextBinary(t);
            case 10:
                t->kind = Kind::OpenBrace;
                return true;
            case 11:
                t->kind = Kind::CloseBrace;
                return true;
            case 19:
            case 20:
                t->kind = Kind::Separator;
                t->text = id == 19 ? "," : ";";
                return true;
            case 31:
                t->kind = Kind::Template;
                return true;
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
    Respelling& m_respelling;
    std::uint32_t m_listLeft = 0;
    bool m_listIsFloat = false;
    std::string m_error;
};

// What a child of a Mesh needs to know about it.
struct MeshFacts {
    std::uint64_t vertexCount = 0;
    std::vector<std::uint32_t> faceSizes;
    int textureSets = 0;
    int colourSets = 0;
    bool materialList = false;
};

// Assimp keeps at most this many texture-coordinate and colour sets a mesh.
constexpr int kMaxSets = 8;

// Walks the objects the way Assimp's reader does. Where Assimp parses a
// template itself, its grammar is followed exactly (in text: every number
// followed by one , or ;, the optional separators where Assimp skips one,
// closing braces where it expects them), since a file it rejects halfway
// leaks what it had built; everything else is skipped by brace count.
class Walker {
public:
    Walker(Tokenizer& tokens, bool binary, std::string* reason) : m_tokens(tokens), m_text(!binary), m_reason(reason) {}

    // Totals over the meshes read so far.
    std::uint64_t vertices() const { return m_vertices; }
    std::uint64_t triangles() const { return m_triangles; }
    std::uint64_t materials() const { return m_materials; }

    bool file() {
        for (;;) {
            if (!advance()) return false;
            switch (m_cur.kind) {
                case Kind::End:
                    // Assimp drops (and leaks) the meshes outside frames when
                    // there are meshes in frames.
                    if (m_topMeshes > 0 && m_frameMeshes > 0) return fail("meshes both inside and outside frames");
                    return m_topMeshes + m_frameMeshes > 0 || fail("the file holds no mesh that Assimp reads");
                case Kind::Template:
                    if (!skipTemplate()) return false;
                    break;
                case Kind::Name:
                    if (!object(0, "", nullptr, true)) return false;
                    break;
                default:
                    return fail("unexpected token at the top level");
            }
        }
    }

private:
    bool fail(const std::string& message) {
        if (m_reason->empty()) *m_reason = message;
        return false;
    }
    bool advance() {
        if (m_hasNext) {
            m_cur = std::move(m_next);
            m_hasNext = false;
            return true;
        }
        return m_tokens.next(&m_cur) || fail(m_tokens.error());
    }
    bool peek() {
        if (!m_hasNext) {
            if (!m_tokens.next(&m_next)) return fail(m_tokens.error());
            m_hasNext = true;
        }
        return true;
    }
    // Only skipped objects look ahead, and they read no numbers or strings.
    bool binaryNumber(bool integer) {
        assert(!m_hasNext);
        return m_tokens.nextBinaryNumber(integer, &m_cur) || fail(m_tokens.error());
    }
    // A string member and, in text, the , or ; after it. Assimp reads such a
    // string only when ";" follows its closing quote at once and takes every
    // byte up to that quote, so it is respelt so: "text"; and blanks.
    bool readString(const std::string& what) {
        assert(!m_hasNext);
        if (!advance()) return false;
        if (m_cur.kind != Kind::String) return fail("expected " + what + endsEarly());
        if (!m_text) return true;
        if (!m_cur.problem.empty()) return fail(what + " " + m_cur.problem + ", which the importer cannot read");
        const Token string = m_cur;
        if (!advance()) return false;
        if (m_cur.kind != Kind::Separator) return fail("expected , or ; after " + what + endsEarly());
        if (!string.respelt && string.end == m_cur.begin && m_cur.text == ";") return true;
        unsigned char* out = m_tokens.respelling().at(string.begin);
        const std::string spelt = "\"" + string.text + "\";";
        std::memcpy(out, spelt.data(), spelt.size());
        std::memset(out + spelt.size(), ' ', (m_cur.end - string.begin) - spelt.size());
        return true;
    }
    bool tooDeep() { return fail("nesting deeper than " + std::to_string(kMaxXNesting)); }
    const char* endsEarly() const { return m_cur.kind == Kind::End ? " (file ends early)" : ""; }

    // One number; in text, the separator that must follow it.
    bool number(bool integer, const char* what) {
        if (m_text ? !advance() : !binaryNumber(integer)) return false;
        if (!m_text && m_cur.kind == Kind::Other && !m_cur.text.empty())
            return fail(std::string(what) + " given as " + m_cur.text);
        if (m_cur.kind != Kind::Integer && (integer || m_cur.kind != Kind::Float))
            return fail(std::string("expected ") + (integer ? "an integer" : "a number") + " for " + what +
                        endsEarly());
        if (!m_cur.problem.empty()) {
            const std::string shown = m_cur.text.size() > 24 ? m_cur.text.substr(0, 24) + "..." : m_cur.text;
            return fail("number " + (m_text ? "'" + shown + "'" : shown) + " in " + what + " " + m_cur.problem);
        }
        if (!integer && m_cur.decimalComma)
            return fail(std::string("whole number before a comma and a digit in ") + what);
        if (integer && m_cur.negative && m_cur.integer != 0) return fail(std::string("negative ") + what);
        if (integer && m_cur.integer > 0xFFFFFFFFull) return fail(std::string(what) + " out of range");
        if (!m_text) return true;
        const std::uint64_t value = m_cur.integer;
        if (!advance()) return false;
        if (m_cur.kind != Kind::Separator) return fail(std::string("expected , or ; after ") + what + endsEarly());
        m_cur.integer = value;
        return true;
    }
    bool integer(const char* what, std::uint64_t* value) {
        if (!number(true, what)) return false;
        *value = m_cur.integer;
        return true;
    }
    bool index(const char* what, std::uint64_t limit) {
        std::uint64_t v = 0;
        if (!integer(what, &v)) return false;
        if (v >= limit)
            return fail(std::string(what) + " " + std::to_string(v) + " past the end (" + std::to_string(limit) +
                        " entries)");
        return true;
    }
    bool floats(std::uint64_t count, const char* what) {
        for (std::uint64_t i = 0; i < count; ++i)
            if (!number(false, what)) {
                if (m_reason->rfind("expected a number", 0) == 0)
                    *m_reason =
                        "declared count of " + std::string(what) + " larger than the data that follows" + endsEarly();
                return false;
            }
        return true;
    }
    // Where Assimp skips one separator if there is one.
    bool optionalSeparator() {
        if (!m_text) return true;
        if (!peek()) return false;
        if (m_next.kind == Kind::Separator) return advance();
        return true;
    }
    bool semicolon(const char* after) {
        if (!m_text) return true;
        if (!advance()) return false;
        return (m_cur.kind == Kind::Separator && m_cur.text == ";") || fail(std::string("expected ; after ") + after);
    }
    bool closingBrace(const std::string& type) {
        if (!advance()) return false;
        return m_cur.kind == Kind::CloseBrace || fail("expected } to close " + type + endsEarly());
    }

    // A template definition: its name, {, then anything up to the first }
    // (Assimp reads no nesting there); returns on the closing brace.
    bool skipTemplate() {
        if (!advance()) return false;
        if (m_cur.kind != Kind::Name) return fail("expected the name of a template");
        if (!advance()) return false;
        if (m_cur.kind != Kind::OpenBrace) return fail("expected { after template " + m_cur.text);
        for (;;) {
            if (!advance()) return false;
            if (m_cur.kind == Kind::CloseBrace) return true;
            if (m_cur.kind == Kind::OpenBrace) return fail("{ inside a template");
            if (m_cur.kind == Kind::End) return fail("file ends inside a template");
        }
    }

    // { name }, { name GUID }: a reference to an object defined elsewhere.
    // Assimp finds the object by its name only.
    bool reference() {
        if (!advance()) return false;
        if (m_cur.kind == Kind::Guid) return fail("a reference by GUID alone, which the importer cannot follow");
        if (m_cur.kind != Kind::Name) return fail("expected a name in a reference");
        if (!peek()) return false;
        // A GUID is blanked for Assimp in text; in binary it would read it as the name.
        if (m_text && m_next.kind == Kind::Guid && !advance()) return false;
        return closingBrace("a reference");
    }

    // m_cur is the template name of a data object inside an object of type
    // container ("" at the top level); returns on its closing brace.
    // reached: Assimp reads this object (not inside one it skips).
    bool object(int depth, const std::string& container, MeshFacts* parent, bool reached) {
        if (depth >= kMaxXNesting) return tooDeep();
        const std::string type = m_cur.text;
        if (!advance()) return false;
        if (m_cur.kind == Kind::Name && !advance()) return false;
        if (m_cur.kind == Kind::Guid && !advance()) return false;
        if (m_cur.kind != Kind::OpenBrace) return fail("expected { after " + type);
        if (!reached) return skipped(depth, type);

        // Assimp reads meshes and frames at the top level and in frames only.
        const bool inFrame = container == "Frame";
        if ((type == "Mesh" || type == "Frame") && !inFrame && !container.empty()) return skipped(depth, type);
        if (type == "Mesh") {
            MeshFacts mesh;
            if (!meshData(&mesh)) return false;
            ++(inFrame ? m_frameMeshes : m_topMeshes);
            return children(depth, type, &mesh, false);
        }
        if (type == "Frame") return children(depth, type, nullptr, false);
        if (type == "FrameTransformMatrix")
            return floats(16, "matrix elements") && semicolon("the matrix") && closingBrace(type);
        // Assimp reads materials at the top level and in material lists, and
        // their file names; elsewhere it skips them, strings and all.
        if (type == "Material" && (container.empty() || container == "MeshMaterialList")) {
            // Diffuse RGBA, power, specular RGB, emissive RGB.
            if (!floats(4, "colour") || !optionalSeparator() || !floats(1, "power") || !floats(3, "colour") ||
                !optionalSeparator() || !floats(3, "colour") || !optionalSeparator())
                return false;
            return children(depth, type, nullptr, false);
        }
        if ((type == "TextureFilename" || type == "TextureFileName" || type == "NormalmapFilename" ||
             type == "NormalmapFileName") &&
            container == "Material") {
            return readString("the file name of " + type) && closingBrace(type);
        }
        if (type == "MeshNormals" || type == "MeshTextureCoords" || type == "MeshVertexColors" ||
            type == "MeshMaterialList" || type == "SkinWeights" || type == "XSkinMeshHeader") {
            if (!parent) return fail(type + " outside a Mesh");
            if (type == "MeshMaterialList") {
                // A second list leads Assimp past the end of the first.
                if (parent->materialList) return fail("a mesh with two material lists");
                parent->materialList = true;
                return materialList(depth, *parent);
            }
            return meshChild(type, *parent) && closingBrace(type);
        }
        if (type == "AnimationKey") {
            if (!animationKey()) return false;
            return closingBrace(type);
        }
        if (type == "AnimationSet" || type == "Animation") return children(depth, type, nullptr, true);
        if (type == "AnimTicksPerSecond") {
            std::uint64_t ticks = 0;
            return integer("ticks per second", &ticks) && closingBrace(type);
        }
        return skipped(depth, type);
    }

    // The child objects after an object's data. Assimp's loops take child
    // objects and the closing brace; animations also take references.
    bool children(int depth, const std::string& type, MeshFacts* mesh, bool references) {
        for (;;) {
            if (!advance()) return false;
            switch (m_cur.kind) {
                case Kind::CloseBrace:
                    return true;
                case Kind::Name:
                    if (!object(depth + 1, type, mesh, true)) return false;
                    continue;
                case Kind::OpenBrace:
                    if (references) {
                        if (!reference()) return false;
                        continue;
                    }
                    return fail("a reference or { in " + type + ", which the importer cannot follow");
                case Kind::End:
                    return fail("file ends inside " + type);
                default:
                    return fail("unexpected data in " + type);
            }
        }
    }

    // An object Assimp skips by brace count. Its insides only need to be
    // tokens; objects in it are walked for nesting, not read.
    bool skipped(int depth, const std::string& type) {
        if (depth >= kMaxXNesting) return tooDeep();
        for (;;) {
            if (!advance()) return false;
            switch (m_cur.kind) {
                case Kind::CloseBrace:
                    return true;
                case Kind::Name:
                    if (!peek()) return false;
                    if (m_next.kind == Kind::OpenBrace || m_next.kind == Kind::Name) {
                        if (!object(depth + 1, type, nullptr, false)) return false;
                    }
                    continue;
                case Kind::OpenBrace:
                    if (!skipped(depth + 1, type)) return false;
                    continue;
                case Kind::End:
                    return fail("file ends inside " + type);
                case Kind::Template:
                    return fail("template inside " + type);
                default:
                    continue;
            }
        }
    }

    bool meshData(MeshFacts* mesh) {
        if (!integer("vertex count", &mesh->vertexCount)) return false;
        for (std::uint64_t v = 0; v < mesh->vertexCount; ++v)
            if (!floats(3, "vertices") || !optionalSeparator()) return false;
        std::uint64_t faces = 0;
        if (!integer("face count", &faces)) return false;
        if (faces == 0) return fail("a mesh without faces");
        for (std::uint64_t f = 0; f < faces; ++f) {
            std::uint64_t corners = 0;
            if (!integer("face size", &corners)) {
                if (m_reason->rfind("expected an integer", 0) == 0)
                    *m_reason = "declared count of faces larger than the data that follows" + std::string(endsEarly());
                return false;
            }
            if (corners < 3) return fail("face " + std::to_string(f) + " has fewer than 3 corners");
            if (corners > kMaxXFaceCorners)
                return fail("face " + std::to_string(f) + " has more than " + std::to_string(kMaxXFaceCorners) +
                            " corners");
            for (std::uint64_t c = 0; c < corners; ++c)
                if (!index("vertex index", mesh->vertexCount)) return false;
            if (!optionalSeparator()) return false;
            mesh->faceSizes.push_back(static_cast<std::uint32_t>(corners));
            m_triangles += corners - 2;
        }
        m_vertices += mesh->vertexCount;
        return true;
    }

    bool meshChild(const std::string& type, MeshFacts& mesh) {
        std::uint64_t count = 0;
        if (type == "MeshNormals") {
            if (!integer("normal count", &count)) return false;
            for (std::uint64_t n = 0; n < count; ++n)
                if (!floats(3, "normals") || !optionalSeparator()) return false;
            std::uint64_t faces = 0;
            if (!integer("normal face count", &faces)) return false;
            if (faces != mesh.faceSizes.size()) return fail("normal face count differs from the mesh's face count");
            for (std::uint64_t f = 0; f < faces; ++f) {
                std::uint64_t corners = 0;
                if (!integer("normal face size", &corners)) return false;
                if (corners != mesh.faceSizes[f]) return fail("normal face size differs from the mesh's face");
                for (std::uint64_t c = 0; c < corners; ++c)
                    if (!index("normal index", count)) return false;
                if (!optionalSeparator()) return false;
            }
            return true;
        }
        if (type == "MeshTextureCoords") {
            if (++mesh.textureSets > kMaxSets) return fail("more than 8 texture coordinate sets");
            if (!integer("texture coordinate count", &count)) return false;
            if (count != mesh.vertexCount) return fail("texture coordinate count differs from the vertex count");
            for (std::uint64_t t = 0; t < count; ++t)
                if (!floats(2, "texture coordinates") || !optionalSeparator()) return false;
            return true;
        }
        if (type == "MeshVertexColors") {
            if (++mesh.colourSets > kMaxSets) return fail("more than 8 vertex colour sets");
            if (!integer("vertex colour count", &count)) return false;
            if (count != mesh.vertexCount) return fail("vertex colour count differs from the vertex count");
            for (std::uint64_t i = 0; i < count; ++i)
                if (!index("vertex colour index", mesh.vertexCount) || !floats(4, "vertex colours") ||
                    !optionalSeparator() || !optionalSeparator())
                    return false;
            return true;
        }
        if (type == "XSkinMeshHeader") {
            std::uint64_t ignored = 0;
            return integer("skin header", &ignored) && integer("skin header", &ignored) &&
                   integer("skin header", &ignored);
        }
        // SkinWeights: bone name, weight count, vertex indices, weights, offset matrix.
        if (!readString("the bone name of SkinWeights")) return false;
        if (!integer("weight count", &count)) return false;
        for (std::uint64_t i = 0; i < count; ++i)
            if (!index("weight vertex index", mesh.vertexCount)) return false;
        return floats(count + 16, "weights") && semicolon("the offset matrix");
    }

    bool materialList(int depth, const MeshFacts& mesh) {
        std::uint64_t materials = 0, count = 0;
        if (!integer("material count", &materials) || !integer("material index count", &count)) return false;
        m_materials = std::max(m_materials, materials);
        if (count != mesh.faceSizes.size() && count != 1)
            return fail("material index count differs from the face count");
        for (std::uint64_t i = 0; i < count; ++i)
            if (!index("material index", materials)) return false;
        // Assimp takes only Material objects and references as the list's
        // materials, and faces whose material it lacks go astray.
        std::uint64_t present = 0;
        for (;;) {
            if (!advance()) return false;
            switch (m_cur.kind) {
                case Kind::CloseBrace:
                    if (present != materials)
                        return fail(std::to_string(materials) + " materials declared, " + std::to_string(present) +
                                    " present");
                    return true;
                case Kind::OpenBrace:
                    ++present;
                    if (!reference()) return false;
                    continue;
                case Kind::Name:
                    if (m_cur.text != "Material") return fail("unexpected " + m_cur.text + " in a material list");
                    ++present;
                    if (!object(depth + 1, "MeshMaterialList", nullptr, true)) return false;
                    continue;
                case Kind::Separator:
                    // The list's last separator, either kind; a comma would be
                    // an unknown object to Assimp, the material after it skipped.
                    if (m_cur.text == ",") m_tokens.respelling().blank(m_cur.begin, m_cur.end);
                    continue;
                case Kind::End:
                    return fail("file ends inside MeshMaterialList");
                default:
                    return fail("unexpected data in MeshMaterialList");
            }
        }
    }

    bool animationKey() {
        std::uint64_t type = 0, keys = 0;
        if (!integer("key type", &type) || !integer("key count", &keys)) return false;
        const std::uint64_t expected = type == 0 ? 4 : (type == 1 || type == 2) ? 3 : (type == 3 || type == 4) ? 16 : 0;
        if (expected == 0) return fail("unknown animation key type " + std::to_string(type));
        for (std::uint64_t k = 0; k < keys; ++k) {
            std::uint64_t time = 0, values = 0;
            if (!integer("key time", &time) || !integer("key value count", &values)) return false;
            if (values != expected) return fail("animation key with " + std::to_string(values) + " values");
            if (!floats(values, "key values")) return false;
            if (expected == 3 && !optionalSeparator()) return false;
            if (m_text && (!advance() || m_cur.kind != Kind::Separator)) return fail("expected , or ; after a key");
            if (!optionalSeparator()) return false;
        }
        return true;
    }

    Tokenizer& m_tokens;
    bool m_text;
    std::string* m_reason;
    Token m_cur;
    Token m_next;
    bool m_hasNext = false;
    int m_topMeshes = 0;
    int m_frameMeshes = 0;
    std::uint64_t m_vertices = 0;
    std::uint64_t m_triangles = 0;
    std::uint64_t m_materials = 0;
};

// MSZIP, as compressed .x files hold it: after the header, the inflated
// size (4 bytes), then blocks of: inflated size (2), stored size (2, with
// the "CK" signature), "CK", raw deflate data that may look back at the
// 32 KiB inflated before it. Each block is inflated into what is left of the
// declared size, so no block can make more than the file says it holds.
bool inflateXFile(const unsigned char* data, std::size_t size, std::vector<unsigned char>* out, std::string* reason) {
    const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(data[at] | data[at + 1] << 8); };
    if (size < 20) return *reason = "compressed .x file without its inflated size", false;
    const std::uint32_t declared = u16(16) | u16(18) << 16;
    // The declared size may count the 16-byte header or not.
    if (declared > kMaxXInflatedBytes)
        return *reason = "compressed .x file declares " + std::to_string(declared) + " bytes inflated, more than " +
                         std::to_string(kMaxXInflatedBytes),
               false;
    // The plain file's header; a text one on a line of its own, since the
    // importer reads text from the line after the header's and the
    // inflated text starts at once.
    const bool text = std::memcmp(data + 8, "tzip", 4) == 0;
    out->assign(data, data + 16);
    std::memcpy(out->data() + 8, text ? "txt " : "bin ", 4);
    if (text) out->push_back('\n');
    const std::size_t base = out->size();
    const std::size_t limit = base + std::size_t{declared};
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    std::size_t at = 20, made = base;
    for (unsigned block = 0; at < size; ++block) {
        const std::string name = "compressed .x block " + std::to_string(block);
        if (size - at < 6) return *reason = name + " truncated", false;
        const std::uint32_t inflated = u16(at), stored = u16(at + 2);
        if (stored < 2 || stored > size - at - 4) return *reason = name + " runs past the end of the file", false;
        if (data[at + 4] != 'C' || data[at + 5] != 'K') return *reason = name + " has no MSZIP signature", false;
        if (inflated > limit - made)
            return *reason = name + " of " + std::to_string(inflated) + " bytes goes past the " +
                             std::to_string(declared) + " bytes the header declares",
                   false;
        out->resize(made + inflated);
        inflateReset(&z);
        if (made > base) {
            const std::size_t window = std::min<std::size_t>(made - base, 32768);
            inflateSetDictionary(&z, out->data() + made - window, static_cast<uInt>(window));
        }
        z.next_in = const_cast<unsigned char*>(data + at + 6);
        z.avail_in = stored - 2;
        z.next_out = out->data() + made;
        z.avail_out = inflated;
        const int result = inflate(&z, Z_FINISH);
        if (result == Z_DATA_ERROR)
            return *reason = name + " is not deflate data: " + (z.msg ? z.msg : "corrupt"), false;
        if (result == Z_MEM_ERROR) throw std::bad_alloc();
        if (result != Z_STREAM_END)
            return *reason =
                       name + (z.avail_out == 0 ? " inflates past its declared " + std::to_string(inflated) + " bytes"
                                                : " ends before its data does"),
                   false;
        if (z.avail_out != 0)
            return *reason = name + " inflates to " + std::to_string(inflated - z.avail_out) + " bytes, " +
                             std::to_string(inflated) + " declared",
                   false;
        made += inflated;
        at += 4 + std::size_t{stored};
    }
    if (made - base != declared && made - base + 16 != declared)
        return *reason = "compressed .x file inflates to " + std::to_string(made - base) + " bytes, " +
                         std::to_string(declared) + " declared",
               false;
    return true;
}

}  // namespace

bool prepareXFile(const unsigned char* data, std::size_t size, XFileBytes* file, std::string* reason) {
    reason->clear();
    file->owned.clear();
    if (size < 16 || std::memcmp(data, "xof ", 4) != 0) {
        *reason = "not a .x file (no \"xof \" header)";
        return false;
    }
    const std::string version(reinterpret_cast<const char*>(data + 4), 4);
    std::string format(reinterpret_cast<const char*>(data + 8), 4);
    const std::string floatBits(reinterpret_cast<const char*>(data + 12), 4);
    if (format != "txt " && format != "bin " && format != "tzip" && format != "bzip") {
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
    if (format == "tzip" || format == "bzip") {
        if (!inflateXFile(data, size, &file->owned, reason)) return false;
        data = file->owned.data();
        size = file->owned.size();
        format = format == "tzip" ? "txt " : "bin ";
    }
    // Assimp reads a text file from the line after the header's.
    std::size_t start = 16;
    if (format == "txt ") {
        while (start < size && data[start] != '\n' && data[start] != '\r') ++start;
        start = std::min(start + 1, size);
    }
    Respelling respelling(data, size, &file->owned);
    Tokenizer tokens(data + start, size - start, format == "bin ", floatBits == "0064" ? 8 : 4, respelling);
    Walker walker(tokens, format == "bin ", reason);
    if (!walker.file()) return false;
    file->vertices = walker.vertices();
    file->triangles = walker.triangles();
    file->materials = walker.materials();
    file->data = file->owned.empty() ? data : file->owned.data();
    file->size = file->owned.empty() ? size : file->owned.size();
    return true;
}

bool scanXFile(const unsigned char* data, std::size_t size, std::string* reason) {
    XFileBytes ignored;
    return prepareXFile(data, size, &ignored, reason);
}

}  // namespace lensora::d3dx9

// Effect source parser. A hand-written lexer and recursive-descent parser
// without recursion beyond a fixed depth, so hostile input cannot exhaust the
// stack; every read is bounds-checked against the source view.
#include "platform/d3dx9/effect_parser.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "platform/d3d9/state_table.h"

namespace lensora::d3dx9 {
namespace {

// [SECTION] Value tables

struct NamedValue {
    // equalsNoCase does the matching, so the case used here is free: "lessequal" in a source finds
    // LessEqual.
    const char* name;
    DWORD value;
};

constexpr NamedValue kBoolValues[] = {{"true", TRUE}, {"false", FALSE}};
constexpr NamedValue kCmpValues[] = {{"Never", D3DCMP_NEVER},
                                     {"Less", D3DCMP_LESS},
                                     {"Equal", D3DCMP_EQUAL},
                                     {"LessEqual", D3DCMP_LESSEQUAL},
                                     {"Greater", D3DCMP_GREATER},
                                     {"NotEqual", D3DCMP_NOTEQUAL},
                                     {"GreaterEqual", D3DCMP_GREATEREQUAL},
                                     {"Always", D3DCMP_ALWAYS}};
constexpr NamedValue kCullValues[] = {{"None", D3DCULL_NONE}, {"CW", D3DCULL_CW}, {"CCW", D3DCULL_CCW}};
constexpr NamedValue kFillValues[] = {
    {"Point", D3DFILL_POINT}, {"Wireframe", D3DFILL_WIREFRAME}, {"Solid", D3DFILL_SOLID}};
constexpr NamedValue kBlendValues[] = {{"Zero", D3DBLEND_ZERO},           {"One", D3DBLEND_ONE},
                                       {"SrcColor", D3DBLEND_SRCCOLOR},   {"InvSrcColor", D3DBLEND_INVSRCCOLOR},
                                       {"SrcAlpha", D3DBLEND_SRCALPHA},   {"InvSrcAlpha", D3DBLEND_INVSRCALPHA},
                                       {"DestAlpha", D3DBLEND_DESTALPHA}, {"InvDestAlpha", D3DBLEND_INVDESTALPHA},
                                       {"DestColor", D3DBLEND_DESTCOLOR}, {"InvDestColor", D3DBLEND_INVDESTCOLOR}};
constexpr NamedValue kBlendOpValues[] = {{"Add", D3DBLENDOP_ADD},
                                         {"Subtract", D3DBLENDOP_SUBTRACT},
                                         {"RevSubtract", D3DBLENDOP_REVSUBTRACT},
                                         {"Min", D3DBLENDOP_MIN},
                                         {"Max", D3DBLENDOP_MAX}};
// These are bit flags, which is why parseStateValue lets this kind be joined with '|': Red | Alpha
// gives 1 | 8 = 9. Values of the other kinds are taken singly.
constexpr NamedValue kColorWriteValues[] = {{"Red", D3DCOLORWRITEENABLE_RED},
                                            {"Green", D3DCOLORWRITEENABLE_GREEN},
                                            {"Blue", D3DCOLORWRITEENABLE_BLUE},
                                            {"Alpha", D3DCOLORWRITEENABLE_ALPHA}};
constexpr NamedValue kFilterValues[] = {
    {"None", D3DTEXF_NONE}, {"Point", D3DTEXF_POINT}, {"Linear", D3DTEXF_LINEAR}, {"Anisotropic", D3DTEXF_ANISOTROPIC}};
constexpr NamedValue kAddressValues[] = {{"Wrap", D3DTADDRESS_WRAP},
                                         {"Mirror", D3DTADDRESS_MIRROR},
                                         {"Clamp", D3DTADDRESS_CLAMP},
                                         {"Border", D3DTADDRESS_BORDER}};

// A null values pointer marks a state type that has no names; parseStateValue then accepts a
// number and nothing else.
struct ValueTable {
    const NamedValue* values;
    size_t count;
};

// The count is deduced from the array, so a row added to a table needs no second edit. The pointer
// kept in the result stays valid because the tables have static storage.
template <size_t N>
constexpr ValueTable table(const NamedValue (&values)[N]) {
    return {values, N};
}

// The value names of a state's type; numbers are taken for every state.
ValueTable valuesOf(d3d9::ValueType type) {
    using d3d9::ValueType;
    switch (type) {
        case ValueType::Bool:
            return table(kBoolValues);
        case ValueType::CmpFunc:
            return table(kCmpValues);
        case ValueType::Cull:
            return table(kCullValues);
        case ValueType::Fill:
            return table(kFillValues);
        case ValueType::Blend:
            return table(kBlendValues);
        case ValueType::BlendOp:
            return table(kBlendOpValues);
        case ValueType::ColorWrite:
            return table(kColorWriteValues);
        case ValueType::Filter:
        case ValueType::MipFilter:
            return table(kFilterValues);
        case ValueType::Address:
            return table(kAddressValues);
        default:
            break;
    }
    return {nullptr, 0};
}

struct TypeInfo {
    const char* name;
    ParamType type;
};

// findType compares the whole token in exact case, so float4 cannot match the start of float4x4,
// and "Float" is not a type. State names and their values, by contrast, ignore case.
constexpr TypeInfo kTypes[] = {
    {"float", ParamType::Float},   {"float2", ParamType::Float2},     {"float3", ParamType::Float3},
    {"float4", ParamType::Float4}, {"float4x4", ParamType::Float4x4}, {"int", ParamType::Int},
    {"bool", ParamType::Bool},     {"texture", ParamType::Texture},
};

// Folds ASCII letters only and does not depend on the locale. b must be null-terminated; a need
// not be, as it is usually a view into the source.
bool equalsNoCase(std::string_view a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// The row of the state an effect file names, or nullptr: states without an
// effect name are the device's alone.
const d3d9::StateRow* findByEffectName(std::span<const d3d9::StateRow> rows, std::string_view name) {
    for (const d3d9::StateRow& row : rows) {
        if (row.effectName && equalsNoCase(name, row.effectName)) return &row;
    }
    return nullptr;
}

// Plain range tests rather than <cctype>, so a byte above 0x7f, negative where char is signed, is
// simply not a letter and ends up as an unexpected byte in the lexer.
bool isIdentStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isIdentChar(char c) { return isIdentStart(c) || isDigit(c); }

// [SECTION] Lexer

enum class Tok { End, Ident, Number, String, Punct };

// text points into the source instead of copying it, so a token is usable only while the source
// lives. Whatever goes into the EffectDesc is copied to a std::string first.
struct Token {
    Tok kind = Tok::End;
    std::string_view text;
    int line = 1;
};

// Hands out one token at a time and keeps just a position and a line number. m_pos stands right
// after the last token, with the space behind it still unread; readBlock relies on that to start
// exactly after the brace.
class Lexer {
public:
    explicit Lexer(std::string_view source) : m_src(source) {}

    // False means pError is filled and the token must not be used. The end of the source is not an
    // error: it gives Tok::End, and asking again gives Tok::End again.
    bool next(Token* pTok, ParseError* pError) {
        if (!skipSpace(pError)) return false;
        // Taken after the space is skipped, so it is the line of the token itself. No token spans
        // two lines, since a string stops at a newline, so one number is enough.
        pTok->line = m_line;
        if (m_pos >= m_src.size()) {
            pTok->kind = Tok::End;
            pTok->text = {};
            return true;
        }
        const size_t start = m_pos;
        const char c = m_src[m_pos];
        if (isIdentStart(c)) {
            while (m_pos < m_src.size() && isIdentChar(m_src[m_pos])) ++m_pos;
            pTok->kind = Tok::Ident;
        } else if (isDigit(c) || (c == '.' && m_pos + 1 < m_src.size() && isDigit(m_src[m_pos + 1]))) {
            // A leading '.' counts as a number only with a digit behind it, as in .5. Signs are
            // separate punctuation, which the value parsers handle.
            lexNumber();
            pTok->kind = Tok::Number;
        } else if (c == '"') {
            // There are no escapes: the next quote ends the string. Stopping at a newline keeps a
            // forgotten quote from swallowing the rest of the source and puts the error on the
            // line where the string began.
            ++m_pos;
            while (m_pos < m_src.size() && m_src[m_pos] != '"' && m_src[m_pos] != '\n') ++m_pos;
            if (m_pos >= m_src.size() || m_src[m_pos] != '"') return fail(pError, "unterminated string");
            ++m_pos;
            pTok->kind = Tok::String;
        } else if (std::strchr("{}()<>;=,:|-+[]", c) && c != '\0') {
            // strchr also finds the terminating zero of its list, so without the test against '\0'
            // a zero byte in the source would pass as punctuation.
            ++m_pos;
            pTok->kind = Tok::Punct;
        } else {
            char message[64];
            // Bytes outside printable ASCII are shown in hex. The cast to unsigned char keeps a
            // negative char from being sign-extended: 0xe9 prints as 0xe9, not 0xffffffe9.
            if (c >= 0x20 && c < 0x7f)
                std::snprintf(message, sizeof message, "unexpected character '%c'", c);
            else
                std::snprintf(message, sizeof message, "unexpected byte 0x%02x",
                              unsigned(static_cast<unsigned char>(c)));
            return fail(pError, message);
        }
        // For a string the text includes both quotes.
        pTok->text = m_src.substr(start, m_pos - start);
        return true;
    }

    // Reads a GLSL block whose opening brace was the last token: everything up
    // to the balancing brace, which is consumed.
    bool readBlock(std::string_view* pText, int* pLine, ParseError* pError) {
        // The brace was just read and nothing after it, so this is the brace's own line.
        // BuildStageSource depends on that for its #line directive.
        const int openLine = m_line;
        const size_t start = m_pos;
        // The opening brace is already counted. For "{ if (a) { } }" the depth runs 1, 2, 1, 0,
        // and the block ends at the last brace.
        int depth = 1;
        while (m_pos < m_src.size()) {
            const char c = m_src[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '/') {
                while (m_pos < m_src.size() && m_src[m_pos] != '\n') ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '*') {
                if (!skipBlockComment(pError)) return false;
            } else if (c == '{') {
                ++depth;
                ++m_pos;
            } else if (c == '}') {
                if (--depth == 0) {
                    *pText = m_src.substr(start, m_pos - start);
                    *pLine = openLine;
                    // The closing brace is consumed but left out of the text, so the caller's next
                    // advance reads what follows the block.
                    ++m_pos;
                    return true;
                }
                ++m_pos;
            } else {
                ++m_pos;
            }
        }
        // By now m_line is the last line of the source; going back makes the message point at the
        // brace that was left open.
        m_line = openLine;
        return fail(pError, "code block is not closed");
    }

    int line() const { return m_line; }

private:
    bool fail(ParseError* pError, const char* message) {
        pError->line = m_line;
        pError->message = message;
        return false;
    }

    bool skipBlockComment(ParseError* pError) {
        const int startLine = m_line;
        m_pos += 2;
        // Newlines are counted here as well, or the lines of all later tokens would be too low
        // after a comment of several lines.
        while (m_pos + 1 < m_src.size() && !(m_src[m_pos] == '*' && m_src[m_pos + 1] == '/')) {
            if (m_src[m_pos] == '\n') ++m_line;
            ++m_pos;
        }
        if (m_pos + 1 >= m_src.size()) {
            m_line = startLine;
            return fail(pError, "comment is not closed");
        }
        m_pos += 2;
        return true;
    }

    bool skipSpace(ParseError* pError) {
        while (m_pos < m_src.size()) {
            const char c = m_src[m_pos];
            // This is where lines are counted outside comments. A // comment stops before its
            // newline so that it is counted here too, and '\r' is plain space, so a CRLF pair
            // makes one line.
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '/') {
                while (m_pos < m_src.size() && m_src[m_pos] != '\n') ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_src.size() && m_src[m_pos + 1] == '*') {
                if (!skipBlockComment(pError)) return false;
            } else {
                break;
            }
        }
        return true;
    }

    // Decimal integers and floats (1, 1.5, .5, 1e-3, 2.0f) and 0x hex; the
    // value is checked by whoever reads the token.
    void lexNumber() {
        const auto more = [&] { return m_pos < m_src.size(); };
        // Takes letters beyond F as well, so "0x1G" becomes one token that parseDword refuses as a
        // whole, instead of 0x1 followed by a stray name.
        if (m_src[m_pos] == '0' && m_pos + 1 < m_src.size() && (m_src[m_pos + 1] == 'x' || m_src[m_pos + 1] == 'X')) {
            m_pos += 2;
            while (more() && isIdentChar(m_src[m_pos])) ++m_pos;
            return;
        }
        while (more() && isDigit(m_src[m_pos])) ++m_pos;
        if (more() && m_src[m_pos] == '.') {
            ++m_pos;
            while (more() && isDigit(m_src[m_pos])) ++m_pos;
        }
        if (more() && (m_src[m_pos] == 'e' || m_src[m_pos] == 'E')) {
            // Looks ahead without moving, because an 'e' is an exponent only if a digit follows,
            // with or without a sign. In "1e-3" the whole text is taken; in "1e-x" the token is
            // "1e", which the value parsers refuse.
            size_t p = m_pos + 1;
            if (p < m_src.size() && (m_src[p] == '+' || m_src[p] == '-')) ++p;
            if (p < m_src.size() && isDigit(m_src[p])) {
                m_pos = p;
                while (more() && isDigit(m_src[m_pos])) ++m_pos;
            }
        }
        // A trailing suffix or stray letters stay part of the token and make it invalid.
        while (more() && isIdentChar(m_src[m_pos])) ++m_pos;
    }

    std::string_view m_src;
    size_t m_pos = 0;
    int m_line = 1;
};

// [SECTION] Parser

struct BlockRef {
    // A block named by a pass may be declared further down, so the name is kept until resolve
    // turns it into an index. The line is that of the name, for a message given so late.
    std::string name;
    int line = 0;
    bool given = false;  // false: absent or NULL
};

// pass is complete except for its two block indices, which resolve fills in from vertex and pixel.
struct RawPass {
    PassDecl pass;
    BlockRef vertex;
    BlockRef pixel;
};

// sampler.textureParam stays -1 until resolve looks up the texture name, since the texture may be
// declared after the sampler.
struct RawSampler {
    SamplerDecl sampler;
    std::string texture;
    int textureLine = 0;
};

// Works with one token of lookahead: m_tok is the next token not yet used, and each parse method
// starts on its first token and leaves m_tok on the one after its last. False means m_error is
// filled and parsing stops there, so nothing tries to recover. The object is good for one run.
class Parser {
public:
    Parser(std::string_view source, ParseError* pError) : m_lex(source), m_error(pError) {}

    bool run(EffectDesc* pDesc) {
        m_desc = pDesc;
        if (!advance()) return false;
        // Each branch either consumes at least one token or fails, so the loop ends. Stray
        // semicolons between declarations are allowed.
        while (m_tok.kind != Tok::End) {
            if (isPunct(";")) {
                if (!advance()) return false;
            } else if (isIdent("glsl")) {
                if (!parseBlock()) return false;
            } else if (isIdent("technique")) {
                if (!parseTechnique()) return false;
            } else if (isIdent("sampler") || isIdent("sampler2D")) {
                if (!parseSampler()) return false;
            } else if (const TypeInfo* type = findType()) {
                if (!parseParam(type->type)) return false;
            } else {
                return unexpected("a declaration");
            }
        }
        // Has to wait for the end of the source, when every name that a sampler or a pass can
        // refer to is known.
        return resolve();
    }

private:
    // [SECTION] Token helpers

    bool advance() { return m_lex.next(&m_tok, m_error); }
    bool isPunct(const char* p) const { return m_tok.kind == Tok::Punct && m_tok.text == p; }
    bool isIdent(const char* word) const { return m_tok.kind == Tok::Ident && m_tok.text == word; }

    bool failAt(int line, std::string message) {
        m_error->line = line;
        m_error->message = std::move(message);
        return false;
    }

    // overLimit lets the caller tell a source that exceeds a fixed limit from one that is
    // malformed.
    bool failOverLimit(int line, std::string message) {
        m_error->overLimit = true;
        return failAt(line, std::move(message));
    }

    std::string describe() const {
        if (m_tok.kind == Tok::End) return "end of file";
        return "'" + std::string(m_tok.text) + "'";
    }

    bool unexpected(const char* expected) {
        return failAt(m_tok.line, std::string("expected ") + expected + ", found " + describe());
    }

    // Reads the token after p as well, so it can also fail on a lexer error behind a correct p.
    bool expectPunct(const char* p) {
        if (!isPunct(p)) return unexpected((std::string("'") + p + "'").c_str());
        return advance();
    }

    // pLine is for checks made after this call: m_tok has moved on by then and may be on a later
    // line.
    bool expectName(const char* what, std::string* pName, int* pLine = nullptr) {
        if (m_tok.kind != Tok::Ident) return unexpected(what);
        pName->assign(m_tok.text);
        if (pLine) *pLine = m_tok.line;
        return advance();
    }

    const TypeInfo* findType() const {
        if (m_tok.kind != Tok::Ident) return nullptr;
        for (const TypeInfo& t : kTypes)
            if (m_tok.text == t.name) return &t;
        return nullptr;
    }

    // Annotations (`< string UIName = "x"; >`) carry nothing the runtime uses.
    bool skipAnnotations() {
        if (!isPunct("<")) return true;
        const int line = m_tok.line;
        if (!advance()) return false;
        // Skips to the first '>' token. One inside a quoted string belongs to the string token and
        // does not end the annotation. The end of the source has to be tested, as the lexer would
        // return it forever.
        while (!isPunct(">")) {
            if (m_tok.kind == Tok::End) return failAt(line, "annotation is not closed");
            if (!advance()) return false;
        }
        return advance();
    }

    bool parseFloat(float* pValue) {
        bool negative = false;
        // The sign is a token of its own, so "- 1.5" with a space is accepted as well.
        if (isPunct("-") || isPunct("+")) {
            negative = isPunct("-");
            if (!advance()) return false;
        }
        if (m_tok.kind != Tok::Number) return unexpected("a number");
        std::string_view text = m_tok.text;
        // from_chars knows no suffix, so a single f is cut off: "2.0f" is read as "2.0". Text with
        // an x is left alone, because there a final f is a hex digit.
        if (!text.empty() && (text.back() == 'f' || text.back() == 'F') && text.find_first_of("xX") == text.npos)
            text.remove_suffix(1);
        float value = 0;
        // from_chars ignores the locale, so '.' is the decimal point everywhere. The text must be
        // used up to its end, which refuses "1.5abc" and hex, where reading stops at the x; a
        // value too large for a float, such as 1e50, sets ec.
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (ec != std::errc() || end != text.data() + text.size())
            return failAt(m_tok.line, "invalid number " + describe());
        *pValue = negative ? -value : value;
        return advance();
    }

    // Unsigned 32-bit value: decimal or 0x hex.
    bool parseDword(DWORD* pValue) {
        if (m_tok.kind != Tok::Number) return unexpected("a number");
        std::string_view text = m_tok.text;
        int base = 10;
        // The length test leaves a bare "0x" in base 10, where reading stops at the x and the
        // number is refused.
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
            text.remove_prefix(2);
            base = 16;
        }
        // Wider than the result, so that 4294967296 is seen to be too large rather than wrapping
        // to 0. Values beyond 64 bits set ec. A fraction such as "1.5" stops at the '.' and is
        // refused.
        unsigned long long value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
        if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFull)
            return failAt(m_tok.line, "invalid number " + describe() + " (expected an unsigned 32-bit value)");
        *pValue = static_cast<DWORD>(value);
        return advance();
    }

    bool parseInt(int* pValue) {
        bool negative = false;
        // No plus sign is taken here, unlike in parseFloat.
        if (isPunct("-")) {
            negative = true;
            if (!advance()) return false;
        }
        DWORD magnitude = 0;
        if (!parseDword(&magnitude)) return false;
        // The negative range reaches one further: -2147483648 is accepted, 2147483648 is not, nor
        // is 0xFFFFFFFF. The negation below is done in long long because 2147483648 does not fit
        // an int.
        if (magnitude > (negative ? 0x80000000u : 0x7FFFFFFFu)) return failAt(m_tok.line, "integer out of range");
        *pValue = static_cast<int>(negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude));
        return true;
    }

    // Stores exactly 0 or 1: a number other than 0, such as 2, becomes 1.
    bool parseBoolValue(int* pValue) {
        if (m_tok.kind == Tok::Ident) {
            if (equalsNoCase(m_tok.text, "true"))
                *pValue = 1;
            else if (equalsNoCase(m_tok.text, "false"))
                *pValue = 0;
            else
                return unexpected("true or false");
            return advance();
        }
        DWORD v = 0;
        if (!parseDword(&v)) return false;
        *pValue = v ? 1 : 0;
        return true;
    }

    // A named value of the kind, a number, or for colour masks names joined by '|'.
    bool parseStateValue(d3d9::ValueType type, DWORD* pValue) {
        // A number is taken as it stands, without checking that it is among the kind's values, and
        // cannot be joined with '|': in "1|8" the caller finds '|' where it expects ';'.
        if (m_tok.kind == Tok::Number) return parseDword(pValue);
        const ValueTable values = valuesOf(type);
        DWORD result = 0;
        for (;;) {
            if (m_tok.kind != Tok::Ident || !values.values) return unexpected("a state value");
            const NamedValue* found = nullptr;
            for (size_t i = 0; i < values.count; ++i)
                if (equalsNoCase(m_tok.text, values.values[i].name)) found = &values.values[i];
            if (!found) return failAt(m_tok.line, "unknown value " + describe());
            // Kinds other than ColorWrite leave the loop after one name, so for them this OR with
            // 0 is an assignment.
            result |= found->value;
            if (!advance()) return false;
            if (type != d3d9::ValueType::ColorWrite || !isPunct("|")) break;
            if (!advance()) return false;
        }
        *pValue = result;
        return true;
    }

    // param: the parameter's index, or kSamplerName for a sampler.
    bool addUniformName(const std::string& name, int line, int param) {
        // Tested before the insertion, so the map holds at most kMaxUniforms names, parameters and
        // samplers counted together.
        if (m_uniformNames.size() == kMaxUniforms)
            return failOverLimit(line, "'" + name + "' is parameter or sampler " + std::to_string(kMaxUniforms + 1) +
                                           ", beyond the limit of " + std::to_string(kMaxUniforms));
        // try_emplace leaves an existing entry as it is and reports false. The namespace is shared
        // because BuildStageSource declares parameters and samplers side by side as uniforms of
        // one shader.
        if (!m_uniformNames.try_emplace(name, param).second) return failAt(line, "'" + name + "' is already declared");
        return true;
    }

    // [SECTION] Declarations

    bool parseParam(ParamType type) {
        // parseInitialiser needs the type's spelling to recognise `float3(...)`, and the token is
        // gone after the next advance.
        const std::string typeName(m_tok.text);
        if (!advance()) return false;
        ParamDecl param{};
        param.type = type;
        if (!expectName("a parameter name", &param.name, &param.line)) return false;
        // The index is recorded before the parameter is appended. It stays right because nothing
        // else is appended in between, and a failure on the way ends the whole parse.
        if (!addUniformName(param.name, param.line, static_cast<int>(m_desc->params.size()))) return false;
        // A semantic is checked for its form and then dropped.
        if (isPunct(":")) {
            if (!advance()) return false;
            std::string semantic;
            if (!expectName("a semantic", &semantic)) return false;
        }
        if (!skipAnnotations()) return false;
        if (isPunct("=")) {
            if (!advance()) return false;
            if (!parseInitialiser(typeName, &param)) return false;
        }
        if (!expectPunct(";")) return false;
        m_desc->params.push_back(std::move(param));
        return true;
    }

    bool parseInitialiser(const std::string& typeName, ParamDecl* pParam) {
        // Used for the vector and matrix types below, where it is 2, 3, 4 or 16; the scalar types
        // return from the switch.
        const int count = ParamFloatCount(pParam->type);
        switch (pParam->type) {
            case ParamType::Texture:
                return failAt(m_tok.line, "a texture parameter takes no initialiser");
            case ParamType::Int:
                return parseInt(&pParam->intValue);
            case ParamType::Bool:
                return parseBoolValue(&pParam->intValue);
            case ParamType::Float:
                return parseFloat(&pParam->values[0]);
            default:
                break;
        }
        // Vectors and matrices: `{a, b, ...}` or `floatN(a, b, ...)`.
        const char* close = "}";
        // The constructor form must repeat the declared type: `float3 v = float3(1, 2, 3);` is
        // accepted, `float3 v = float4(...)` is not.
        if (m_tok.kind == Tok::Ident && m_tok.text == typeName) {
            if (!advance() || !expectPunct("(")) return false;
            close = ")";
        } else if (!expectPunct("{")) {
            return false;
        }
        int n = 0;
        const int line = m_tok.line;
        while (!isPunct(close)) {
            // A comma is required between values and must be followed by one, so a trailing comma
            // is an error.
            if (n > 0 && !expectPunct(",")) return false;
            // Must come before the store below, which would otherwise write past the declared
            // size. For a float2, "{1, 2, 3}" fails here when the third value is reached.
            if (n == count) return failAt(line, "'" + pParam->name + "' takes " + std::to_string(count) + " values");
            if (!parseFloat(&pParam->values[n++])) return false;
        }
        // Too few values are refused too; nothing is padded with zeros, so "{1, 2}" for a float3
        // reports 2 found.
        if (n != count)
            return failAt(
                line, "'" + pParam->name + "' takes " + std::to_string(count) + " values, found " + std::to_string(n));
        return advance();
    }

    bool parseSampler() {
        if (!advance()) return false;
        RawSampler raw;
        raw.sampler.textureParam = -1;
        if (!expectName("a sampler name", &raw.sampler.name, &raw.sampler.line)) return false;
        // kSamplerName in place of an index lets resolve notice a sampler named where a texture
        // parameter belongs.
        if (!addUniformName(raw.sampler.name, raw.sampler.line, kSamplerName)) return false;
        if (!skipAnnotations() || !expectPunct("=")) return false;
        if (!isIdent("sampler_state")) return unexpected("'sampler_state'");
        if (!advance() || !expectPunct("{")) return false;
        while (!isPunct("}")) {
            std::string state;
            int line = 0;
            if (!expectName("a sampler state", &state, &line) || !expectPunct("=")) return false;
            if (equalsNoCase(state, "Texture")) {
                // The name may stand as <name>, (name) or bare. The opening mark decides which
                // closing one is required. If Texture is assigned twice, the later name counts.
                const bool angle = isPunct("<"), paren = isPunct("(");
                if ((angle || paren) && !advance()) return false;
                raw.textureLine = m_tok.line;
                if (!expectName("a texture parameter name", &raw.texture)) return false;
                if (angle && !expectPunct(">")) return false;
                if (paren && !expectPunct(")")) return false;
            } else {
                // `Texture` was handled before this lookup because its value is a name to resolve,
                // not a DWORD.
                const d3d9::StateRow* row = findByEffectName(d3d9::SamplerStateRows(), state);
                if (!row) return failAt(line, "unknown sampler state '" + state + "'");
                DWORD value = 0;
                if (!parseStateValue(row->type, &value)) return false;
                setState(&raw.sampler.states, static_cast<D3DSAMPLERSTATETYPE>(row->state), value);
            }
            if (!expectPunct(";")) return false;
        }
        if (!advance()) return false;
        if (raw.texture.empty()) return failAt(raw.sampler.line, "sampler '" + raw.sampler.name + "' names no texture");
        if (!expectPunct(";")) return false;
        m_samplers.push_back(std::move(raw));
        return true;
    }

    // Keeps one entry per state, with the last value. "ZEnable = true; ZEnable = false;" leaves a
    // single entry, false, at the place of the first.
    template <typename State>
    static void setState(std::vector<std::pair<State, DWORD>>* pStates, State state, DWORD value) {
        for (auto& s : *pStates)
            if (s.first == state) {
                s.second = value;
                return;
            }
        pStates->emplace_back(state, value);
    }

    bool parseBlock() {
        if (!advance()) return false;
        CodeBlock block;
        int nameLine = 0;
        if (!expectName("a code block name", &block.name, &nameLine)) return false;
        // The index is the place the block will take in m_desc->blocks; as with parameters, it
        // holds because a failure before the push_back ends the parse.
        if (!m_blockNames.try_emplace(block.name, static_cast<int>(m_desc->blocks.size())).second)
            return failAt(nameLine, "code block '" + block.name + "' is already declared");
        // The current token is the brace and the lexer stands right after it.
        if (!isPunct("{")) return unexpected("'{'");
        // expectPunct would be wrong for the brace: it would read the first GLSL token as well,
        // fail on characters the lexer does not know, such as '#', and move the start of the
        // block.
        std::string_view text;
        if (!m_lex.readBlock(&text, &block.line, m_error)) return false;
        // Found here, a missing main is reported at the block's own line before anything goes to
        // the driver.
        if (!hasMain(text)) return failAt(block.line, "code block '" + block.name + "' has no 'void main()'");
        block.text.assign(text);
        m_desc->blocks.push_back(std::move(block));
        return advance();
    }

    static bool hasMain(std::string_view text) {
        // A text search, not a GLSL parse. "void" must not be the tail of a longer name, needs
        // space after it, and "main" must be followed by '('. So "void main (" passes, while
        // "avoid main(" and "void mainImage(" do not; after a miss the search goes on one
        // character further.
        for (size_t at = text.find("void"); at != text.npos; at = text.find("void", at + 1)) {
            if (at > 0 && isIdentChar(text[at - 1])) continue;
            size_t p = at + 4;
            const auto skipWs = [&] {
                while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r'))
                    ++p;
            };
            const size_t afterVoid = p;
            skipWs();
            if (p == afterVoid || text.compare(p, 4, "main") != 0) continue;
            p += 4;
            skipWs();
            if (p < text.size() && text[p] == '(') return true;
        }
        return false;
    }

    bool parseTechnique() {
        if (!advance()) return false;
        TechniqueDecl tech;
        if (!expectName("a technique name", &tech.name, &tech.line)) return false;
        // Techniques have their own names: one may be called the same as a parameter or a code
        // block.
        for (const TechniqueDecl& t : m_desc->techniques)
            if (t.name == tech.name) return failAt(tech.line, "technique '" + tech.name + "' is already declared");
        if (!skipAnnotations() || !expectPunct("{")) return false;
        std::vector<RawPass> passes;
        while (!isPunct("}")) {
            if (!isIdent("pass")) return unexpected("'pass'");
            // There are two limits, one per technique and one over the whole effect through
            // m_passCount. Both are tested at the keyword, before the extra pass is read.
            if (passes.size() == kMaxPassesPerTechnique)
                return failOverLimit(m_tok.line, "technique '" + tech.name + "' has more than " +
                                                     std::to_string(kMaxPassesPerTechnique) + " passes");
            if (m_passCount == kMaxPasses)
                return failOverLimit(m_tok.line, "the effect has more than " + std::to_string(kMaxPasses) + " passes");
            ++m_passCount;
            RawPass raw;
            raw.pass.line = m_tok.line;
            if (!advance()) return false;
            // The name is optional; without one the token is already '<' or '{'.
            if (m_tok.kind == Tok::Ident && !expectName("a pass name", &raw.pass.name)) return false;
            if (!skipAnnotations() || !expectPunct("{")) return false;
            // Ends at the end of the source too, because parseAssignment finds no state name there
            // and fails.
            while (!isPunct("}")) {
                if (!parseAssignment(&raw)) return false;
            }
            if (!advance()) return false;
            passes.push_back(std::move(raw));
        }
        if (!advance()) return false;
        if (passes.empty()) return failAt(tech.line, "technique '" + tech.name + "' has no pass");
        // Both vectors grow together, and only once the technique is complete; resolve pairs them
        // by index.
        m_passes.push_back(std::move(passes));
        m_desc->techniques.push_back(std::move(tech));
        return true;
    }

    bool parseAssignment(RawPass* pRaw) {
        std::string state;
        int line = 0;
        if (!expectName("a pass state", &state, &line) || !expectPunct("=")) return false;
        const bool vertex = equalsNoCase(state, "VertexShader");
        if (vertex || equalsNoCase(state, "PixelShader")) {
            BlockRef& ref = vertex ? pRaw->vertex : pRaw->pixel;
            // Tested before the name is read, since "compile" would otherwise pass as the name of
            // a block.
            if (isIdent("compile"))
                return failAt(m_tok.line, "'compile' shader targets are not supported: name a glsl block");
            ref.line = m_tok.line;
            if (!expectName("a glsl block name or NULL", &ref.name)) return false;
            // For VertexShader, NULL means the same as leaving the line out: given stays false and
            // the pass gets no vertex block. A later assignment replaces an earlier one.
            ref.given = !equalsNoCase(ref.name, "NULL");
            if (!vertex && !ref.given) return failAt(ref.line, "PixelShader cannot be NULL");
            return expectPunct(";");
        }
        const d3d9::StateRow* row = findByEffectName(d3d9::RenderStateRows(), state);
        if (!row) return failAt(line, "unknown render state '" + state + "'");
        DWORD value = 0;
        if (!parseStateValue(row->type, &value)) return false;
        setState(&pRaw->pass.renderStates, static_cast<D3DRENDERSTATETYPE>(row->state), value);
        return expectPunct(";");
    }

    // [SECTION] Name resolution (items may be declared in any order)

    int findBlock(const BlockRef& ref) {
        // Returns -1 after setting the error, so the caller has only to return false.
        const auto it = m_blockNames.find(ref.name);
        if (it != m_blockNames.end()) return it->second;
        failAt(ref.line, "unknown code block '" + ref.name + "'");
        return -1;
    }

    bool resolve() {
        for (RawSampler& raw : m_samplers) {
            const auto it = m_uniformNames.find(raw.texture);
            // A missing name and the name of a sampler both leave textureParam at -1 and give the
            // same message. A parameter of another type gets past this test and is refused by the
            // type check below.
            if (it != m_uniformNames.end() && it->second != kSamplerName) raw.sampler.textureParam = it->second;
            if (raw.sampler.textureParam < 0)
                return failAt(raw.textureLine, "unknown texture parameter '" + raw.texture + "'");
            if (m_desc->params[raw.sampler.textureParam].type != ParamType::Texture)
                return failAt(raw.textureLine, "'" + raw.texture + "' is not a texture parameter");
            // Appending in source order keeps the samplers in declaration order, which sets their
            // texture stages.
            m_desc->samplers.push_back(std::move(raw.sampler));
        }
        // For each block, the first pass that uses it as VertexShader, or nullptr. The pointers go
        // into m_passes, whose vectors must not grow or shrink while they are in use.
        std::vector<const RawPass*> vertexUse(m_desc->blocks.size(), nullptr);
        for (std::vector<RawPass>& passes : m_passes) {
            for (RawPass& raw : passes) {
                raw.pass.vertexBlock = -1;
                // Without a VertexShader the index stays -1, which is valid; -1 from findBlock is
                // an error, hence the test inside the condition.
                if (raw.vertex.given && (raw.pass.vertexBlock = findBlock(raw.vertex)) < 0) return false;
                if (raw.pass.vertexBlock >= 0 && !vertexUse[raw.pass.vertexBlock])
                    vertexUse[raw.pass.vertexBlock] = &raw;
                // An explicit NULL was already refused in parseAssignment, so this is a pass with
                // no PixelShader line at all.
                if (!raw.pixel.given) return failAt(raw.pass.line, "pass '" + raw.pass.name + "' has no PixelShader");
                if ((raw.pass.pixelBlock = findBlock(raw.pixel)) < 0) return false;
            }
        }
        // A block is written for one stage; the driver must never see a
        // vertex function compiled as a pixel shader. Every pass is checked
        // before any is moved into its technique, as the message names one.
        for (const std::vector<RawPass>& passes : m_passes)
            for (const RawPass& raw : passes)
                if (const RawPass* vertex = vertexUse[raw.pass.pixelBlock])
                    return failAt(raw.pixel.line, "code block '" + raw.pixel.name + "' is the VertexShader of pass '" +
                                                      vertex->pass.name + "' (line " +
                                                      std::to_string(vertex->vertex.line) +
                                                      ") and cannot be a PixelShader");
        // Moving empties raw.pass, its name included, so this has to be the last step.
        for (size_t t = 0; t < m_passes.size(); ++t)
            for (RawPass& raw : m_passes[t]) m_desc->techniques[t].passes.push_back(std::move(raw.pass));
        return true;
    }

    Lexer m_lex;
    ParseError* m_error;
    EffectDesc* m_desc = nullptr;
    Token m_tok;
    std::vector<RawSampler> m_samplers;
    // Below every parameter index, so it cannot be mistaken for one.
    static constexpr int kSamplerName = -1;
    std::unordered_map<std::string, int> m_uniformNames;  // parameters and samplers share one namespace
    std::unordered_map<std::string, int> m_blockNames;
    std::vector<std::vector<RawPass>> m_passes;  // parallel to m_desc->techniques
    std::size_t m_passCount = 0;
};

}  // namespace

// Number of components of a type. Int and Bool count as one although ParamDecl keeps their initial
// value in intValue; a texture has no component.
int ParamFloatCount(ParamType type) {
    switch (type) {
        case ParamType::Float:
            return 1;
        case ParamType::Float2:
            return 2;
        case ParamType::Float3:
            return 3;
        case ParamType::Float4:
            return 4;
        case ParamType::Float4x4:
            return 16;
        case ParamType::Int:
        case ParamType::Bool:
            return 1;
        case ParamType::Texture:
            return 0;
    }
    return 0;
}

namespace {

// nullptr for a texture: GLSL reaches it through the sampler that names it, so it gets no uniform
// of its own.
const char* glslType(ParamType type) {
    switch (type) {
        case ParamType::Float:
            return "float";
        case ParamType::Float2:
            return "vec2";
        case ParamType::Float3:
            return "vec3";
        case ParamType::Float4:
            return "vec4";
        case ParamType::Float4x4:
            return "mat4";
        case ParamType::Int:
            return "int";
        case ParamType::Bool:
            return "bool";
        case ParamType::Texture:
            break;
    }
    return nullptr;
}

}  // namespace

// Each generated declaration carries the line of its .fx declaration, so a
// driver message about it (a clash with a GLSL keyword, say) points there.
// The stage is named in the text: Mesa's shader cache knows a compiled shader
// by its text alone, and its linker fails on freed memory when a text it has
// compiled for one stage comes back for the other.
std::string BuildStageSource(const EffectDesc& desc, const CodeBlock& block, Stage stage) {
    // #version has to come before any other GLSL statement, so the source starts with it.
    std::string source =
        stage == Stage::Vertex ? "#version 330 core\n// vertex stage\n" : "#version 330 core\n// pixel stage\n";
    for (const ParamDecl& param : desc.params) {
        // Both stages declare the full set of uniforms. Declared with the same name and type in
        // both, a uniform is one and the same in the linked program, and unused ones do no harm.
        if (const char* type = glslType(param.type))
            source += "#line " + std::to_string(param.line) + "\nuniform " + type + " " + param.name + ";\n";
    }
    for (const SamplerDecl& sampler : desc.samplers)
        source += "#line " + std::to_string(sampler.line) + "\nuniform sampler2D " + sampler.name + ";\n";
    source += "#line " + std::to_string(block.line) + "\n";
    source += block.text;
    source += "\n";
    return source;
}

bool ParseEffect(std::string_view source, EffectDesc* pDesc, ParseError* pError) {
    *pDesc = EffectDesc{};
    Parser parser(source, pError);
    // The parser fills *pDesc as it goes, so after an error it holds half an effect; it is cleared
    // so that the caller sees either a complete description or an empty one. The source need only
    // live during this call.
    if (parser.run(pDesc)) return true;
    *pDesc = EffectDesc{};
    return false;
}

}  // namespace lensora::d3dx9

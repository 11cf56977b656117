// GLSL programs: compiling and linking (shared with the fixed-function
// program), the device's pre-transformed vertex stage, and the programs of
// the effect library, whose uniforms are enumerated once after linking, kept
// on the CPU and uploaded when a draw uses the program. Uniforms of the
// device's own stages (dx_*) are not listed.
//
// Pre-transformed vertices (XYZRHW) are screen positions in render-target
// pixels: the stage maps them to Direct3D's clip space relative to the
// viewport, keeps z and uses w = 1/rhw so that varyings stay
// perspective-correct.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/device.h"
#include "platform/d3d9/vertex_format.h"

namespace lensora::d3d9 {
namespace {

struct TypeInfo {
    GLenum glType;
    UniformType type;
    UINT components;
};

constexpr TypeInfo kTypes[] = {
    {GL_FLOAT, UniformType::Float, 1},      {GL_FLOAT_VEC2, UniformType::Vec2, 2},
    {GL_FLOAT_VEC3, UniformType::Vec3, 3},  {GL_FLOAT_VEC4, UniformType::Vec4, 4},
    {GL_FLOAT_MAT4, UniformType::Mat4, 16}, {GL_INT, UniformType::Int, 1},
    {GL_BOOL, UniformType::Bool, 1},        {GL_SAMPLER_2D, UniformType::Sampler2D, 1},
};

bool isFloatType(UniformType type) {
    return type == UniformType::Float || type == UniformType::Vec2 || type == UniformType::Vec3 ||
           type == UniformType::Vec4 || type == UniformType::Mat4;
}

// Every vertex stage, the device's own and the caller's, hands its Direct3D
// clip-space position to GL through dx_WindowPosition, the one place where
// the layer's coordinate conventions meet GL's:
// - Direct3D 9 puts pixel centres on integer screen coordinates, GL half a
//   pixel further right and down: the position moves by that half pixel.
// - Direct3D draws a pixel whose centre lies exactly on a top or left edge,
//   never one on a bottom or right edge; GL leaves such ties to the driver.
//   The contexts run with the lower-left clip origin, under which Mesa's
//   fixed-point rasterizers (llvmpipe, the hardware drivers) resolve ties
//   top-left in the surfaces' own row order, and the stage flips y itself so
//   that row 0 stays Direct3D's top row. Rasterizers that do not snap to a
//   grid (softpipe) follow their own tie rule whatever the origin: for them
//   the position moves another 1/4096 pixel up and left, which turns every
//   tie into Direct3D's answer. A snapping rasterizer rounds that shift away,
//   and it is far too small to move a texture sample by one 8-bit step.
const char* const kWindowPosition = R"(
uniform vec4 dx_ViewportTransform;  // (X, Y, 2 / Width, 2 / Height) of the viewport
vec4 dx_WindowPosition(vec4 clip) {
    clip.xy += vec2(1.0, -1.0) * (0.5 - 1.0 / 4096.0) * dx_ViewportTransform.zw * clip.w;
    return vec4(clip.x, -clip.y, clip.zw);
}
)";

const char* const kPretransformedVertexShader = R"(
in vec4 in_Position;
in vec4 in_Color;
in vec2 in_TexCoord0;
out vec4 v_Color;
out vec2 v_TexCoord0;
void main() {
    float w = in_Position.w != 0.0 ? 1.0 / in_Position.w : 1.0;
    vec2 ndc = vec2((in_Position.x - dx_ViewportTransform.x) * dx_ViewportTransform.z - 1.0,
                    1.0 - (in_Position.y - dx_ViewportTransform.y) * dx_ViewportTransform.w);
    gl_Position = dx_WindowPosition(vec4(ndc * w, in_Position.z * w, w));
    v_Color = in_Color;
    v_TexCoord0 = in_TexCoord0;
}
)";

// The caller's vertex shader with its main renamed and a main of the device's
// after it; #line keeps the caller's line numbers in the compile log.
std::string wrapVertexShader(const char* source) {
    std::string text = source;
    size_t insert = 0;
    const size_t version = text.find("#version");
    if (version != std::string::npos && (version == 0 || text[version - 1] == '\n')) {
        const size_t end = text.find('\n', version);
        insert = end == std::string::npos ? text.size() : end + 1;
    }
    const size_t line = 1 + static_cast<size_t>(std::count(text.begin(), text.begin() + insert, '\n'));
    text.insert(insert, "#define main dx_CallerMain\n#line " + std::to_string(line) + "\n");
    text += "\n#undef main\n";
    text += kWindowPosition;
    text += "void main() {\n    dx_CallerMain();\n    gl_Position = dx_WindowPosition(gl_Position);\n}\n";
    return text;
}

// A shader's or a program's info log (get: glGetShaderiv or glGetProgramiv).
template <class Get, class GetLog>
std::string infoLog(GLuint object, Get get, GetLog getLog) {
    GLint length = 0;
    get(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<size_t>(std::max(length, 1)), '\0');
    getLog(object, length, nullptr, log.data());
    return log.c_str();
}

}  // namespace

std::unique_ptr<GlProgram> LinkProgram(GlContext& context, StateCache& cache, const char* vertexSource,
                                       const char* fragmentSource, std::string* pLog) {
    const std::string vertexStage =
        vertexSource ? wrapVertexShader(vertexSource)
                     : std::string("#version 330 core\n") + kWindowPosition + kPretransformedVertexShader;
    auto compile = [&](GLenum type, const char* source, const char* stage) -> GLuint {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = GL_FALSE;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            if (pLog) *pLog += std::string(stage) + " shader: " + infoLog(shader, glGetShaderiv, glGetShaderInfoLog);
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    };
    GLuint vertex = compile(GL_VERTEX_SHADER, vertexStage.c_str(), "vertex");
    GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentSource, "fragment");
    if (!vertex || !fragment) {
        if (vertex) glDeleteShader(vertex);
        if (fragment) glDeleteShader(fragment);
        return nullptr;
    }
    auto linked = std::make_unique<GlProgram>(context, &cache);
    const GLuint program = linked->get();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    for (unsigned location = 0; location < kVertexAttributeCount; ++location)
        glBindAttribLocation(program, location, kVertexAttributeNames[location]);
    glBindFragDataLocation(program, 0, "o_Color");
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (pLog) *pLog += "link: " + infoLog(program, glGetProgramiv, glGetProgramInfoLog);
        return nullptr;
    }
    return linked;
}

ShaderProgram::ShaderProgram(Device* device) : m_device(device) { device->childCreated(D3DPOOL_MANAGED); }

// The program goes after the body, while the context lives (gl_names.h).
ShaderProgram::~ShaderProgram() { m_device->childDestroyed(D3DPOOL_MANAGED); }

HRESULT ShaderProgram::build(const char* call, const char* vertexSource, const char* fragmentSource,
                             std::string* pLog) {
    m_hasVertexShader = vertexSource != nullptr;
    m_device->makeCurrent();
    m_program = LinkProgram(m_device->context(), m_device->cache(), vertexSource, fragmentSource, pLog);
    if (!m_program) return Report(LogItem::PROGRAM_BUILD_FAILED, call);
    const GLuint program = m_program->get();
    m_viewportLocation = glGetUniformLocation(program, "dx_ViewportTransform");
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    UINT offset = 0;
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLint size = 0;
        GLenum glType = 0;
        glGetActiveUniform(program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &glType, name);
        if (std::strncmp(name, "dx_", 3) == 0 || std::strncmp(name, "gl_", 3) == 0) continue;
        if (char* bracket = std::strchr(name, '[')) *bracket = '\0';
        Uniform u;
        u.desc = {name, UniformType::Other, size};
        u.glslType = glType;
        u.components = 0;
        for (const TypeInfo& t : kTypes) {
            if (t.glType == glType) {
                u.desc.type = t.type;
                u.components = t.components;
            }
        }
        u.location = glGetUniformLocation(program, name);
        u.offset = offset;
        u.dirty = false;
        offset += u.components * static_cast<UINT>(size);
        m_uniforms.push_back(std::move(u));
    }
    m_values.assign(offset, 0.0f);
    return D3D_OK;
}

HRESULT ShaderProgram::GetUniformDesc(UINT index, UniformDesc* pDesc) {
    LENSORA_D3D9_CALL("lensora::d3d9::IShaderProgram::GetUniformDesc");
    if (!pDesc) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (index >= m_uniforms.size()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "index");
    *pDesc = m_uniforms[index].desc;
    return D3D_OK;
}

int ShaderProgram::FindUniform(const char* name) {
    if (!name) return -1;
    for (size_t i = 0; i < m_uniforms.size(); ++i) {
        if (m_uniforms[i].desc.name == name) return static_cast<int>(i);
    }
    return -1;
}

HRESULT ShaderProgram::SetFloats(int uniform, const float* values, UINT floatCount) {
    LENSORA_D3D9_CALL("lensora::d3d9::IShaderProgram::SetFloats");
    if (!values) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (uniform < 0 || static_cast<size_t>(uniform) >= m_uniforms.size()) {
        return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "uniform");
    }
    Uniform& u = m_uniforms[static_cast<size_t>(uniform)];
    const UINT capacity = u.components * static_cast<UINT>(u.desc.arraySize);
    if (!isFloatType(u.desc.type) || floatCount == 0 || floatCount > capacity || floatCount % u.components != 0) {
        return Report(LogItem::BAD_UNIFORM_VALUE, kCall, u.desc.name.c_str());
    }
    std::memcpy(m_values.data() + u.offset, values, floatCount * sizeof(float));
    u.dirty = true;
    m_anyDirty = true;
    return D3D_OK;
}

HRESULT ShaderProgram::SetInt(int uniform, int value) {
    LENSORA_D3D9_CALL("lensora::d3d9::IShaderProgram::SetInt");
    if (uniform < 0 || static_cast<size_t>(uniform) >= m_uniforms.size()) {
        return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "uniform");
    }
    Uniform& u = m_uniforms[static_cast<size_t>(uniform)];
    const bool integer =
        u.desc.type == UniformType::Int || u.desc.type == UniformType::Bool || u.desc.type == UniformType::Sampler2D;
    if (!integer || (u.desc.type == UniformType::Sampler2D && (value < 0 || value >= kMaxSamplers))) {
        return Report(LogItem::BAD_UNIFORM_VALUE, kCall, u.desc.name.c_str());
    }
    std::memcpy(m_values.data() + u.offset, &value, sizeof value);
    u.dirty = true;
    m_anyDirty = true;
    return D3D_OK;
}

void ShaderProgram::upload(StateCache& cache, const float viewportTransform[4]) {
    if (m_viewportLocation >= 0 && std::memcmp(viewportTransform, m_viewportTransform, sizeof m_viewportTransform)) {
        std::memcpy(m_viewportTransform, viewportTransform, sizeof m_viewportTransform);
        cache.uniform(m_viewportLocation, GL_FLOAT_VEC4, 1, m_viewportTransform);
    }
    if (!m_anyDirty) return;
    m_anyDirty = false;
    for (Uniform& u : m_uniforms) {
        if (!u.dirty) continue;
        u.dirty = false;
        cache.uniform(u.location, u.glslType, u.desc.arraySize, m_values.data() + u.offset);
    }
}

HRESULT CreateShaderProgram(IDirect3DDevice9* pDevice, const char* vertexSource, const char* fragmentSource,
                            IShaderProgram** ppProgram, std::string* pLog) {
    LENSORA_D3D9_CALL("lensora::d3d9::CreateShaderProgram");
    if (!pDevice || !fragmentSource || !ppProgram) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppProgram = nullptr;
    Device* device = AsDevice(pDevice);
    if (device->dead()) return Report(LogItem::DEVICE_RELEASED, kCall);
    ShaderProgram* program = new ShaderProgram(device);
    const HRESULT hr = program->build(kCall, vertexSource, fragmentSource, pLog);
    if (FAILED(hr)) {
        program->Release();
        return hr;
    }
    *ppProgram = program;
    return D3D_OK;
}

HRESULT SetShaderProgram(IDirect3DDevice9* pDevice, IShaderProgram* pProgram) {
    LENSORA_D3D9_CALL("lensora::d3d9::SetShaderProgram");
    if (!pDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
    return AsDevice(pDevice)->setShaderProgram(static_cast<ShaderProgram*>(pProgram));
}

HRESULT GetShaderProgram(IDirect3DDevice9* pDevice, IShaderProgram** ppProgram) {
    LENSORA_D3D9_CALL("lensora::d3d9::GetShaderProgram");
    if (!pDevice || !ppProgram) return Report(LogItem::NULL_ARGUMENT, kCall);
    ShaderProgram* program = AsDevice(pDevice)->shaderProgram();
    if (program) program->AddRef();
    *ppProgram = program;
    return D3D_OK;
}

}  // namespace lensora::d3d9

// The frame-time baseline: Lensora's two passes written straight on SDL2 and
// GL 3.3 core, with nothing between a frame and the driver. The same meshes,
// textures, camera, 1024 x 1024 RGBA8 + D16 target, lens shader (taken from
// main.fx through the effect parser) and thumbnail, so that run next to
// build/lensora its frame time is what the layers are measured against.
// With --plain it draws the same picture the plain way instead, what a user
// could pick without our shading: one bilinear lens sample per pixel and
// trilinear scene textures without anisotropy.
// With --softpipe it draws on softpipe the way the reference device does: in
// a context of a surfaceless display of its own, its frame read back and
// copied into the window through the window's context.
// Takes the framework's switches (-width, -height, -quitafterframe,
// -constantframetime) and writes the LENSORA_TIMING line.
//
// [SECTION] Matrices
// [SECTION] GL objects
// [SECTION] Media
// [SECTION] The frame
// [SECTION] Entry point
#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <meshoptimizer.h>
#include <assimp/Importer.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/d3dx9/effect_parser.h"
#include "platform/dxut/command_line.h"
#include "platform/dxut/frame_timing.h"

namespace {

using lensora::d3dx9::EffectDesc;

// Side in texels of the square scene target. The colour texture, the depth renderbuffer and the
// scene pass's viewport all take it, and the projection's aspect of 1 holds because the target is
// square.
constexpr int kTargetSize = 1024;
// Side of the thumbnail in window pixels, so 1024 target texels shrink to 128 pixels, 8 texels to
// a pixel along both axes.
constexpr float kThumbnailSize = 128.0f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// Every GL call of a frame goes through one of these, so that the report
// counts the baseline's work the way the device counts its own: draws, and
// every other call that sets state (clears and the swap not counted).
struct FrameWork {
    UINT draws = 0;
    UINT stateChanges = 0;
};
// main sets this back to zero before it calls renderFrame and reads it after the swap. One
// renderFrame adds 4 draws and 24 state calls, with the glClear left out.
FrameWork g_work;
// The comma operator runs the call first and then raises the counter, which also works for GL
// calls that return void. Commas inside the GL call's own parentheses do not split the macro
// argument.
#define COUNT_STATE(call) ((call), ++g_work.stateChanges)
#define COUNT_DRAW(call) ((call), ++g_work.draws)

// Ends the process through exit, so locals of the callers are not destroyed and no timing report
// is written. Because it does not return, functions such as effectSampler can end in a call to it
// without a return value.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "lensora_baseline: %s\n", message.c_str());
    std::exit(1);
}

// [SECTION] Matrices
// Row vectors and left-handed, as the program's helper library builds them;
// uploaded row by row, so the shaders multiply position * matrix.
struct Mat4 {
    // Indexed as m[row][column]; with row vectors the translation sits in row 3.
    float m[4][4];
};

// The sums accumulate into r, so it has to start as zeros. With row vectors the left factor acts
// first: multiply(world, viewProjection) takes a point to world space and then on to clip space.
Mat4 multiply(const Mat4& a, const Mat4& b) {
    Mat4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

// At a = pi / 2, c is 0 and s is 1, so the point (1, 0, 0) picks row 0 and lands on (0, 0, -1).
Mat4 rotationY(float a) {
    const float c = std::cos(a), s = std::sin(a);
    return {{{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}}};
}

Mat4 translation(float x, float y, float z) { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}}; }

Mat4 scaling(float s) { return {{{s, 0, 0, 0}, {0, s, 0, 0}, {0, 0, s, 0}, {0, 0, 0, 1}}}; }

// The camera at its home position: eye (0, 0, 4) looking at the origin.
Mat4 homeView() {
    // z = normalize(at - eye) = (0, 0, -1); x = up x z = (-1, 0, 0); y = z x x = (0, 1, 0).
    return {{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 4, 1}}};
}

// The 1 in row 2 copies the view depth into w for the perspective divide, and q maps zn..zf to
// depth 0..1. With zn = 0.5 and zf = 100, q is about 1.005: depth 0.5 gives 0.5q - 0.5q = 0, and
// depth 100 gives 99.5q / 100 = 1. This range relies on GL_ZERO_TO_ONE in renderFrame's
// glClipControl calls.
Mat4 perspectiveFov(float fovY, float aspect, float zn, float zf) {
    const float h = 1.0f / std::tan(fovY / 2), w = h / aspect, q = zf / (zf - zn);
    return {{{w, 0, 0, 0}, {0, h, 0, 0}, {0, 0, q, 1}, {0, 0, -zn * q, 0}}};
}

// [SECTION] GL objects
GLuint compile(GLenum stage, const std::string& source, const char* what) {
    const GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // Starts as an empty string, so the message stays terminated even if the driver writes no
        // log.
        char log[4096] = "";
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fail(std::string(what) + " does not compile:\n" + log);
    }
    return shader;
}

GLuint link(const std::string& vertex, const std::string& fragment, const char* what) {
    const GLuint program = glCreateProgram();
    glAttachShader(program, compile(GL_VERTEX_SHADER, vertex, what));
    glAttachShader(program, compile(GL_FRAGMENT_SHADER, fragment, what));
    // Locations take effect at link time, so they are bound before glLinkProgram. Fixing them at
    // 0, 1 and 2 lets the vertex arrays be built without knowing the program. A name the shader
    // does not declare, such as in_Normal in the pre-transformed stage, is ignored by GL.
    glBindAttribLocation(program, 0, "in_Position");
    glBindAttribLocation(program, 1, "in_Normal");
    glBindAttribLocation(program, 2, "in_TexCoord0");
    glLinkProgram(program);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[4096] = "";
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        fail(std::string(what) + " does not link:\n" + log);
    }
    return program;
}

GLint uniform(GLuint program, const char* name) {
    const GLint location = glGetUniformLocation(program, name);
    // GL also gives -1 for a uniform that is declared but has no effect on the output. A shader
    // edit that stops using one therefore ends the run here, where a glUniform call on -1 would be
    // silently ignored.
    if (location < 0) fail(std::string("no uniform ") + name);
    return location;
}

// The device's stage for pre-transformed vertices as a program straight on GL
// writes it: window pixels with Direct3D's pixel centres at integer
// coordinates, y down. It is not the device's text, on purpose: there is no
// vertex colour, so link() puts the texture coordinates at location 2 (the
// device numbers its own attributes, a colour among them); the half pixel is
// in the viewport transform; and it draws in GL's own row order, without the
// y flip (the device keeps its surfaces top-down) and the nudge to Direct3D's
// rule for pixels on an edge that the device's dx_WindowPosition adds.
const char* const kPretransformedVertexShader = R"(#version 330 core
uniform vec4 u_ViewportTransform;  // (X - 0.5, Y - 0.5, 2 / Width, 2 / Height)
in vec4 in_Position;
in vec2 in_TexCoord0;
out vec2 v_TexCoord0;
void main() {
    float w = in_Position.w != 0.0 ? 1.0 / in_Position.w : 1.0;
    vec2 ndc = vec2((in_Position.x - u_ViewportTransform.x) * u_ViewportTransform.z - 1.0,
                    1.0 - (in_Position.y - u_ViewportTransform.y) * u_ViewportTransform.w);
    gl_Position = vec4(ndc * w, in_Position.z * w, w);
    v_TexCoord0 = in_TexCoord0;
}
)";

const char* const kThumbnailFragmentShader = R"(#version 330 core
uniform sampler2D u_Texture;
in vec2 v_TexCoord0;
out vec4 o_Color;
void main() { o_Color = texture(u_Texture, v_TexCoord0); }
)";

struct PretransformedVertex {
    // x, y, z and rhw are read together as one vec4 at location 0, and u, v start at byte 16 for
    // location 2, so the order of these fields matters.
    float x, y, z, rhw, u, v;
};

// The array reference fixes the count at four, so sizeof vertices is the whole 96 bytes and not
// the size of a pointer. Location 1 stays disabled because these vertices carry no normal. The
// buffer's name is not kept, since the vertex array refers to the buffer, and the new vertex array
// is still bound on return.
GLuint quadVertexArray(const PretransformedVertex (&vertices)[4]) {
    GLuint vao = 0, vbo = 0;
    glGenVertexArrays(1, &vao);
    glGenBuffers(1, &vbo);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, sizeof vertices, vertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, sizeof(PretransformedVertex), nullptr);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(PretransformedVertex),
                          reinterpret_cast<void*>(offsetof(PretransformedVertex, u)));
    return vao;
}

// A sampler object bound to a texture unit overrides the filter and wrap settings of the texture
// itself, which is why loadTexture sets none.
GLuint sampler(GLint minFilter, GLint magFilter, GLint wrap, float anisotropy) {
    GLuint s = 0;
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, magFilter);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
    // A request of 1 leaves GL's default in place, and so does a driver without the extension.
    // Otherwise the request is cut to the driver's limit: 16 asked with a limit of 8 gives 8.
    if (anisotropy > 1.0f && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        float most = 1.0f;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &most);
        glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::fmin(anisotropy, most));
    }
    return s;
}

// The GL sampler for one of main.fx's sampler_state blocks, read the way the
// device reads it (filters, U addressing for both axes, anisotropy), so that
// the baseline follows the file's choices.
GLuint effectSampler(const EffectDesc& desc, const char* name) {
    for (const auto& decl : desc.samplers) {
        if (decl.name != name) continue;
        // These values stand for states the block leaves out: point filters, no mipmaps, wrapping
        // and no anisotropy. If a state is given twice, the later entry overwrites the earlier one
        // in the loop below.
        DWORD minFilter = D3DTEXF_POINT, magFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
        DWORD address = D3DTADDRESS_WRAP, anisotropy = 1;
        for (const auto& [state, value] : decl.states) {
            if (state == D3DSAMP_MINFILTER) minFilter = value;
            if (state == D3DSAMP_MAGFILTER) magFilter = value;
            if (state == D3DSAMP_MIPFILTER) mipFilter = value;
            if (state == D3DSAMP_ADDRESSU) address = value;
            if (state == D3DSAMP_MAXANISOTROPY) anisotropy = value;
        }
        // GL folds the minification and mip filters into one value. An anisotropic minification
        // counts as linear, so with a linear mip filter it becomes GL_LINEAR_MIPMAP_LINEAR. With
        // D3DTEXF_NONE neither line below applies, and sampling stays on level 0.
        const bool linear = minFilter == D3DTEXF_LINEAR || minFilter == D3DTEXF_ANISOTROPIC;
        GLint min = linear ? GL_LINEAR : GL_NEAREST;
        if (mipFilter == D3DTEXF_POINT) min = linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mipFilter == D3DTEXF_LINEAR) min = linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        const GLint wrap = address == D3DTADDRESS_CLAMP    ? GL_CLAMP_TO_EDGE
                           : address == D3DTADDRESS_MIRROR ? GL_MIRRORED_REPEAT
                                                           : GL_REPEAT;
        // The anisotropy value counts when the minification filter is anisotropic; otherwise 1 is
        // passed and sampler() leaves the setting alone.
        return sampler(min, magFilter == D3DTEXF_POINT ? GL_NEAREST : GL_LINEAR, wrap,
                       minFilter == D3DTEXF_ANISOTROPIC ? static_cast<float>(anisotropy) : 1.0f);
    }
    fail(std::string("main.fx has no sampler ") + name);
}

// [SECTION] Media
struct Mesh {
    GLuint vertexArray = 0;
    GLsizei indexCount = 0;
    GLenum indexType = GL_UNSIGNED_SHORT;
};

struct MeshVertex {
    // Eight floats without padding, 32 bytes a vertex. loadMesh copies these bytes straight into
    // the buffer and takes the attribute offsets 0, 12 and 24 from this layout.
    float position[3], normal[3], uv[2];
};

// Left-handed, as the file holds it; normals made where the file has none;
// faces in vertex-cache order and vertices in fetch order.
Mesh loadMesh(const std::string& path) {
    // The importer owns the scene it returns and frees it when this function ends, so all geometry
    // is copied out before then.
    Assimp::Importer importer;
    // Pre-transforming bakes the node transforms into the vertices. That is why the loop below can
    // walk mMeshes directly, without the node tree, and join the meshes into one vertex list.
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                       aiProcess_PreTransformVertices | aiProcess_ConvertToLeftHanded |
                                                       aiProcess_GenSmoothNormals | aiProcess_ValidateDataStructure);
    if (!scene || scene->mNumMeshes == 0) fail(path + ": " + importer.GetErrorString());
    std::vector<MeshVertex> vertices;
    std::vector<unsigned> indices;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh* mesh = scene->mMeshes[m];
        // Face indices count from 0 within their own mesh, while the joined list is shared. If the
        // first mesh brought 24 vertices, index 5 of the second becomes 29.
        const unsigned base = static_cast<unsigned>(vertices.size());
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            // Zeroed first, so a mesh without normals or without texture coordinates leaves zeros
            // there.
            MeshVertex out{};
            std::memcpy(out.position, &mesh->mVertices[v], sizeof out.position);
            if (mesh->HasNormals()) std::memcpy(out.normal, &mesh->mNormals[v], sizeof out.normal);
            if (mesh->HasTextureCoords(0)) {
                out.uv[0] = mesh->mTextureCoords[0][v].x;
                out.uv[1] = mesh->mTextureCoords[0][v].y;
            }
            vertices.push_back(out);
        }
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            // Triangulation splits polygons but leaves points and lines as they are. They are
            // dropped here because the index list is drawn as GL_TRIANGLES, where a face of
            // another size would shift the triangles after it.
            if (face.mNumIndices != 3) continue;
            for (unsigned c = 0; c < 3; ++c) {
                // Checked before the base is added: afterwards a bad index could point into the
                // next mesh or past the joined list, which the optimizers below index with it.
                if (face.mIndices[c] >= mesh->mNumVertices) fail(path + ": face index past its mesh");
                indices.push_back(base + face.mIndices[c]);
            }
        }
    }
    if (indices.empty()) fail(path + ": no triangles");
    // The triangle order is settled first, because the fetch step lays out vertices in the order
    // the indices first use them. Swapped, the cache step would reorder the triangles and undo
    // that layout.
    std::vector<unsigned> cacheOrder(indices.size());
    meshopt_optimizeVertexCache(cacheOrder.data(), indices.data(), indices.size(), vertices.size());
    indices = std::move(cacheOrder);
    std::vector<MeshVertex> fetchOrder(vertices.size());
    // Rewrites the indices in place to match the new vertex order and leaves out vertices no
    // triangle uses. It returns how many remain, so fetchOrder is cut to that count before the
    // upload.
    const std::size_t kept = meshopt_optimizeVertexFetch(fetchOrder.data(), indices.data(), indices.size(),
                                                         vertices.data(), vertices.size(), sizeof(MeshVertex));
    fetchOrder.resize(kept);
    vertices = std::move(fetchOrder);

    Mesh result;
    result.indexCount = static_cast<GLsizei>(indices.size());
    GLuint vbo = 0, ibo = 0;
    glGenVertexArrays(1, &result.vertexArray);
    glGenBuffers(1, &vbo);
    glGenBuffers(1, &ibo);
    glBindVertexArray(result.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(MeshVertex)), vertices.data(),
                 GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    // The element buffer binding is part of the vertex array's state, so it is made while
    // result.vertexArray is bound; drawMesh then needs to bind the vertex array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo);
    // 16-bit indices where they fit, as the program's meshes have them.
    if (kept <= 0xFFFF) {
        // At most 65535 vertices means a highest index of 65534, so the narrowing loses nothing
        // and 0xFFFF does not occur as an index.
        const std::vector<unsigned short> shortIndices(indices.begin(), indices.end());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(shortIndices.size() * 2), shortIndices.data(),
                     GL_STATIC_DRAW);
    } else {
        result.indexType = GL_UNSIGNED_INT;
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * 4), indices.data(),
                     GL_STATIC_DRAW);
    }
    // Unbound so that a later element buffer binding cannot replace the one recorded in this
    // mesh's vertex array.
    glBindVertexArray(0);
    return result;
}

// Row 0 at the top, as the program's textures hold it; full mip chain.
GLuint loadTexture(const std::string& path) {
    SDL_Surface* loaded = SDL_LoadBMP(path.c_str());
    if (!loaded) fail(path + ": " + SDL_GetError());
    // The SDL name describes a packed 32-bit value. On a little-endian machine its bytes lie in
    // memory as R, G, B, A, which is what GL_RGBA with GL_UNSIGNED_BYTE reads.
    SDL_Surface* rgba = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ABGR8888, 0);
    SDL_FreeSurface(loaded);
    if (!rgba) fail(path + ": " + SDL_GetError());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // SDL's pitch is in bytes and may include padding, while GL wants the row length in texels of
    // 4 bytes: a pitch of 1040 gives 260.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rgba->pitch / 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, rgba->w, rgba->h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba->pixels);
    // Unpack state is global to the context, so it goes back to 0, meaning tightly packed rows of
    // the image's own width.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // Needs level 0 uploaded, as the smaller levels are computed from it.
    glGenerateMipmap(GL_TEXTURE_2D);
    SDL_FreeSurface(rgba);
    return texture;
}

// Binary mode keeps the bytes as they are, line ends included. An empty file gives an empty
// string, not a failure.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(path + ": cannot be read");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The vertex and pixel blocks of a technique's first pass (-1: none).
void techniqueBlocks(const EffectDesc& desc, const char* name, int* pVertex, int* pPixel) {
    // Takes the first technique of that name that has a pass; one without passes is stepped over
    // as if it were absent. The outputs are written on a match and otherwise the run ends in fail.
    for (const auto& t : desc.techniques) {
        if (t.name != name || t.passes.empty()) continue;
        *pVertex = t.passes[0].vertexBlock;
        *pPixel = t.passes[0].pixelBlock;
        return;
    }
    fail(std::string("main.fx has no technique ") + name);
}

// [SECTION] The frame
struct Scene {
    int width = 0, height = 0;
    Mesh object, room;
    GLuint objectTexture = 0, roomTexture = 0;
    GLuint targetTexture = 0, targetFramebuffer = 0;
    GLuint sceneProgram = 0, lensProgram = 0, thumbnailProgram = 0;
    GLint worldLocation = -1, worldViewProjectionLocation = -1, curvatureLocation = -1;
    GLuint quad = 0, thumbnail = 0;
    GLuint windowFramebuffer = 0;  // the window's, or the off-screen one on softpipe
    // Computed once in setUp, because the camera does not move during a run.
    Mat4 viewProjection{};
    float angle = 2.5132742f;  // 0.8 pi, where the program starts
    float curvature = 1.0f;
};

// Expects the scene program in use and texture unit 0 active, since the uniforms go to the current
// program and the texture to the active unit.
void drawMesh(const Scene& s, const Mesh& mesh, GLuint texture, const Mat4& world) {
    const Mat4 wvp = multiply(world, s.viewProjection);
    // GL_TRUE tells GL that the rows come first in memory, so the shader sees the matrix as
    // written here and position * matrix works without a manual transpose.
    COUNT_STATE(glUniformMatrix4fv(s.worldLocation, 1, GL_TRUE, &world.m[0][0]));
    COUNT_STATE(glUniformMatrix4fv(s.worldViewProjectionLocation, 1, GL_TRUE, &wvp.m[0][0]));
    COUNT_STATE(glBindTexture(GL_TEXTURE_2D, texture));
    COUNT_STATE(glBindVertexArray(mesh.vertexArray));
    COUNT_DRAW(glDrawElements(GL_TRIANGLES, mesh.indexCount, mesh.indexType, nullptr));
}

// Texture unit 0 holds the mesh textures, 1 the target for the lens, 2 the
// target again for the thumbnail's point magnification.
void renderFrame(Scene& s, float elapsed) {
    s.angle = static_cast<float>(static_cast<double>(s.angle) + 2.0 * static_cast<double>(elapsed));
    if (s.angle > kTwoPi) s.angle -= kTwoPi;
    const Mat4 objectWorld = multiply(rotationY(s.angle), translation(0.0f, 0.0f, -0.5f));
    const Mat4 roomWorld = multiply(scaling(3.5f), rotationY(-kHalfPi));

    // The scene pass, into the target with rows top-down.
    COUNT_STATE(glBindFramebuffer(GL_FRAMEBUFFER, s.targetFramebuffer));
    COUNT_STATE(glViewport(0, 0, kTargetSize, kTargetSize));
    COUNT_STATE(glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE));
    COUNT_STATE(glEnable(GL_DEPTH_TEST));
    COUNT_STATE(glEnable(GL_CULL_FACE));
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    COUNT_STATE(glUseProgram(s.sceneProgram));
    drawMesh(s, s.object, s.objectTexture, objectWorld);
    drawMesh(s, s.room, s.roomTexture, roomWorld);

    // The lens over the window, then the thumbnail; the window's rows run
    // bottom-up, so its clip origin is GL's own.
    COUNT_STATE(glBindFramebuffer(GL_FRAMEBUFFER, s.windowFramebuffer));
    COUNT_STATE(glViewport(0, 0, s.width, s.height));
    COUNT_STATE(glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE));
    COUNT_STATE(glDisable(GL_DEPTH_TEST));
    COUNT_STATE(glDisable(GL_CULL_FACE));
    COUNT_STATE(glUseProgram(s.lensProgram));
    COUNT_STATE(glUniform1f(s.curvatureLocation, s.curvature));
    COUNT_STATE(glBindVertexArray(s.quad));
    COUNT_DRAW(glDrawArrays(GL_TRIANGLE_STRIP, 0, 4));
    COUNT_STATE(glUseProgram(s.thumbnailProgram));
    COUNT_STATE(glBindVertexArray(s.thumbnail));
    COUNT_DRAW(glDrawArrays(GL_TRIANGLE_FAN, 0, 4));
}

// The plain lens: main.fx's own mapping, lensTarget and all before its main,
// with one bilinear sample where a ray lands.
std::string plainLensSource(const EffectDesc& desc, int lensPixel) {
    // A copy, so that cutting the text leaves the parsed description unchanged.
    lensora::d3dx9::CodeBlock block = desc.blocks[lensPixel];
    // The leading newline makes the match start at the beginning of a line. If lensTarget is
    // missing, find gives npos, which is greater than mainAt, so the check below catches that case
    // as well as a late definition.
    const std::size_t mainAt = block.text.find("\nvoid main()");
    if (mainAt == std::string::npos || block.text.find("lensTarget(") > mainAt)
        fail("main.fx: FishEyePS needs lensTarget before its main");
    block.text.resize(mainAt);
    // Replaces the old main and whatever followed it. A negative result from lensTarget means the
    // ray misses the target, and such a pixel becomes opaque black.
    block.text += R"(
void main()
{
    vec2 st;
    bool lands = lensTarget(v_TexCoord0, st) >= 0.0;
    o_Color = lands ? vec4(texture(RenderTargetSampler, st).rgb, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
}
)";
    return lensora::d3dx9::BuildStageSource(desc, block, lensora::d3dx9::Stage::Pixel);
}

// Needs a current GL context, and s.width and s.height already filled in. The GL objects made here
// stay alive until main deletes the context.
void setUp(Scene& s, const std::string& media, bool plain) {
    s.object = loadMesh(media + "/orlo.x");
    s.room = loadMesh(media + "/room.x");
    s.objectTexture = loadTexture(media + "/orlo.bmp");
    s.roomTexture = loadTexture(media + "/room.bmp");

    const std::string fxPath = media + "/main.fx";
    EffectDesc desc;
    lensora::d3dx9::ParseError error;
    if (!lensora::d3dx9::ParseEffect(readFile(fxPath), &desc, &error))
        fail(fxPath + "(" + std::to_string(error.line) + "): " + error.message);
    int sceneVertex = -1, scenePixel = -1, lensVertex = -1, lensPixel = -1;
    techniqueBlocks(desc, "TechScene", &sceneVertex, &scenePixel);
    techniqueBlocks(desc, "TechFishEye", &lensVertex, &lensPixel);
    // The lens is linked with kPretransformedVertexShader, so a vertex block in TechFishEye would
    // go unused; the file is refused instead.
    if (sceneVertex < 0 || lensVertex >= 0) fail("main.fx: TechScene needs a vertex shader and TechFishEye none");
    using lensora::d3dx9::Stage;
    const auto stage = [&](int block, Stage which) {
        return lensora::d3dx9::BuildStageSource(desc, desc.blocks[block], which);
    };

    s.sceneProgram = link(stage(sceneVertex, Stage::Vertex), stage(scenePixel, Stage::Pixel), "TechScene");
    s.worldLocation = uniform(s.sceneProgram, "mWorld");
    s.worldViewProjectionLocation = uniform(s.sceneProgram, "mWorldViewProjection");
    // glUniform calls act on the program in use, so it is selected first. The unit number is
    // stored in the program and does not have to be set again each frame.
    glUseProgram(s.sceneProgram);
    glUniform1i(uniform(s.sceneProgram, "MeshSampler"), 0);

    // Shifts by half a pixel and scales to clip space. At a width of 512, x = -0.5 gives 0 * 2 /
    // 512 - 1 = -1 and x = 511.5 gives 512 * 2 / 512 - 1 = 1.
    const float viewportTransform[4] = {-0.5f, -0.5f, 2.0f / static_cast<float>(s.width),
                                        2.0f / static_cast<float>(s.height)};
    s.lensProgram = link(kPretransformedVertexShader,
                         plain ? plainLensSource(desc, lensPixel) : stage(lensPixel, Stage::Pixel), "TechFishEye");
    s.curvatureLocation = uniform(s.lensProgram, "fCurvature");
    glUseProgram(s.lensProgram);
    glUniform1i(uniform(s.lensProgram, "RenderTargetSampler"), 1);
    glUniform4fv(uniform(s.lensProgram, "u_ViewportTransform"), 1, viewportTransform);

    s.thumbnailProgram = link(kPretransformedVertexShader, kThumbnailFragmentShader, "thumbnail");
    glUseProgram(s.thumbnailProgram);
    glUniform1i(uniform(s.thumbnailProgram, "u_Texture"), 2);
    glUniform4fv(uniform(s.thumbnailProgram, "u_ViewportTransform"), 1, viewportTransform);

    glGenTextures(1, &s.targetTexture);
    glBindTexture(GL_TEXTURE_2D, s.targetTexture);
    // One level is enough: the lens and the thumbnail read the target at full size, and no mipmaps
    // are made after the scene pass.
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kTargetSize, kTargetSize);
    GLuint depth = 0;
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kTargetSize, kTargetSize);
    glGenFramebuffers(1, &s.targetFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s.targetFramebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, s.targetTexture, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) fail("the target is not complete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    // Bound to unit 0 and not to a texture, so it serves the object and the room alike.
    glBindSampler(
        0, plain ? sampler(GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR, GL_REPEAT, 1.0f) : effectSampler(desc, "MeshSampler"));
    glActiveTexture(GL_TEXTURE1);
    // The target stays bound to units 1 and 2 while the scene pass draws into it. MeshSampler
    // reads unit 0, so the scene program does not sample the texture it is writing.
    glBindTexture(GL_TEXTURE_2D, s.targetTexture);
    glBindSampler(
        1, plain ? sampler(GL_LINEAR, GL_LINEAR, GL_CLAMP_TO_EDGE, 1.0f) : effectSampler(desc, "RenderTargetSampler"));
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, s.targetTexture);
    // Going from 1024 texels to 128 pixels is minification, so GL uses the linear filter here.
    glBindSampler(2, sampler(GL_LINEAR, GL_NEAREST, GL_REPEAT, 1.0f));
    // drawMesh binds its textures without choosing a unit. Left on unit 2, it would replace the
    // thumbnail's texture with a mesh texture.
    glActiveTexture(GL_TEXTURE0);

    // With pixel centres at whole numbers, a window 512 wide spans -0.5 to 511.5, so the quad's
    // edges fall on the window's edges and not on pixel centres.
    const float right = static_cast<float>(s.width - 0.5), bottom = static_cast<float>(s.height - 0.5);
    s.quad = quadVertexArray({{right, -0.5f, 0, 1, 1, 0},
                              {right, bottom, 0, 1, 1, 1},
                              {-0.5f, -0.5f, 0, 1, 0, 0},
                              {-0.5f, bottom, 0, 1, 0, 1}});
    const float h = static_cast<float>(s.height);
    // Sits in the lower left corner: at a height of 512 it spans y from 384 to 512, with y running
    // down. Its corners are whole numbers without the lens quad's half pixel, so its edges pass
    // through pixel centres.
    s.thumbnail = quadVertexArray({{0, h - kThumbnailSize, 0, 1, 0, 0},
                                   {kThumbnailSize, h - kThumbnailSize, 0, 1, 1, 0},
                                   {kThumbnailSize, h, 0, 1, 1, 1},
                                   {0, h, 0, 1, 0, 1}});

    // A 90 degree field of view at aspect 1 makes both scale factors 1 / tan(45 degrees) = 1.
    s.viewProjection = multiply(homeView(), perspectiveFov(kHalfPi, 1.0f, 0.5f, 100.0f));
    glClearColor(0.0f, 0x3F / 255.0f, 0x3F / 255.0f, 0.0f);
    glClearDepth(1.0);
    glFrontFace(GL_CW);  // Direct3D's clockwise front faces, seen with the upper-left origin
    glCullFace(GL_BACK);
    // GL's default is GL_LESS; with GL_LEQUAL a later surface at equal depth replaces the earlier
    // one, as under Direct3D's default.
    glDepthFunc(GL_LEQUAL);
}

// [SECTION] Softpipe
// The reference device's set-up: softpipe on Mesa's surfaceless platform,
// which no other display of the process uses, drawing into a framebuffer of
// the window's size; each frame is read back and copied into the window.
struct Softpipe {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::vector<unsigned char> pixels;
    GLuint windowTexture = 0, windowReadFramebuffer = 0;  // in the window's context
};

// A GLX context current on the thread keeps an EGL one from being made
// current, and the other way round: each is released before the other.
void startSoftpipe(Softpipe& sp, Scene& s, SDL_Window* window) {
    SDL_GL_MakeCurrent(window, nullptr);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("GALLIUM_DRIVER", "softpipe", 0);  // another driver when one is named, as the device does
    sp.display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (sp.display == EGL_NO_DISPLAY || !eglInitialize(sp.display, nullptr, nullptr))
        fail("no surfaceless EGL display for softpipe");
    const EGLint attributes[] = {
        EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
        EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    if (!eglBindAPI(EGL_OPENGL_API)) fail("EGL has no OpenGL");
    sp.context = eglCreateContext(sp.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (sp.context == EGL_NO_CONTEXT || !eglMakeCurrent(sp.display, EGL_NO_SURFACE, EGL_NO_SURFACE, sp.context))
        fail("no softpipe context");
    GLuint colour = 0;
    glGenRenderbuffers(1, &colour);
    glBindRenderbuffer(GL_RENDERBUFFER, colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, s.width, s.height);
    glGenFramebuffers(1, &s.windowFramebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, s.windowFramebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) fail("the softpipe frame is not complete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    sp.pixels.resize(static_cast<size_t>(s.width) * s.height * 4);
}

void presentSoftpipe(Softpipe& sp, const Scene& s, SDL_Window* window, SDL_GLContext windowContext) {
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.windowFramebuffer);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, sp.pixels.data());
    eglMakeCurrent(sp.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    SDL_GL_MakeCurrent(window, windowContext);
    if (!sp.windowTexture) {
        glGenTextures(1, &sp.windowTexture);
        glBindTexture(GL_TEXTURE_2D, sp.windowTexture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, s.width, s.height);
        glGenFramebuffers(1, &sp.windowReadFramebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, sp.windowReadFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, sp.windowTexture, 0);
    }
    glBindTexture(GL_TEXTURE_2D, sp.windowTexture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, sp.pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sp.windowReadFramebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, s.width, s.height, 0, 0, s.width, s.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    SDL_GL_SwapWindow(window);
    SDL_GL_MakeCurrent(window, nullptr);
    eglMakeCurrent(sp.display, EGL_NO_SURFACE, EGL_NO_SURFACE, sp.context);
}

}  // namespace

// [SECTION] Entry point
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto takeSwitch = [&args](const char* name) {
        const auto at = std::find(args.begin(), args.end(), name);
        if (at == args.end()) return false;
        args.erase(at);
        return true;
    };
    const bool plain = takeSwitch("--plain");
    const bool onSoftpipe = takeSwitch("--softpipe");
    const lensora::dxut::CommandLineParse parse = lensora::dxut::ParseCommandLine(args);
    for (const std::string& arg : parse.unrecognized) std::fprintf(stderr, "Unrecognized flag: %s\n", arg.c_str());
    const lensora::dxut::CommandLineOptions& options = parse.options;

    Scene s;
    s.width = options.width.value_or(512);
    s.height = options.height.value_or(512);
    const char* media = std::getenv("LENSORA_MEDIA_DIR");

    if (SDL_Init(SDL_INIT_VIDEO) != 0) fail(std::string("SDL: ") + SDL_GetError());
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_Window* window = SDL_CreateWindow("Lensora baseline", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, s.width,
                                          s.height, SDL_WINDOW_OPENGL);
    if (!window) fail(std::string("SDL: ") + SDL_GetError());
    SDL_GLContext context = SDL_GL_CreateContext(window);
    if (!context) fail(std::string("SDL: ") + SDL_GetError());
    if (!epoxy_has_gl_extension("GL_ARB_clip_control") && epoxy_gl_version() < 45)
        fail("the GL driver lacks ARB_clip_control");
    SDL_GL_SetSwapInterval(0);  // the program presents at once unless told otherwise
    Softpipe softpipe;
    if (onSoftpipe) startSoftpipe(softpipe, s, window);
    setUp(s, media && *media ? media : LENSORA_MEDIA_DIR, plain);

    const float elapsed = static_cast<float>(options.constantFrameTime.value_or(0.0));
    const unsigned frames = options.quitAfterFrame.value_or(0);
    Uint64 last = SDL_GetPerformanceCounter();
    for (unsigned frame = 0; frames == 0 || frame < frames; ++frame) {
        SDL_Event event;
        bool quit = false;
        while (SDL_PollEvent(&event)) quit = quit || event.type == SDL_QUIT;
        if (quit) break;
        float dt = elapsed;
        if (!options.constantFrameTime) {
            const Uint64 now = SDL_GetPerformanceCounter();
            dt = static_cast<float>(static_cast<double>(now - last) /
                                    static_cast<double>(SDL_GetPerformanceFrequency()));
            last = now;
        }
        g_work = {};
        renderFrame(s, dt);
        if (onSoftpipe)
            presentSoftpipe(softpipe, s, window, context);
        else
            SDL_GL_SwapWindow(window);
        lensora::dxut::RecordFramePresented(g_work.draws, g_work.stateChanges);
    }
    lensora::dxut::WriteFrameTimingReport();
    if (onSoftpipe) {
        eglMakeCurrent(softpipe.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(softpipe.display, softpipe.context);
        eglTerminate(softpipe.display);
    }
    SDL_GL_DeleteContext(context);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}

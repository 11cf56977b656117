// The readers behind the fuzz targets and the regression cases.
#include "fuzz/readers.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/d3d9/diagnostics.h"
#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/effect_parser.h"
#include "platform/d3dx9/mesh.h"
#include "platform/d3dx9/texture.h"
#include "platform/d3dx9/texture_image.h"
#include "platform/dxut/command_line.h"

namespace lensora::fuzz {
namespace {

// Aborts instead of returning an error, so that a fuzzer or a test run registers the input as a
// crash; the text on stderr says which check failed.
[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

// The do/while wrapper makes the macro one statement, so it works as the body of an unbraced for,
// as in ReadMesh. #cond passes the condition's own source text to broken.
#define FUZZ_CHECK(cond)            \
    do {                            \
        if (!(cond)) broken(#cond); \
    } while (0)

// Takes the pointer by reference and clears it, so a second release of the same variable does
// nothing.
template <typename T>
void release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Device objects made while reading one input must all be gone after it: a
// reference kept on an error path is a leak the sanitizer cannot see, since
// the device still lists the object.
class LiveObjectsUnchanged {
public:
    explicit LiveObjectsUnchanged(IDirect3DDevice9* device)
        : m_device(device), m_before(d3d9::LiveObjectCount(device)) {}
    // Runs on whichever return the reader takes, failures included. The guard is therefore
    // declared before the first device object is made, and the readers release their objects
    // before returning.
    ~LiveObjectsUnchanged() {
        if (d3d9::LiveObjectCount(m_device) != m_before) broken("device objects outlive the input that made them");
    }

private:
    IDirect3DDevice9* m_device;
    ULONG m_before;
};

}  // namespace

// The lambda runs on the first call and its result is kept, null included, so a failed start is
// not tried again. The window and the device are meant to live as long as the process and are not
// released here.
IDirect3DDevice9* SharedDevice() {
    static IDirect3DDevice9* device = [] {
        IDirect3DDevice9* made = nullptr;
        // The final 0 means do not overwrite: a video driver already chosen in the environment
        // stays in force.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return made;
        SDL_Window* window = SDL_CreateWindow("lensora fuzz", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        IDirect3D9* d3d = window ? Direct3DCreate9(D3D_SDK_VERSION) : nullptr;
        if (!d3d) return made;
        D3DPRESENT_PARAMETERS pp = {};
        pp.BackBufferWidth = 64;
        pp.BackBufferHeight = 64;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        // The SDL window pointer travels in the HWND field, which ties this setup to a Direct3D
        // layer that takes it back as an SDL window.
        pp.hDeviceWindow = reinterpret_cast<HWND>(window);
        pp.Windowed = TRUE;
        pp.EnableAutoDepthStencil = TRUE;
        pp.AutoDepthStencilFormat = D3DFMT_D24S8;
        pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        if (FAILED(d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, pp.hDeviceWindow,
                                     D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &made)))
            made = nullptr;
        return made;
    }();
    return device;
}

HRESULT ReadMesh(const std::uint8_t* data, std::size_t size) {
    IDirect3DDevice9* device = SharedDevice();
    if (!device) broken("no headless device");
    // The loader takes a 32-bit size. Without this check the cast would drop the upper bits, and
    // 4294967296 bytes would be passed on as 0.
    if (size > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    LiveObjectsUnchanged unchanged(device);

    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materials = nullptr;
    DWORD materialCount = 0;
    ID3DXMesh* mesh = nullptr;
    const HRESULT hr = D3DXLoadMeshFromXInMemory(data, static_cast<DWORD>(size), D3DXMESH_MANAGED, device, &adjacency,
                                                 &materials, nullptr, &materialCount, &mesh);
    if (FAILED(hr)) {
        // A failed load must leave all three outputs null; the early return below relies on it, as
        // it releases nothing.
        FUZZ_CHECK(!mesh && !adjacency && !materials);
        return hr;
    }
    FUZZ_CHECK(mesh);
    const DWORD faces = mesh->GetNumFaces();
    // Three neighbours for each face, one DWORD apiece: 12 faces need at least 144 bytes.
    FUZZ_CHECK(adjacency && adjacency->GetBufferSize() >= faces * 3 * sizeof(DWORD));
    FUZZ_CHECK(materialCount == 0 || (materials && materials->GetBufferSize() >= materialCount * sizeof(D3DXMATERIAL)));

    // Follows what a program does with a mesh that lacks normals: clone it with room for them and
    // compute them. A failed clone is accepted, and the original mesh goes on to the steps below.
    if (!(mesh->GetFVF() & D3DFVF_NORMAL)) {
        ID3DXMesh* withNormals = nullptr;
        if (SUCCEEDED(mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device, &withNormals))) {
            FUZZ_CHECK(withNormals->GetNumFaces() == faces);
            D3DXComputeNormals(withNormals, nullptr);
            // The old mesh is released before its pointer is overwritten; otherwise it would stay
            // on the device and the guard would report it.
            release(mesh);
            mesh = withNormals;
        }
    }

    std::vector<DWORD> generated(static_cast<std::size_t>(faces) * 3);
    if (SUCCEEDED(mesh->GenerateAdjacency(1e-6f, generated.data()))) {
        // 0xFFFFFFFF marks an edge without a neighbour; other values have to be face numbers below
        // the count.
        for (DWORD neighbour : generated) FUZZ_CHECK(neighbour == 0xFFFFFFFFu || neighbour < faces);
        // The result is not looked at, because reordering must keep the face count whether it
        // succeeds or fails.
        mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, generated.data(), nullptr, nullptr, nullptr);
        FUZZ_CHECK(mesh->GetNumFaces() == faces);
    }

    release(mesh);
    release(adjacency);
    release(materials);
    return hr;
}

// Works on the decoder alone and needs no device, so no live object guard is set up here.
HRESULT DecodeImage(const std::uint8_t* data, std::size_t size) {
    d3dx9::Image image;
    std::string reason;
    const HRESULT hr = d3dx9::decodeImage(data, size, &image, &reason);
    if (FAILED(hr)) {
        FUZZ_CHECK(hr == D3DXERR_INVALIDDATA || hr == E_OUTOFMEMORY);
        FUZZ_CHECK(image.pixels.empty());
        // Running out of memory may come without a reason, but data refused as invalid must say
        // why.
        FUZZ_CHECK(hr == E_OUTOFMEMORY || !reason.empty());
        return hr;
    }
    FUZZ_CHECK(image.width >= 1 && image.width <= d3dx9::kMaxImageSide);
    FUZZ_CHECK(image.height >= 1 && image.height <= d3dx9::kMaxImageSide);
    // One element per pixel. Widening the width first makes the product a size_t, so it is not
    // computed in 32 bits.
    FUZZ_CHECK(image.pixels.size() == std::size_t{image.width} * image.height);
    return hr;
}

HRESULT ReadTexture(const std::uint8_t* data, std::size_t size) {
    IDirect3DDevice9* device = SharedDevice();
    if (!device) broken("no headless device");
    if (size > 0xFFFFFFFFu) return D3DERR_INVALIDCALL;
    LiveObjectsUnchanged unchanged(device);

    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemory(device, data, static_cast<UINT>(size), &texture);
    if (FAILED(hr)) {
        FUZZ_CHECK(!texture);
        return hr;
    }
    FUZZ_CHECK(texture && texture->GetLevelCount() >= 1);
    // Looks at the largest and the smallest level. A texture with a single level has it checked
    // twice, which does no harm because the lock is released in between.
    for (UINT level : {0u, texture->GetLevelCount() - 1}) {
        D3DSURFACE_DESC desc;
        FUZZ_CHECK(SUCCEEDED(texture->GetLevelDesc(level, &desc)));
        FUZZ_CHECK(desc.Width >= 1 && desc.Width <= 4096 && desc.Height >= 1 && desc.Height <= 4096);
        D3DLOCKED_RECT locked;
        // A refused lock is accepted. Otherwise the last byte is read, at 4 bytes a texel: a 4 x 4
        // level with a pitch of 16 gives offset 3 * 16 + 16 - 1 = 63. The volatile pointer keeps
        // the compiler from dropping the read.
        if (SUCCEEDED(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY))) {
            // The last texel of the last row: the lock covers the whole level.
            const auto* last = static_cast<const volatile std::uint8_t*>(locked.pBits) +
                               static_cast<std::size_t>(desc.Height - 1) * static_cast<std::size_t>(locked.Pitch) +
                               static_cast<std::size_t>(desc.Width) * 4 - 1;
            (void)*last;
            texture->UnlockRect(level);
        }
    }
    release(texture);
    return hr;
}

// The choice depends on the bytes alone, so an input that failed once takes the same path when it
// is run again. The unsigned product simply wraps at 32 bits.
bool CompileGlslFor(const std::uint8_t* data, std::size_t size) {
    std::uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    return hash % kGlslOneIn == 0;
}

HRESULT ReadEffect(const std::uint8_t* data, std::size_t size, bool compileGlsl) {
    // A view over the caller's bytes, without a copy and without a terminating NUL; data has to
    // stay valid through the whole call.
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    d3dx9::EffectDesc desc;
    d3dx9::ParseError error;
    if (!d3dx9::ParseEffect(source, &desc, &error)) {
        FUZZ_CHECK(error.line >= 1 && !error.message.empty());
        return D3DXERR_INVALIDDATA;
    }
    // Every index the parser hands out names something it also handed out.
    for (const d3dx9::SamplerDecl& sampler : desc.samplers) {
        // The sign is tested before the cast, since -1 would turn into a huge unsigned value; the
        // lookup on the next line depends on both tests.
        FUZZ_CHECK(sampler.textureParam >= 0 && static_cast<std::size_t>(sampler.textureParam) < desc.params.size());
        FUZZ_CHECK(desc.params[static_cast<std::size_t>(sampler.textureParam)].type == d3dx9::ParamType::Texture);
    }
    for (const d3dx9::TechniqueDecl& technique : desc.techniques) {
        for (const d3dx9::PassDecl& pass : technique.passes) {
            // A pass must have a pixel block, while -1 is a valid vertex block and means the pass
            // has none.
            FUZZ_CHECK(pass.pixelBlock >= 0 && static_cast<std::size_t>(pass.pixelBlock) < desc.blocks.size());
            FUZZ_CHECK(pass.vertexBlock >= -1 && pass.vertexBlock < static_cast<int>(desc.blocks.size()));
        }
    }
    if (!compileGlsl) return S_OK;

    IDirect3DDevice9* device = SharedDevice();
    if (!device) broken("no headless device");
    LiveObjectsUnchanged unchanged(device);
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* messages = nullptr;
    const HRESULT hr = D3DXCreateEffect(device, data, static_cast<UINT>(size), nullptr, nullptr, D3DXFX_NOT_CLONEABLE,
                                        nullptr, &effect, &messages);
    if (FAILED(hr)) {
        // A failed compile may still hand back messages, so these are released before the return;
        // after a success there must be none.
        FUZZ_CHECK(!effect);
        release(messages);
        return hr;
    }
    FUZZ_CHECK(!messages);
    for (const d3dx9::TechniqueDecl& technique : desc.techniques) {
        D3DXHANDLE handle = effect->GetTechniqueByName(technique.name.c_str());
        FUZZ_CHECK(handle);
        // A technique the device refuses is no broken invariant; the loop moves on to the next.
        // The same goes for a Begin that fails, and End is then not called.
        if (FAILED(effect->SetTechnique(handle))) continue;
        UINT passes = 0;
        if (FAILED(effect->Begin(&passes, 0))) continue;
        FUZZ_CHECK(passes == technique.passes.size());
        for (UINT pass = 0; pass < passes; ++pass) {
            // EndPass pairs with a BeginPass that succeeded, just as End below pairs with a Begin
            // that succeeded.
            if (SUCCEEDED(effect->BeginPass(pass))) effect->EndPass();
        }
        effect->End();
    }
    release(effect);
    return hr;
}

std::size_t ReadCommandLine(const std::uint8_t* data, std::size_t size) {
    // Starts with one empty argument, and each separator opens another. The bytes of "a", newline,
    // "b" give two arguments, a trailing separator leaves an empty one at the end, and no input at
    // all gives a single empty argument.
    std::vector<std::string> args(1);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\0' || c == '\n')
            args.emplace_back();
        else
            args.back() += c;
    }
    const dxut::CommandLineParse parse = dxut::ParseCommandLine(args);
    const dxut::CommandLineOptions& o = parse.options;
    // An option that was not given stays empty and passes; one that was accepted has to lie within
    // its range.
    FUZZ_CHECK(!o.width || (*o.width >= 1 && *o.width <= dxut::kMaxBackBufferSide));
    FUZZ_CHECK(!o.height || (*o.height >= 1 && *o.height <= dxut::kMaxBackBufferSide));
    FUZZ_CHECK(!o.quitAfterFrame || *o.quitAfterFrame >= 1);
    FUZZ_CHECK(!o.constantFrameTime || *o.constantFrameTime > 0.0);
    // Each refused argument is one blank-free piece of what was given.
    std::string all;
    // The newline keeps neighbouring arguments apart. No argument contains one, so a token cannot
    // be matched across the end of one argument and the start of the next.
    for (const std::string& arg : args) all += arg + '\n';
    for (const std::string& token : parse.unrecognized) {
        FUZZ_CHECK(!token.empty());
        FUZZ_CHECK(all.find(token) != std::string::npos);
    }
    // Hands the number of refused pieces back, so that a caller can check it for a known input.
    return parse.unrecognized.size();
}

}  // namespace lensora::fuzz

// The COM-style objects of the device layer and their shared plumbing: the
// device's child bookkeeping and the shadow state that setters record and
// draws flush.
//
// Lifetime: child objects do not hold a reference on their device. The
// device's final Release drops the references its state holds, destroys its
// GL context and returns how many objects the caller still holds (its live
// children, plus the back buffer or auto depth-stencil when the caller kept a
// reference on them); LiveObjectCount counts the same things. A device
// released with live children stays as an inert shell until the last child is
// released, so a late Release is still safe. Each child's GL storage is an
// owner under gl/ that goes with it, after its destructor's body; once the
// context is gone it makes no GL call (gl/gl_names.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/base/ref_counted.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/diagnostics.h"
#include "platform/d3d9/format_table.h"
#include "platform/d3d9/gl/buffer_storage.h"
#include "platform/d3d9/gl/gl_context.h"
#include "platform/d3d9/gl/shader_program.h"
#include "platform/d3d9/gl/state_cache.h"
#include "platform/d3d9/gl/texture_storage.h"
#include "platform/d3d9/log.h"

namespace lensora::d3d9 {

class Device;
class Direct3D;
class Texture;

class Surface final : public RefCounted<IDirect3DSurface9> {
public:
    enum class Kind {
        TextureLevel,  // a level of a Texture; references go to the texture
        Renderbuffer,  // depth-stencil and multisampled colour surfaces
        OwnTexture,    // the back buffer: a colour texture of its own
        SystemMemory,  // CPU memory only (read-back destinations)
        Window,        // the HAL back buffer or its depth-stencil: the window's own framebuffer
    };

    Surface(Device* device, Kind kind, const FormatInfo* format, UINT width, UINT height, DWORD usage, D3DPOOL pool,
            D3DMULTISAMPLE_TYPE multiSample, bool implicit);
    ~Surface() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    D3DPOOL GetPool() override { return m_pool; }
    HRESULT GetDesc(D3DSURFACE_DESC* pDesc) override;
    HRESULT LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect() override;

    // Creates the GL storage; false when GL refuses it.
    bool createStorage();
    // A Window surface becomes a texture (colour) or renderbuffer (depth) of
    // its own; false when it was none or GL refuses the storage.
    bool leaveWindow();
    // A level of container, whose storage it is.
    void setTextureLevel(Texture* container, UINT level);

    Kind kind() const { return m_kind; }
    const FormatInfo* format() const { return m_format; }
    UINT width() const { return m_width; }
    UINT height() const { return m_height; }
    DWORD usage() const { return m_usage; }
    bool implicit() const { return m_implicit; }
    D3DMULTISAMPLE_TYPE multiSample() const { return m_multiSample; }
    Texture* container() const { return m_container; }
    // The GL texture or renderbuffer holding the pixels; 0 where there is none.
    GLuint textureName() const;
    GLuint renderbufferName() const { return m_renderbuffer ? m_renderbuffer->name() : 0; }
    UINT level() const { return m_level; }
    BYTE* systemMemory() { return m_memory.data(); }
    UINT pitch() const { return m_width * m_format->bytesPerPixel; }
    // A single-sampled texture holding this surface's pixels, resolving a
    // multisampled surface first; 0 for system-memory surfaces.
    GLuint resolvedTexture(UINT* pLevel);
    void markRendered();

    // The caller's references on an implicit surface (the device's own
    // bookkeeping never counts).
    ULONG callerRefs() const { return m_refs; }

private:
    void finalRelease() override;

    Device* m_device;
    Kind m_kind;
    const FormatInfo* m_format;
    UINT m_width;
    UINT m_height;
    DWORD m_usage;
    D3DPOOL m_pool;
    D3DMULTISAMPLE_TYPE m_multiSample;
    bool m_implicit;
    Texture* m_container = nullptr;
    UINT m_level = 0;
    std::unique_ptr<TextureStorage> m_texture;            // OwnTexture
    std::unique_ptr<RenderbufferStorage> m_renderbuffer;  // Renderbuffer
    std::vector<BYTE> m_memory;
    bool m_locked = false;
};

class Texture final : public RefCounted<IDirect3DTexture9> {
public:
    Texture(Device* device, const FormatInfo* format, UINT width, UINT height, UINT levels, DWORD usage, D3DPOOL pool);
    ~Texture() override;

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    D3DPOOL GetPool() override { return m_pool; }
    DWORD GetLevelCount() override;
    void GenerateMipSubLevels() override;
    HRESULT GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) override;
    HRESULT GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) override;
    HRESULT LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) override;
    HRESULT UnlockRect(UINT Level) override;

    bool createStorage();
    GLuint textureName() const { return m_storage->name(); }
    const FormatInfo* format() const { return m_format; }
    DWORD usage() const { return m_usage; }
    // Regenerates the mip chain of an auto-mipmapped texture whose level 0
    // was rendered into since the last generation.
    void prepareForSampling();
    void markRendered() { m_mipsStale = (m_usage & D3DUSAGE_AUTOGENMIPMAP) != 0 && m_levels > 1; }

private:
    struct LevelData {
        std::unique_ptr<Surface> surface;
        std::vector<BYTE> shadow;  // CPU copy of a lockable level
        bool locked = false;
        bool uploadAll = false;
        RECT lockedRect = {};
        DWORD lockFlags = 0;
    };

    Device* m_device;
    const FormatInfo* m_format;
    UINT m_width;
    UINT m_height;
    UINT m_levels;
    DWORD m_usage;
    D3DPOOL m_pool;
    std::unique_ptr<TextureStorage> m_storage;
    bool m_mipsStale = false;
    std::vector<LevelData> m_levelData;
};

template <class Interface, class Desc>
class Buffer final : public RefCounted<Interface> {
public:
    Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool, DWORD fvf, D3DFORMAT format);
    ~Buffer() override;

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override;
    D3DRESOURCETYPE GetType() override;
    D3DPOOL GetPool() override { return m_pool; }
    HRESULT Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(Desc* pDesc) override;

    bool createStorage();
    GLuint bufferName() const { return m_storage->name(); }
    UINT length() const { return m_length; }
    D3DFORMAT format() const { return m_format; }

private:
    Device* m_device;
    UINT m_length;
    DWORD m_usage;
    D3DPOOL m_pool;
    DWORD m_fvf;
    D3DFORMAT m_format;
    std::unique_ptr<BufferStorage> m_storage;
    std::vector<BYTE> m_shadow;
    bool m_locked = false;
    UINT m_lockOffset = 0;
    UINT m_lockSize = 0;
    DWORD m_lockFlags = 0;
};

using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

class ShaderProgram final : public RefCounted<IShaderProgram> {
public:
    explicit ShaderProgram(Device* device);
    ~ShaderProgram() override;

    UINT GetUniformCount() override { return static_cast<UINT>(m_uniforms.size()); }
    HRESULT GetUniformDesc(UINT index, UniformDesc* pDesc) override;
    int FindUniform(const char* name) override;
    HRESULT SetFloats(int uniform, const float* values, UINT floatCount) override;
    HRESULT SetInt(int uniform, int value) override;

    HRESULT build(const char* call, const char* vertexSource, const char* fragmentSource, std::string* pLog);
    GLuint programName() const { return m_program->get(); }
    bool hasVertexShader() const { return m_hasVertexShader; }
    // Uploads the values changed since the last upload, and the viewport
    // transform of the pre-transformed stage when it changed.
    void upload(StateCache& cache, const float viewportTransform[4]);

private:
    struct Uniform {
        UniformDesc desc;
        GLint location;
        GLenum glslType;
        UINT components;  // per array element
        UINT offset;      // into m_values
        bool dirty;
    };
    Device* m_device;
    std::unique_ptr<GlProgram> m_program;
    bool m_hasVertexShader = false;
    GLint m_viewportLocation = -1;
    float m_viewportTransform[4] = {};
    std::vector<Uniform> m_uniforms;
    std::vector<float> m_values;  // ints are kept as their float-bit images
    bool m_anyDirty = false;
};

// Compiles and links a program from a caller's vertex shader, or the device's
// pre-transformed vertex stage when vertexSource is null; writes the log on
// failure and returns null. cache: the state cache that binds the program.
std::unique_ptr<GlProgram> LinkProgram(GlContext& context, StateCache& cache, const char* vertexSource,
                                       const char* fragmentSource, std::string* pLog);

class Direct3D final : public RefCounted<IDirect3D9> {
public:
    Direct3D();
    ~Direct3D() override;

    UINT GetAdapterCount() override;
    HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier) override;
    UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format) override;
    HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode) override;
    HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode) override;
    HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat, D3DFORMAT BackBufferFormat,
                            BOOL bWindowed) override;
    HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                              D3DRESOURCETYPE RType, D3DFORMAT CheckFormat) override;
    HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat, BOOL Windowed,
                                       D3DMULTISAMPLE_TYPE MultiSampleType, DWORD* pQualityLevels) override;
    HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                   D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps) override;
    HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                         D3DPRESENT_PARAMETERS* pPresentationParameters,
                         IDirect3DDevice9** ppReturnedDeviceInterface) override;

    // D3D_OK when the adapter exists and the device type can be made; else
    // the reason, reported under call (unavailable: when the type cannot be
    // made on this machine).
    HRESULT checkAdapterAndType(const char* call, UINT adapter, D3DDEVTYPE type, LogItem unavailable);
};

}  // namespace lensora::d3d9

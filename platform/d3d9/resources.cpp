// Surfaces, textures and vertex/index buffers. Lockable resources keep a CPU
// copy that Lock hands out and Unlock uploads; rows are top-down in memory
// and in GL alike, so no copy flips.
#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/d3d9/device.h"

namespace lensora::d3d9 {
namespace {

// Halves the size once per level but never below 1, as GL and Direct3D both define mip chains. For
// a size of 5, levels 0 to 3 give 5, 2, 1 and 1.
UINT levelSize(UINT size, UINT level) { return std::max(1u, size >> level); }

// A buffer call's name in the log, by the buffer's kind.
template <class Interface>
constexpr const char* bufferCall(const char* vertexBufferCall, const char* indexBufferCall) {
    // The kind is known at compile time, so each instantiation of Buffer reports its own
    // interface's name from the shared method bodies.
    return std::is_same_v<Interface, IDirect3DVertexBuffer9> ? vertexBufferCall : indexBufferCall;
}

bool validRect(const RECT* rect, UINT width, UINT height) {
    // Null stands for the whole surface and passes. The right and bottom edges are exclusive, so
    // right may equal the width, while an empty or inverted rectangle fails. The casts to UINT
    // come after the sign checks: left >= 0 and left < right already prove right positive.
    return !rect || (rect->left >= 0 && rect->top >= 0 && rect->left < rect->right && rect->top < rect->bottom &&
                     static_cast<UINT>(rect->right) <= width && static_cast<UINT>(rect->bottom) <= height);
}

}  // namespace

// [SECTION] Surface
Surface::Surface(Device* device, Kind kind, const FormatInfo* format, UINT width, UINT height, DWORD usage,
                 D3DPOOL pool, D3DMULTISAMPLE_TYPE multiSample, bool implicit)
    : m_device(device),
      m_kind(kind),
      m_format(format),
      m_width(width),
      m_height(height),
      m_usage(usage),
      m_pool(pool),
      m_multiSample(multiSample),
      m_implicit(implicit) {
    // Implicit surfaces start with no caller reference; the device owns them.
    if (implicit) m_refs = 0;
    // Only standalone surfaces are counted with the device. A level is covered by its texture's
    // own count and an implicit surface belongs to the device. The destructor tests the same two
    // conditions, and the two must stay in step or the count drifts.
    if (!implicit && kind != Kind::TextureLevel) device->childCreated(pool);
}

// The storage goes after the body, and only while the device's context
// lives (gl_names.h); the draw framebuffer lets go of it first.
Surface::~Surface() {
    if (!m_device->dead()) m_device->forgetFrameRenderTarget(this);
    if (m_texture) m_device->forgetAttachment(m_texture->name(), false);
    if (m_renderbuffer) m_device->forgetAttachment(m_renderbuffer->name(), true);
    if (!m_implicit && m_kind != Kind::TextureLevel) m_device->childDestroyed(m_pool);
}

// A texture level has no count of its own in use: references to it are references to the texture.
// Holding a level therefore keeps the whole texture alive, and the level's address stays valid for
// as long.
ULONG Surface::AddRef() {
    if (m_container) return m_container->AddRef();
    return ++m_refs;
}

ULONG Surface::Release() {
    if (m_container) return m_container->Release();
    // The base version returns 0 without calling finalRelease when the count is already zero,
    // which an implicit surface relies on.
    return RefCounted<IDirect3DSurface9>::Release();
}

void Surface::finalRelease() {
    // Reached when the count drops to zero, which for a texture level never happens because its
    // Release goes to the container. An implicit surface on a live device is kept at zero
    // references and can be handed out again.
    if (!m_implicit) {
        delete this;
        return;
    }
    if (m_device->dead()) {
        // The device pointer is copied first because m_device is gone once the object is deleted,
        // and the device still has to hear that this surface, which outlived it, has been
        // released.
        Device* device = m_device;
        delete this;
        device->orphanReleased();
    }
}

HRESULT Surface::GetDevice(IDirect3DDevice9** ppDevice) {
    LENSORA_D3D9_CALL("IDirect3DSurface9::GetDevice");
    if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (m_device->dead()) return Report(LogItem::DEVICE_RELEASED, kCall);
    // The caller receives a reference of its own and must release it, as with any COM getter.
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* pDesc) {
    LENSORA_D3D9_CALL("IDirect3DSurface9::GetDesc");
    if (!pDesc) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pDesc = {m_format->format, D3DRTYPE_SURFACE, m_usage, m_pool, m_multiSample, 0, m_width, m_height};
    return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    LENSORA_D3D9_CALL("IDirect3DSurface9::LockRect");
    // The texture does its own checks and keeps the lock state per level, so locking through the
    // level surface and through the texture exclude each other.
    if (m_container) return m_container->LockRect(m_level, pLockedRect, pRect, Flags);
    if (!pLockedRect) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (m_kind != Kind::SystemMemory) return Report(LogItem::NOT_LOCKABLE, kCall);
    if (m_locked) return Report(LogItem::ALREADY_LOCKED, kCall);
    if (!validRect(pRect, m_width, m_height)) return Report(LogItem::BAD_RECT, kCall);
    const UINT x = pRect ? static_cast<UINT>(pRect->left) : 0;
    const UINT y = pRect ? static_cast<UINT>(pRect->top) : 0;
    pLockedRect->Pitch = static_cast<INT>(pitch());
    // Rows are pitch() bytes apart and the rectangle only moves the start. With a pitch of 64 and
    // 4 bytes per pixel, a rectangle at x = 3, y = 2 starts at byte 2 * 64 + 3 * 4 = 140.
    pLockedRect->pBits = m_memory.data() + static_cast<size_t>(y) * pitch() + x * m_format->bytesPerPixel;
    m_locked = true;
    return D3D_OK;
}

HRESULT Surface::UnlockRect() {
    LENSORA_D3D9_CALL("IDirect3DSurface9::UnlockRect");
    if (m_container) return m_container->UnlockRect(m_level);
    if (!m_locked) return Report(LogItem::NOT_LOCKED, kCall);
    // The caller wrote straight into m_memory and system memory has no GL object, so there is
    // nothing to upload.
    m_locked = false;
    return D3D_OK;
}

bool Surface::createStorage() {
    switch (m_kind) {
        case Kind::SystemMemory:
            try {
                m_memory.assign(static_cast<size_t>(pitch()) * m_height, 0);
            } catch (const std::bad_alloc&) {
                return false;
            }
            return true;
        case Kind::TextureLevel:
        case Kind::Window:
            return true;
        case Kind::Renderbuffer:
            m_renderbuffer = std::make_unique<RenderbufferStorage>(m_device->context(), m_device->cache());
            return m_renderbuffer->allocate(m_format, m_width, m_height, static_cast<UINT>(m_multiSample));
        case Kind::OwnTexture:
            m_texture = std::make_unique<TextureStorage>(m_device->context(), m_device->cache());
            return m_texture->allocate(m_format, m_width, m_height, 1);
    }
    return false;
}

bool Surface::leaveWindow() {
    if (m_kind != Kind::Window) return false;
    // The kind changes first because createStorage switches on it. Depth becomes a renderbuffer
    // and colour a texture. A second call returns false, as the surface is no longer a window one.
    m_kind = m_format->depth ? Kind::Renderbuffer : Kind::OwnTexture;
    return createStorage();
}

void Surface::setTextureLevel(Texture* container, UINT level) {
    m_container = container;
    m_level = level;
}

GLuint Surface::textureName() const {
    if (m_container) return m_container->textureName();
    return m_texture ? m_texture->name() : 0;
}

void Surface::markRendered() {
    // Only a texture level has a container to tell; for other surfaces this does nothing.
    if (m_container) m_container->markRendered();
}

GLuint Surface::resolvedTexture(UINT* pLevel) {
    *pLevel = m_level;
    if (m_kind != Kind::Renderbuffer) return textureName();
    if (m_format->depth) return 0;
    *pLevel = 0;
    return m_renderbuffer->resolve(m_device->context());
}

// [SECTION] Texture
Texture::Texture(Device* device, const FormatInfo* format, UINT width, UINT height, UINT levels, DWORD usage,
                 D3DPOOL pool)
    : m_device(device),
      m_format(format),
      m_width(width),
      m_height(height),
      m_levels(levels),
      m_usage(usage),
      m_pool(pool) {
    device->childCreated(pool);
}

// As a surface's: the storage goes after the body, while the context lives.
Texture::~Texture() {
    m_levelData.clear();
    if (m_storage) m_device->forgetAttachment(m_storage->name(), false);
    m_device->childDestroyed(m_pool);
}

bool Texture::createStorage() {
    m_storage = std::make_unique<TextureStorage>(m_device->context(), m_device->cache());
    if (!m_storage->allocate(m_format, m_width, m_height, m_levels)) return false;
    // An auto-mipmapped texture shows only its top level to the caller.
    const UINT visibleLevels = GetLevelCount();
    m_levelData.resize(visibleLevels);
    for (UINT level = 0; level < visibleLevels; ++level) {
        auto surface = std::make_unique<Surface>(m_device, Surface::Kind::TextureLevel, m_format,
                                                 levelSize(m_width, level), levelSize(m_height, level),
                                                 m_usage & D3DUSAGE_RENDERTARGET, m_pool, D3DMULTISAMPLE_NONE, false);
        surface->setTextureLevel(this, level);
        m_levelData[level].surface = std::move(surface);
    }
    return true;
}

DWORD Texture::GetLevelCount() {
    // Direct3D: the sublevels of an auto-generated chain are not addressable.
    return (m_usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : m_levels;
}

HRESULT Texture::GetDevice(IDirect3DDevice9** ppDevice) {
    LENSORA_D3D9_CALL("IDirect3DTexture9::GetDevice");
    if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (m_device->dead()) return Report(LogItem::DEVICE_RELEASED, kCall);
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

void Texture::GenerateMipSubLevels() {
    if (!(m_usage & D3DUSAGE_AUTOGENMIPMAP) || m_levels < 2 || m_device->dead()) return;
    m_device->makeCurrent();
    m_storage->generateMips();
    m_mipsStale = false;
}

void Texture::prepareForSampling() {
    // Generation waits until the texture is about to be sampled, so several changes in a row cost
    // one rebuild.
    if (m_mipsStale) GenerateMipSubLevels();
}

HRESULT Texture::GetLevelDesc(UINT Level, D3DSURFACE_DESC* pDesc) {
    LENSORA_D3D9_CALL("IDirect3DTexture9::GetLevelDesc");
    if (!pDesc) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Level >= m_levelData.size()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Level");
    *pDesc = {m_format->format,          D3DRTYPE_SURFACE,          m_usage, m_pool, D3DMULTISAMPLE_NONE, 0,
              levelSize(m_width, Level), levelSize(m_height, Level)};
    return D3D_OK;
}

HRESULT Texture::GetSurfaceLevel(UINT Level, IDirect3DSurface9** ppSurfaceLevel) {
    LENSORA_D3D9_CALL("IDirect3DTexture9::GetSurfaceLevel");
    if (!ppSurfaceLevel) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppSurfaceLevel = nullptr;
    if (Level >= m_levelData.size()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Level");
    // Counts on the texture itself, which is where the surface's own Release goes, so the caller's
    // later Release balances it.
    AddRef();
    *ppSurfaceLevel = m_levelData[Level].surface.get();
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT Level, D3DLOCKED_RECT* pLockedRect, const RECT* pRect, DWORD Flags) {
    LENSORA_D3D9_CALL("IDirect3DTexture9::LockRect");
    if (!pLockedRect) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Level >= m_levelData.size()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Level");
    // Direct3D locks only CPU-backed pools and dynamic textures; render
    // targets are read back through GetRenderTargetData.
    if ((m_usage & D3DUSAGE_RENDERTARGET) || (m_pool == D3DPOOL_DEFAULT && !(m_usage & D3DUSAGE_DYNAMIC))) {
        return Report(LogItem::NOT_LOCKABLE, kCall);
    }
    LevelData& data = m_levelData[Level];
    const UINT width = levelSize(m_width, Level), height = levelSize(m_height, Level);
    if (data.locked) return Report(LogItem::ALREADY_LOCKED, kCall);
    if (!validRect(pRect, width, height)) return Report(LogItem::BAD_RECT, kCall);
    const UINT pitch = width * m_format->bytesPerPixel;
    // The copy is made at the level's first lock, so textures that are never locked cost no CPU
    // memory. It is zeroed, while the GL level was allocated without data, so uploadAll makes the
    // next unlock send the whole level and bring the two into agreement.
    if (data.shadow.empty()) {
        try {
            data.shadow.assign(static_cast<size_t>(pitch) * height, 0);
        } catch (const std::bad_alloc&) {
            return Report(LogItem::OUT_OF_MEMORY, kCall, "the lock's copy");
        }
        data.uploadAll = true;
    }
    // The rectangle and flags are remembered because UnlockRect receives only the level. A null
    // rectangle is stored as the full level.
    data.lockedRect = pRect ? *pRect : RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)};
    data.lockFlags = Flags;
    data.locked = true;
    pLockedRect->Pitch = static_cast<INT>(pitch);
    // The pitch is the full row even for a small rectangle. In a 16-pixel-wide level at 4 bytes
    // per pixel, left = 4 and top = 2 give 2 * 64 + 16 = byte 144.
    pLockedRect->pBits = data.shadow.data() + static_cast<size_t>(data.lockedRect.top) * pitch +
                         static_cast<size_t>(data.lockedRect.left) * m_format->bytesPerPixel;
    return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT Level) {
    LENSORA_D3D9_CALL("IDirect3DTexture9::UnlockRect");
    if (Level >= m_levelData.size()) return Report(LogItem::INDEX_OUT_OF_RANGE, kCall, "Level");
    if (!m_levelData[Level].locked) return Report(LogItem::NOT_LOCKED, kCall);
    LevelData& data = m_levelData[Level];
    data.locked = false;
    if ((data.lockFlags & D3DLOCK_READONLY) && !data.uploadAll) return D3D_OK;
    if (m_device->dead()) return D3D_OK;
    const UINT width = levelSize(m_width, Level), height = levelSize(m_height, Level);
    const RECT r = data.uploadAll ? RECT{0, 0, static_cast<LONG>(width), static_cast<LONG>(height)} : data.lockedRect;
    data.uploadAll = false;
    m_device->makeCurrent();
    const BYTE* first = data.shadow.data() +
                        (static_cast<size_t>(r.top) * width + static_cast<size_t>(r.left)) * m_format->bytesPerPixel;
    m_storage->upload(Level, r, width, first);
    if (Level == 0) markRendered();
    return D3D_OK;
}

// [SECTION] Vertex and index buffers
template <class Interface, class Desc>
Buffer<Interface, Desc>::Buffer(Device* device, UINT length, DWORD usage, D3DPOOL pool, DWORD fvf, D3DFORMAT format)
    : m_device(device), m_length(length), m_usage(usage), m_pool(pool), m_fvf(fvf), m_format(format) {
    // Only one of fvf and format reaches the caller: GetDesc returns the first for a vertex buffer
    // and the second for an index buffer.
    device->childCreated(pool);
}

// The storage goes after the body, while the context lives (gl_names.h).
template <class Interface, class Desc>
Buffer<Interface, Desc>::~Buffer() {
    m_device->childDestroyed(m_pool);
}

template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::GetDevice(IDirect3DDevice9** ppDevice) {
    LENSORA_D3D9_CALL(bufferCall<Interface>("IDirect3DVertexBuffer9::GetDevice", "IDirect3DIndexBuffer9::GetDevice"));
    if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (m_device->dead()) return Report(LogItem::DEVICE_RELEASED, kCall);
    m_device->AddRef();
    *ppDevice = m_device;
    return D3D_OK;
}

// GetType and GetDesc are written once per buffer kind, since the resource type and the
// description's layout differ; the other methods share one body.
template <>
D3DRESOURCETYPE VertexBuffer::GetType() {
    return D3DRTYPE_VERTEXBUFFER;
}
template <>
D3DRESOURCETYPE IndexBuffer::GetType() {
    return D3DRTYPE_INDEXBUFFER;
}

template <>
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc) {
    LENSORA_D3D9_CALL("IDirect3DVertexBuffer9::GetDesc");
    if (!pDesc) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pDesc = {D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_usage, m_pool, m_length, m_fvf};
    return D3D_OK;
}
template <>
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc) {
    LENSORA_D3D9_CALL("IDirect3DIndexBuffer9::GetDesc");
    if (!pDesc) return Report(LogItem::NULL_ARGUMENT, kCall);
    *pDesc = {m_format, D3DRTYPE_INDEXBUFFER, m_usage, m_pool, m_length};
    return D3D_OK;
}

template <class Interface, class Desc>
bool Buffer<Interface, Desc>::createStorage() {
    try {
        m_shadow.assign(m_length, 0);
    } catch (const std::bad_alloc&) {
        return false;
    }
    m_storage = std::make_unique<BufferStorage>(m_device->context(), m_device->cache());
    return m_storage->allocate(m_length, m_shadow.data(), (m_usage & D3DUSAGE_DYNAMIC) != 0);
}

template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::Lock(UINT OffsetToLock, UINT SizeToLock, void** ppbData, DWORD Flags) {
    LENSORA_D3D9_CALL(bufferCall<Interface>("IDirect3DVertexBuffer9::Lock", "IDirect3DIndexBuffer9::Lock"));
    if (!ppbData) return Report(LogItem::NULL_ARGUMENT, kCall);
    *ppbData = nullptr;
    if (m_locked) return Report(LogItem::ALREADY_LOCKED, kCall);
    if (OffsetToLock > m_length) return Report(LogItem::BAD_LOCK_RANGE, kCall);
    // A size of 0 means everything from the offset on. In a buffer of 100 bytes, offset 40 with
    // size 0 locks 60 bytes.
    if (SizeToLock == 0) SizeToLock = m_length - OffsetToLock;
    // Comparing with the remaining length avoids adding offset and size, which could wrap. The
    // subtraction cannot, as the offset was checked first. With length 100 and offset 40, a size
    // of 61 is refused.
    if (SizeToLock > m_length - OffsetToLock) return Report(LogItem::BAD_LOCK_RANGE, kCall);
    m_locked = true;
    m_lockOffset = OffsetToLock;
    m_lockSize = SizeToLock;
    m_lockFlags = Flags;
    *ppbData = m_shadow.data() + OffsetToLock;
    return D3D_OK;
}

template <class Interface, class Desc>
HRESULT Buffer<Interface, Desc>::Unlock() {
    LENSORA_D3D9_CALL(bufferCall<Interface>("IDirect3DVertexBuffer9::Unlock", "IDirect3DIndexBuffer9::Unlock"));
    if (!m_locked) return Report(LogItem::NOT_LOCKED, kCall);
    m_locked = false;
    if ((m_lockFlags & D3DLOCK_READONLY) || m_device->dead()) return D3D_OK;
    m_device->makeCurrent();
    if (m_lockFlags & D3DLOCK_DISCARD)
        m_storage->replace(m_length, m_shadow.data());
    else
        m_storage->write(m_lockOffset, m_lockSize, m_shadow.data() + m_lockOffset);
    return D3D_OK;
}

// The member definitions are in this source file, so both buffer kinds are instantiated here for
// the rest of the program to link against. This follows the specializations above, which must be
// declared before an instantiation uses them.
template class Buffer<IDirect3DVertexBuffer9, D3DVERTEXBUFFER_DESC>;
template class Buffer<IDirect3DIndexBuffer9, D3DINDEXBUFFER_DESC>;

}  // namespace lensora::d3d9

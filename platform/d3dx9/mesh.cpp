// ID3DXMesh: the mesh's contents live in plain arrays (the authoritative
// copy, which every mesh operation reads) and are copied into the device's
// vertex and index buffers whenever they change.
#include "platform/d3dx9/mesh.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/base/fault.h"
#include "platform/base/ref_counted.h"
#include "platform/d3dx9/log.h"
#include "platform/d3dx9/mesh_data.h"
#include "platform/d3dx9/read_file.h"
#include "platform/d3dx9/utf8.h"
#include "platform/d3dx9/xfile_scan.h"

namespace lensora::d3dx9 {
namespace {

// Keeps triangle meshes in memory, loads them from .x data and draws them by attribute. The
// loaders check their arguments, have the data scanned and imported into a MeshContent, and pass
// it to createMesh, which builds a Mesh and its device buffers. Inside a Mesh, m_content is what
// the operations read and change; uploadVertices and uploadIndices copy it to the device, and the
// draw ranges are rebuilt from it at the next DrawSubset after they go stale. Drawing, cloning,
// optimising and computing normals are refused while a lock is open, since the caller may then be
// halfway through a change.
constexpr DWORD kKnownOptions = D3DXMESH_32BIT | D3DXMESH_DONOTCLIP | D3DXMESH_POINTS | D3DXMESH_RTPATCHES |
                                D3DXMESH_NPATCHES | D3DXMESH_SYSTEMMEM | D3DXMESH_MANAGED | D3DXMESH_WRITEONLY |
                                D3DXMESH_DYNAMIC | D3DXMESH_SOFTWAREPROCESSING | D3DXMESH_VB_SHARE | D3DXMESH_USEHWONLY;
// OptimizeInplace refuses bits outside this set and hands the rest to optimizeMesh.
constexpr DWORD kKnownOptimizeFlags = D3DXMESHOPT_DEVICEINDEPENDENT | D3DXMESHOPT_COMPACT | D3DXMESHOPT_ATTRSORT |
                                      D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER | D3DXMESHOPT_IGNOREVERTS |
                                      D3DXMESHOPT_DONOTSPLIT;
// 64 MiB (67108864 bytes), applied alike to files and to data already in memory.
constexpr std::size_t kMaxXFileBytes = 64u << 20;

// The vertex and index buffers have option bits of their own, so the caller passes the pair to
// test. Managed wins when both bits are set; neither means the default pool.
D3DPOOL poolOf(DWORD options, DWORD managedBit, DWORD systemBit) {
    if (options & managedBit) return D3DPOOL_MANAGED;
    if (options & systemBit) return D3DPOOL_SYSTEMMEM;
    return D3DPOOL_DEFAULT;
}

DWORD usageOf(DWORD options, DWORD writeOnlyBit, DWORD dynamicBit, DWORD softwareBit) {
    return (options & writeOnlyBit ? D3DUSAGE_WRITEONLY : 0) | (options & dynamicBit ? D3DUSAGE_DYNAMIC : 0) |
           (options & softwareBit ? D3DUSAGE_SOFTWAREPROCESSING : 0);
}

// Reads three entries for each face, which the caller's array must hold. With 2 faces, 0, 1 and
// kNoNeighbour pass and 2 is refused, so later code can use an entry as a face index.
bool validAdjacency(const DWORD* adjacency, std::size_t faceCount) {
    for (std::size_t i = 0; i < faceCount * 3; ++i)
        if (adjacency[i] != kNoNeighbour && adjacency[i] >= faceCount) return false;
    return true;
}

// The device's buffers for one set of contents.
struct DeviceBuffers {
    // Plain pointers without a destructor: copying the struct adds no reference, so one copy has
    // to be treated as the owner and released. Clearing the pointers makes a second release
    // harmless.
    IDirect3DVertexBuffer9* vb = nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    void release() {
        if (vb) vb->Release();
        if (ib) ib->Release();
        vb = nullptr;
        ib = nullptr;
    }
};

// Holds one reference on the device and one on each of its buffers. Its three locks are
// independent of each other and may be open together; m_locks counts them.
class Mesh final : public RefCounted<ID3DXMesh> {
public:
    Mesh(IDirect3DDevice9* device, DWORD options, MeshContent content)
        : m_device(device), m_options(options), m_layout(layoutOf(content.fvf)), m_content(std::move(content)) {
        m_device->AddRef();
    }

    // Makes the device's buffers; on failure the mesh is unusable and the
    // caller releases it.
    HRESULT init() {
        // Filled through a local, so m_buffers stays null until both buffers exist and hold the
        // contents. The destructor can then run on a mesh whose init failed.
        DeviceBuffers buffers;
        const HRESULT hr = makeBuffers(&buffers);
        if (FAILED(hr)) return hr;
        m_buffers = buffers;
        return S_OK;
    }

    HRESULT DrawSubset(DWORD AttribId) override {
        if (m_locks != 0) return Report(LogItem::CALL_ORDER, "ID3DXMesh::DrawSubset", "the mesh is locked");
        // Index and attribute changes merely mark the ranges stale; the rebuild waits until
        // something is drawn, so several edits in a row cost one rebuild.
        if (m_rangesStale) buildRanges();
        HRESULT hr = S_OK;
        bool bound = false;
        for (const Range& r : m_ranges) {
            if (r.attribute != AttribId) continue;
            // State is set at the first matching range and shared by the rest. An attribute no
            // face has leaves the device untouched and still returns S_OK.
            if (!bound) {
                if (FAILED(hr = m_device->SetFVF(m_content.fvf))) return hr;
                if (FAILED(hr = m_device->SetStreamSource(0, m_buffers.vb, 0, m_layout.stride))) return hr;
                if (FAILED(hr = m_device->SetIndices(m_buffers.ib))) return hr;
                bound = true;
            }
            // The indices are absolute, hence base vertex 0. A range using vertices 4 to 9 passes
            // 4 as the lowest and 9 - 4 + 1 = 6 as the count; a range that begins at face 10
            // starts at index 30.
            hr = m_device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, r.minVertex, r.maxVertex - r.minVertex + 1,
                                                r.firstFace * 3, r.faceCount);
            if (FAILED(hr)) return hr;
        }
        return S_OK;
    }
    DWORD GetNumFaces() override { return static_cast<DWORD>(m_content.faceCount()); }
    DWORD GetNumVertices() override { return static_cast<DWORD>(m_content.vertexCount()); }
    DWORD GetFVF() override { return m_content.fvf; }
    DWORD GetNumBytesPerVertex() override { return m_layout.stride; }
    DWORD GetOptions() override { return m_options; }
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override {
        if (!ppDevice) return Report(LogItem::NULL_ARGUMENT, "ID3DXMesh::GetDevice");
        m_device->AddRef();
        *ppDevice = m_device;
        return S_OK;
    }

    HRESULT CloneMeshFVF(DWORD Options, DWORD FVF, IDirect3DDevice9* pD3DDevice, ID3DXMesh** ppCloneMesh) override;

    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** ppVB) override {
        if (!ppVB) return Report(LogItem::NULL_ARGUMENT, "ID3DXMesh::GetVertexBuffer");
        // The caller gets a reference of its own and must release it. OptimizeInplace replaces the
        // mesh's buffers, so a pointer fetched earlier then no longer names what the mesh draws.
        m_buffers.vb->AddRef();
        *ppVB = m_buffers.vb;
        return S_OK;
    }
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** ppIB) override {
        if (!ppIB) return Report(LogItem::NULL_ARGUMENT, "ID3DXMesh::GetIndexBuffer");
        m_buffers.ib->AddRef();
        *ppIB = m_buffers.ib;
        return S_OK;
    }

    HRESULT LockVertexBuffer(DWORD Flags, LPVOID* ppData) override {
        constexpr const char* kCall = "ID3DXMesh::LockVertexBuffer";
        if (!ppData) return Report(LogItem::NULL_ARGUMENT, kCall);
        if (m_vertexLock) return Report(LogItem::CALL_ORDER, kCall);
        // The caller gets a pointer straight into m_content, not into the device's buffer. The
        // kind of lock decides whether unlocking uploads.
        m_vertexLock = Flags & D3DLOCK_READONLY ? kReadLock : kWriteLock;
        ++m_locks;
        *ppData = m_content.vertices.data();
        return S_OK;
    }
    HRESULT UnlockVertexBuffer() override {
        if (!m_vertexLock) return Report(LogItem::CALL_ORDER, "ID3DXMesh::UnlockVertexBuffer");
        const bool written = m_vertexLock == kWriteLock;
        m_vertexLock = 0;
        --m_locks;
        // A read lock skips the upload. After a write lock the whole array is copied, whichever
        // part was changed.
        return written ? uploadVertices(m_buffers.vb) : S_OK;
    }

    HRESULT LockIndexBuffer(DWORD Flags, LPVOID* ppData) override {
        constexpr const char* kCall = "ID3DXMesh::LockIndexBuffer";
        if (!ppData) return Report(LogItem::NULL_ARGUMENT, kCall);
        if (m_indexLock) return Report(LogItem::CALL_ORDER, kCall);
        try {
            // Unlike vertices, indices are lent out as a copy: they may need narrowing to 16 bits,
            // and UnlockIndexBuffer can then refuse a bad change with m_content still intact.
            if (is32Bit()) {
                m_lockedIndices32 = m_content.indices;
            } else {
                m_lockedIndices16.assign(m_content.indices.begin(), m_content.indices.end());
            }
        } catch (const std::bad_alloc&) {
            return Report(LogItem::OUT_OF_MEMORY, kCall);
        }
        // Set after the copy has succeeded, so running out of memory leaves no lock open.
        m_indexLock = Flags & D3DLOCK_READONLY ? kReadLock : kWriteLock;
        ++m_locks;
        *ppData = is32Bit() ? static_cast<void*>(m_lockedIndices32.data()) : m_lockedIndices16.data();
        return S_OK;
    }
    HRESULT UnlockIndexBuffer() override {
        constexpr const char* kCall = "ID3DXMesh::UnlockIndexBuffer";
        if (!m_indexLock) return Report(LogItem::CALL_ORDER, kCall);
        const bool written = m_indexLock == kWriteLock;
        // The lock is closed before the indices are checked, so it is gone even when the change is
        // refused.
        m_indexLock = 0;
        --m_locks;
        if (!written) return S_OK;
        // Back to 32 bits, the width m_content uses whatever the mesh's index format is.
        std::vector<std::uint32_t> indices =
            is32Bit() ? m_lockedIndices32
                      : std::vector<std::uint32_t>(m_lockedIndices16.begin(), m_lockedIndices16.end());
        const std::size_t vertexCount = m_content.vertexCount();
        // Every mesh operation indexes the vertices with these: one past the
        // end would be a read out of bounds, so such a change is refused.
        if (std::any_of(indices.begin(), indices.end(), [&](std::uint32_t i) { return i >= vertexCount; })) {
            return Report(LogItem::INDEX_PAST_VERTICES, kCall, (std::to_string(vertexCount) + " vertices").c_str());
        }
        m_content.indices = std::move(indices);
        // The ranges record the lowest and highest vertex of their faces, which new indices can
        // change.
        m_rangesStale = true;
        return uploadIndices(m_buffers.ib);
    }

    HRESULT LockAttributeBuffer(DWORD Flags, DWORD** ppData) override {
        constexpr const char* kCall = "ID3DXMesh::LockAttributeBuffer";
        if (!ppData) return Report(LogItem::NULL_ARGUMENT, kCall);
        if (m_attributeLock) return Report(LogItem::CALL_ORDER, kCall);
        m_attributeLock = Flags & D3DLOCK_READONLY ? kReadLock : kWriteLock;
        ++m_locks;
        *ppData = m_content.attributes.data();
        return S_OK;
    }
    HRESULT UnlockAttributeBuffer() override {
        if (!m_attributeLock) return Report(LogItem::CALL_ORDER, "ID3DXMesh::UnlockAttributeBuffer");
        // Attributes have no counterpart on the device, so there is nothing to upload; the draw
        // ranges are all that depends on them.
        if (m_attributeLock == kWriteLock) m_rangesStale = true;
        m_attributeLock = 0;
        --m_locks;
        return S_OK;
    }

    HRESULT GenerateAdjacency(FLOAT Epsilon, DWORD* pAdjacency) override {
        constexpr const char* kCall = "ID3DXMesh::GenerateAdjacency";
        if (!pAdjacency) return Report(LogItem::NULL_ARGUMENT, kCall);
        LENSORA_FAULT_POINT(kCall);
        try {
            // Works from positions and indices in m_content and writes three entries per face to
            // pAdjacency, which the caller must have sized for that.
            generateAdjacency(positions(), m_content.indices.data(), m_content.faceCount(), Epsilon, pAdjacency);
        } catch (const std::bad_alloc&) {
            return Report(LogItem::OUT_OF_MEMORY, kCall);
        }
        return S_OK;
    }

    HRESULT OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                            ID3DXBuffer** ppVertexRemap) override;

    // Reached through D3DXComputeNormals. The normals are written over those in m_content, then
    // the whole vertex array is uploaded.
    HRESULT computeNormalsInPlace(const char* call, const DWORD* adjacency) {
        // A negative offset in the layout means the vertex format lacks that component.
        if (m_layout.normal < 0) return Report(LogItem::BAD_ARGUMENT, call, "a mesh without normals");
        if (m_locks != 0) return Report(LogItem::CALL_ORDER, call, "the mesh is locked");
        if (adjacency && !validAdjacency(adjacency, m_content.faceCount())) {
            return Report(LogItem::BAD_ARGUMENT, call, "pAdjacency");
        }
        try {
            computeNormals(m_content.vertices.data(), m_layout.stride, m_content.vertexCount(), m_layout.normal,
                           m_content.indices.data(), m_content.faceCount(), adjacency);
        } catch (const std::bad_alloc&) {
            return Report(LogItem::OUT_OF_MEMORY, call);
        }
        return uploadVertices(m_buffers.vb);
    }

private:
    ~Mesh() override {
        m_buffers.release();
        m_device->Release();
    }

    // These are the values of the three lock fields; 0 there means not locked.
    static constexpr int kReadLock = 1;
    static constexpr int kWriteLock = 2;

    // Faces of one attribute that follow each other, drawn with one call.
    struct Range {
        DWORD attribute;
        UINT firstFace;
        UINT faceCount;
        UINT minVertex;
        UINT maxVertex;
    };

    bool is32Bit() const { return m_options & D3DXMESH_32BIT; }
    // A view into m_content without a copy, so it must not outlive a change to the vertex array.
    PositionView positions() const { return {m_content.vertices.data(), m_layout.stride, m_content.vertexCount()}; }

    // One pass that starts a new range wherever the attribute changes. Attributes 0, 0, 1, 0 give
    // three ranges, with faces 0-1, 2 and 3, so DrawSubset(0) makes two draw calls. Sorting the
    // faces by attribute brings that down to one.
    void buildRanges() {
        m_ranges.clear();
        const std::size_t faces = m_content.faceCount();
        for (std::size_t f = 0; f < faces;) {
            // The lowest vertex starts at the largest UINT and the highest at 0, so the first
            // corner replaces both. The inner loop always takes at least the face the range starts
            // with, so f moves on.
            Range r{m_content.attributes[f], static_cast<UINT>(f), 0, ~0u, 0};
            for (; f < faces && m_content.attributes[f] == r.attribute; ++f, ++r.faceCount)
                for (int c = 0; c < 3; ++c) {
                    r.minVertex = std::min(r.minVertex, m_content.indices[f * 3 + c]);
                    r.maxVertex = std::max(r.maxVertex, m_content.indices[f * 3 + c]);
                }
            m_ranges.push_back(r);
        }
        m_rangesStale = false;
    }

    // Builds buffers for the current m_content without touching m_buffers, which lets
    // OptimizeInplace keep the old pair until the new one is complete.
    HRESULT makeBuffers(DeviceBuffers* out) {
        const UINT vbBytes = static_cast<UINT>(m_content.vertices.size());
        // 300 indices take 600 bytes at 16 bits and 1200 at 32.
        const UINT ibBytes = static_cast<UINT>(m_content.indices.size() * (is32Bit() ? 4 : 2));
        HRESULT hr = m_device->CreateVertexBuffer(
            vbBytes, usageOf(m_options, D3DXMESH_VB_WRITEONLY, D3DXMESH_VB_DYNAMIC, D3DXMESH_VB_SOFTWAREPROCESSING),
            m_content.fvf, poolOf(m_options, D3DXMESH_VB_MANAGED, D3DXMESH_VB_SYSTEMMEM), &out->vb, nullptr);
        if (SUCCEEDED(hr))
            hr = m_device->CreateIndexBuffer(
                ibBytes, usageOf(m_options, D3DXMESH_IB_WRITEONLY, D3DXMESH_IB_DYNAMIC, D3DXMESH_IB_SOFTWAREPROCESSING),
                is32Bit() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                poolOf(m_options, D3DXMESH_IB_MANAGED, D3DXMESH_IB_SYSTEMMEM), &out->ib, nullptr);
        if (SUCCEEDED(hr)) hr = uploadVertices(out->vb);
        if (SUCCEEDED(hr)) hr = uploadIndices(out->ib);
        // Also frees a vertex buffer whose index buffer could not be made, so the caller gets both
        // or neither.
        if (FAILED(hr)) out->release();
        m_rangesStale = true;
        return hr;
    }

    HRESULT uploadVertices(IDirect3DVertexBuffer9* vb) {
        void* p = nullptr;
        // Discard lets the driver hand out fresh memory instead of waiting for the GPU. That fits
        // because the whole buffer is rewritten, and Direct3D takes the flag for dynamic buffers
        // only.
        const DWORD flags = m_options & D3DXMESH_VB_DYNAMIC ? D3DLOCK_DISCARD : 0;
        HRESULT hr = vb->Lock(0, 0, &p, flags);
        if (FAILED(hr)) return hr;
        std::memcpy(p, m_content.vertices.data(), m_content.vertices.size());
        return vb->Unlock();
    }
    HRESULT uploadIndices(IDirect3DIndexBuffer9* ib) {
        void* p = nullptr;
        const DWORD flags = m_options & D3DXMESH_IB_DYNAMIC ? D3DLOCK_DISCARD : 0;
        HRESULT hr = ib->Lock(0, 0, &p, flags);
        if (FAILED(hr)) return hr;
        if (is32Bit()) {
            std::memcpy(p, m_content.indices.data(), m_content.indices.size() * 4);
        } else {
            // Narrowing loses nothing as long as the vertex count stays within what
            // effectiveOptions allows for 16 bits, since indices lie below that count.
            auto* out = static_cast<std::uint16_t*>(p);
            for (std::size_t i = 0; i < m_content.indices.size(); ++i)
                out[i] = static_cast<std::uint16_t>(m_content.indices[i]);
        }
        return ib->Unlock();
    }

    IDirect3DDevice9* m_device;
    DWORD m_options;
    FvfLayout m_layout;
    MeshContent m_content;
    DeviceBuffers m_buffers;
    // The caller's view of the indices while that lock is open; is32Bit selects which of the two
    // arrays is used.
    std::vector<std::uint32_t> m_lockedIndices32;
    std::vector<std::uint16_t> m_lockedIndices16;
    int m_vertexLock = 0;
    int m_indexLock = 0;
    int m_attributeLock = 0;
    // Open locks of all three kinds, from 0 to 3. Each successful lock adds one and its unlock
    // takes one away, so a nonzero value blocks the operations that need settled contents.
    int m_locks = 0;
    std::vector<Range> m_ranges;
    bool m_rangesStale = true;
};

// Options as a mesh keeps them: 16-bit indices cannot name more than 65535
// vertices, so larger meshes get 32-bit ones.
DWORD effectiveOptions(DWORD options, std::size_t vertexCount) {
    // 65535 vertices keep the options as given; 65536 add the 32-bit bit, which GetOptions then
    // reports as well.
    return vertexCount > 0xFFFF ? options | D3DXMESH_32BIT : options;
}

HRESULT createMesh(const char* call, IDirect3DDevice9* device, DWORD options, MeshContent content, ID3DXMesh** ppMesh) {
    Mesh* mesh = nullptr;
    try {
        mesh = new Mesh(device, effectiveOptions(options, content.vertexCount()), std::move(content));
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, call);
    }
    // The constructor makes no device buffers, so init must succeed before the mesh is handed out.
    // On failure Release undoes the construction and *ppMesh is not written.
    const HRESULT hr = mesh->init();
    if (FAILED(hr)) {
        mesh->Release();
        return hr;
    }
    *ppMesh = mesh;
    return S_OK;
}

// Converts the vertices to another FVF and may target another device. Faces and attributes carry
// over unchanged, and the clone shares no buffers with this mesh.
HRESULT Mesh::CloneMeshFVF(DWORD Options, DWORD FVF, IDirect3DDevice9* pD3DDevice, ID3DXMesh** ppCloneMesh) {
    constexpr const char* kCall = "ID3DXMesh::CloneMeshFVF";
    if (!ppCloneMesh || !pD3DDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
    if (Options & ~kKnownOptions) return Report(LogItem::BAD_ARGUMENT, kCall, "Options");
    *ppCloneMesh = nullptr;
    const FvfLayout to = layoutOf(FVF);
    if (!to.valid) return Report(LogItem::BAD_ARGUMENT, kCall, "an FVF meshes do not take");
    if (m_locks != 0) return Report(LogItem::CALL_ORDER, kCall, "the mesh is locked");
    LENSORA_FAULT_POINT(kCall);
    MeshContent clone;
    try {
        clone.fvf = FVF;
        clone.indices = m_content.indices;
        clone.attributes = m_content.attributes;
        const std::size_t count = m_content.vertexCount();
        // Zero filled, so a component the source lacks, such as a normal the new format adds,
        // reads as 0 in the clone.
        clone.vertices.assign(count * to.stride, 0);
        const FvfLayout& from = m_layout;
        // Copies one component for every vertex, stepping by each format's own stride. A component
        // missing on either side is skipped.
        auto copy = [&](int fromOffset, int toOffset, std::size_t bytes) {
            if (fromOffset < 0 || toOffset < 0) return;
            for (std::size_t v = 0; v < count; ++v)
                std::memcpy(&clone.vertices[v * to.stride + toOffset],
                            &m_content.vertices[v * from.stride + fromOffset], bytes);
        };
        // The position: three floats at the start of the vertex in both formats.
        copy(0, 0, 12);
        copy(from.normal, to.normal, 12);
        copy(from.diffuse, to.diffuse, 4);
        copy(from.specular, to.specular, 4);
        // Sets are copied as two floats, 8 bytes each, up to the smaller count: from 2 sets to 1
        // copies 8 bytes, from 1 to 2 copies 8 and leaves the second set zero.
        copy(from.texCoords, to.texCoords, 8 * std::min(from.texCount, to.texCount));
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, kCall);
    }
    return createMesh(kCall, pD3DDevice, Options, std::move(clone), ppCloneMesh);
}

// Optimises a copy of the contents and puts it in place only when the device holds it too. The
// outputs the caller asked for are filled at the end, after the last step that can return a
// failure.
HRESULT Mesh::OptimizeInplace(DWORD Flags, const DWORD* pAdjacencyIn, DWORD* pAdjacencyOut, DWORD* pFaceRemap,
                              ID3DXBuffer** ppVertexRemap) {
    constexpr const char* kCall = "ID3DXMesh::OptimizeInplace";
    if (Flags & ~kKnownOptimizeFlags) return Report(LogItem::BAD_ARGUMENT, kCall, "Flags");
    if (m_locks != 0) return Report(LogItem::CALL_ORDER, kCall, "the mesh is locked");
    const std::size_t faces = m_content.faceCount();
    if (pAdjacencyIn && !validAdjacency(pAdjacencyIn, faces)) {
        return Report(LogItem::BAD_ARGUMENT, kCall, "pAdjacencyIn");
    }
    if (ppVertexRemap) *ppVertexRemap = nullptr;
    LENSORA_FAULT_POINT(kCall);

    MeshContent optimized;
    std::vector<DWORD> adjacency;
    OptimizeResult result;
    ID3DXBuffer* vertexRemap = nullptr;
    try {
        // A copy, so m_content is untouched if memory runs out partway.
        optimized = m_content;
        // Without input adjacency the vector goes in empty; its size afterwards tells whether
        // optimizeMesh has left a usable result in it.
        if (pAdjacencyIn) adjacency.assign(pAdjacencyIn, pAdjacencyIn + faces * 3);
        result = optimizeMesh(&optimized, Flags, &adjacency);
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, kCall);
    }
    // Created before the swap, so a failure here needs nothing undone.
    if (ppVertexRemap) {
        const HRESULT hr =
            D3DXCreateBuffer(static_cast<DWORD>(result.vertexRemap.size() * sizeof(DWORD)), &vertexRemap);
        if (FAILED(hr)) return hr;
        if (!result.vertexRemap.empty())
            std::memcpy(vertexRemap->GetBufferPointer(), result.vertexRemap.data(), result.vertexRemap.size() * 4);
    }

    // New buffers first, so that a failure leaves the mesh as it was.
    std::swap(m_content, optimized);
    DeviceBuffers buffers;
    // makeBuffers reads m_content, so the optimised contents have to be swapped in first. It also
    // marks the draw ranges stale, which the new face order requires.
    const HRESULT hr = makeBuffers(&buffers);
    if (FAILED(hr)) {
        // Puts the old contents back; m_buffers was never changed and still matches them.
        std::swap(m_content, optimized);
        if (vertexRemap) vertexRemap->Release();
        return hr;
    }
    // The old buffers go only now that their replacements are filled; the local's references pass
    // to m_buffers.
    m_buffers.release();
    m_buffers = buffers;

    if (pAdjacencyOut) {
        // Uses the adjacency optimizeMesh kept in step with the faces if it covers them all;
        // otherwise it is worked out again from the new contents with an epsilon of 0.
        if (adjacency.size() == faces * 3)
            std::copy(adjacency.begin(), adjacency.end(), pAdjacencyOut);
        else
            generateAdjacency(positions(), m_content.indices.data(), faces, 0.0f, pAdjacencyOut);
    }
    if (pFaceRemap) std::copy(result.faceRemap.begin(), result.faceRemap.end(), pFaceRemap);
    if (ppVertexRemap) *ppVertexRemap = vertexRemap;
    return S_OK;
}

// Shared by both loaders; name appears in the messages only. Scans the data, checks its size,
// imports it, builds the optional buffers and then the mesh. The caller's pointers are written
// after all of that has succeeded, so a failure hands out nothing.
HRESULT loadMeshFromX(const char* call, const unsigned char* data, std::size_t size, const std::string& name,
                      DWORD options, IDirect3DDevice9* device, ID3DXBuffer** ppAdjacency, ID3DXBuffer** ppMaterials,
                      DWORD* pNumMaterials, ID3DXMesh** ppMesh) {
    MeshContent content;
    std::vector<LoadedMaterial> materials;
    std::string reason;
    try {
        // Must stay alive until importXFile is done, which reads the data through it.
        XFileBytes file;
        if (!prepareXFile(data, size, &file, &reason))
            return Report(LogItem::BAD_MESH, call, (name + ": " + reason).c_str());
        // Checked before Assimp reads a thing: its share grows with these.
        const auto beyond = [&](std::uint64_t count, std::uint64_t limit, const char* what) {
            return Report(
                LogItem::OVER_LIMIT, call,
                (name + ": " + std::to_string(count) + " " + what + ", beyond the limit of " + std::to_string(limit))
                    .c_str());
        };
        // A count equal to its limit passes; one more is refused with both numbers in the message.
        if (file.vertices > kMaxXVertices) return beyond(file.vertices, kMaxXVertices, "vertices");
        if (file.triangles > kMaxXTriangles) return beyond(file.triangles, kMaxXTriangles, "triangles");
        if (file.materials > kMaxXMaterials) return beyond(file.materials, kMaxXMaterials, "materials in one mesh");
        if (!importXFile(file.data, file.size, &content, &materials, &reason))
            return Report(LogItem::BAD_MESH, call, (name + ": " + reason).c_str());
    } catch (const std::bad_alloc&) {
        return Report(LogItem::OUT_OF_MEMORY, call, name.c_str());
    }

    ID3DXBuffer* adjacency = nullptr;
    ID3DXBuffer* materialBuffer = nullptr;
    // For failures after the first buffer exists; it skips whichever has not been made.
    auto releaseAll = [&] {
        if (adjacency) adjacency->Release();
        if (materialBuffer) materialBuffer->Release();
    };
    HRESULT hr = S_OK;
    if (ppAdjacency) {
        hr = D3DXCreateBuffer(static_cast<DWORD>(content.faceCount() * 3 * sizeof(DWORD)), &adjacency);
        if (FAILED(hr)) return hr;
        // Runs before createMesh, which takes the contents over and would leave nothing here to
        // read.
        generateAdjacency({content.vertices.data(), layoutOf(content.fvf).stride, content.vertexCount()},
                          content.indices.data(), content.faceCount(), 0.0f,
                          static_cast<DWORD*>(adjacency->GetBufferPointer()));
    }
    if (ppMaterials) {
        // The records first, then the texture names they point to.
        std::size_t bytes = materials.size() * sizeof(D3DXMATERIAL);
        // Each name needs a byte for its terminator. Two materials, one with "a.bmp" and one
        // without a texture, take 2 * sizeof(D3DXMATERIAL) + 6 bytes.
        for (const LoadedMaterial& m : materials) bytes += m.textureFile.empty() ? 0 : m.textureFile.size() + 1;
        hr = D3DXCreateBuffer(static_cast<DWORD>(bytes), &materialBuffer);
        if (FAILED(hr)) {
            releaseAll();
            return hr;
        }
        auto* records = static_cast<D3DXMATERIAL*>(materialBuffer->GetBufferPointer());
        // The names start right behind the last record. The pointers stored below lead into this
        // same buffer, so they are valid as long as it is and must not be freed on their own.
        char* names = reinterpret_cast<char*>(records + materials.size());
        for (std::size_t i = 0; i < materials.size(); ++i) {
            records[i].MatD3D = materials[i].material;
            records[i].pTextureFilename = nullptr;
            // No texture means a null pointer, not an empty string, and takes no room among the
            // names.
            if (materials[i].textureFile.empty()) continue;
            std::memcpy(names, materials[i].textureFile.c_str(), materials[i].textureFile.size() + 1);
            records[i].pTextureFilename = names;
            names += materials[i].textureFile.size() + 1;
        }
    }
    const DWORD materialCount = static_cast<DWORD>(materials.size());
    hr = createMesh(call, device, options, std::move(content), ppMesh);
    if (FAILED(hr)) {
        releaseAll();
        return hr;
    }
    // The references pass to the caller here.
    if (ppAdjacency) *ppAdjacency = adjacency;
    if (ppMaterials) *ppMaterials = materialBuffer;
    if (pNumMaterials) *pNumMaterials = materialCount;
    return S_OK;
}

// Checks what both loaders have in common and clears the outputs, so a load that fails after this
// point leaves null pointers. *pNumMaterials is not cleared.
HRESULT checkLoadArguments(const char* call, DWORD options, IDirect3DDevice9* device, ID3DXBuffer** ppAdjacency,
                           ID3DXBuffer** ppMaterials, ID3DXBuffer** ppEffectInstances, ID3DXMesh** ppMesh) {
    if (!device || !ppMesh) return Report(LogItem::NULL_ARGUMENT, call);
    if (options & ~kKnownOptions) return Report(LogItem::BAD_ARGUMENT, call, "Options");
    *ppMesh = nullptr;
    if (ppAdjacency) *ppAdjacency = nullptr;
    if (ppMaterials) *ppMaterials = nullptr;
    // Effect instances cannot be delivered, so asking for them fails the load instead of returning
    // a null the caller might not expect.
    if (ppEffectInstances) {
        *ppEffectInstances = nullptr;
        return Report(LogItem::NOT_IMPLEMENTED, call, "effect instances");
    }
    return S_OK;
}

}  // namespace
}  // namespace lensora::d3dx9

using namespace lensora::d3dx9;

HRESULT D3DXLoadMeshFromXW(LPCWSTR pFilename, DWORD Options, IDirect3DDevice9* pD3DDevice, ID3DXBuffer** ppAdjacency,
                           ID3DXBuffer** ppMaterials, ID3DXBuffer** ppEffectInstances, DWORD* pNumMaterials,
                           ID3DXMesh** ppMesh) {
    constexpr const char* kCall = "D3DXLoadMeshFromXW";
    if (!pFilename) return Report(LogItem::NULL_ARGUMENT, kCall);
    HRESULT hr = checkLoadArguments(kCall, Options, pD3DDevice, ppAdjacency, ppMaterials, ppEffectInstances, ppMesh);
    if (FAILED(hr)) return hr;
    LENSORA_FAULT_POINT(kCall);
    const std::string path = toUtf8(pFilename);
    std::vector<unsigned char> bytes;
    std::string reason;
    // The size limit applies while reading, so an oversized file is turned down before any
    // parsing.
    hr = readWholeFile(path, kMaxXFileBytes, &bytes, &reason);
    if (FAILED(hr)) return reportReadFailure(kCall, hr, path, reason);
    return loadMeshFromX(kCall, bytes.data(), bytes.size(), path, Options, pD3DDevice, ppAdjacency, ppMaterials,
                         pNumMaterials, ppMesh);
}

HRESULT D3DXLoadMeshFromXInMemory(const void* Memory, DWORD SizeOfMemory, DWORD Options, IDirect3DDevice9* pD3DDevice,
                                  ID3DXBuffer** ppAdjacency, ID3DXBuffer** ppMaterials, ID3DXBuffer** ppEffectInstances,
                                  DWORD* pNumMaterials, ID3DXMesh** ppMesh) {
    constexpr const char* kCall = "D3DXLoadMeshFromXInMemory";
    // Null with a size of 0 passes here; the scan of the data then decides about the empty input.
    if (!Memory && SizeOfMemory > 0) return Report(LogItem::NULL_ARGUMENT, kCall);
    HRESULT hr = checkLoadArguments(kCall, Options, pD3DDevice, ppAdjacency, ppMaterials, ppEffectInstances, ppMesh);
    if (FAILED(hr)) return hr;
    LENSORA_FAULT_POINT(kCall);
    // Takes the place of the limit readWholeFile applies to files. "(memory)" stands where a path
    // would in the messages.
    if (SizeOfMemory > kMaxXFileBytes) {
        return Report(LogItem::BAD_MESH, kCall,
                      ("(memory): " + std::to_string(SizeOfMemory) + " bytes exceed the limit of " +
                       std::to_string(kMaxXFileBytes))
                          .c_str());
    }
    return loadMeshFromX(kCall, static_cast<const unsigned char*>(Memory), SizeOfMemory, "(memory)", Options,
                         pD3DDevice, ppAdjacency, ppMaterials, pNumMaterials, ppMesh);
}

HRESULT D3DXComputeNormals(ID3DXBaseMesh* pMesh, const DWORD* pAdjacency) {
    constexpr const char* kCall = "D3DXComputeNormals";
    // The work needs the contents only this Mesh class has. The cast gives null for a null pointer
    // and for any other implementation, and both are reported the same way.
    auto* mesh = dynamic_cast<Mesh*>(pMesh);
    if (!mesh) return Report(LogItem::NULL_ARGUMENT, kCall);
    LENSORA_FAULT_POINT(kCall);
    return mesh->computeNormalsInPlace(kCall, pAdjacency);
}

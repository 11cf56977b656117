// The framework's wireframe view; the device applies it with the fill mode.
#include "platform/d3d9/wireframe_view.h"

#include "platform/d3d9/device.h"

namespace lensora::d3d9 {

HRESULT SetWireframeView(IDirect3DDevice9* pDevice, bool bOn) {
    LENSORA_D3D9_CALL("lensora::d3d9::SetWireframeView");
    if (!pDevice) return Report(LogItem::NULL_ARGUMENT, kCall);
    AsDevice(pDevice)->setWireframeView(bOn);
    return D3D_OK;
}

bool GetWireframeView(IDirect3DDevice9* pDevice) { return pDevice && AsDevice(pDevice)->wireframeView(); }

}  // namespace lensora::d3d9

// The framework's wireframe view (its F8), beyond Direct3D 9's interface.
//
// It shows the geometry of the scene: while it is on, solid fill on vertices
// that go through a vertex transform (XYZ, through a vertex shader) draws
// their edges, while pre-transformed (XYZRHW) draws keep the fill they set:
// those are already in screen space, the full-screen passes, thumbnails,
// text and dialogs drawn over the scene. D3DRS_FILLMODE keeps the value the
// program set, so effects save and restore it as ever; a device Reset keeps
// the view, a new device starts without it.
#pragma once

#include "platform/d3d9/d3d9.h"

namespace lensora::d3d9 {

HRESULT SetWireframeView(IDirect3DDevice9* pDevice, bool bOn);
bool GetWireframeView(IDirect3DDevice9* pDevice);

}  // namespace lensora::d3d9

// The helper library: math, textures, meshes, effects and fonts.
#pragma once

#include "platform/d3dx9/effect.h"
#include "platform/d3dx9/errors.h"
#include "platform/d3dx9/font.h"
#include "platform/d3dx9/math.h"
#include "platform/d3dx9/mesh.h"
#include "platform/d3dx9/save_surface.h"
#include "platform/d3dx9/texture.h"

// Lensora's shading. TechScene draws the textured, lit meshes into the
// off-screen target; TechFishEye draws that target over the window through a
// lens whose projection fCurvature chooses.
//
// Why the filtering is what it is. Measured on Mesa's software rasterizers,
// where this program has to run well.
// - Scene textures: trilinear. One level at a time puts seams across the
//   floor and walls at grazing angles, where the level changes, and the two
//   devices pick different levels along every grid line. Anisotropic
//   filtering, even 2x, triples the scene pass on llvmpipe.
// - The lens, per axis: where a window pixel spans more than a texel (the
//   picture shrinks), the area (box) resample over its footprint; where it
//   spans less (the picture grows), a box one texel wide, which over the
//   texels is linear interpolation, without the stair steps of a narrower
//   box. The footprint is the bounding box of the derivatives of the lens
//   mapping. The box is read a pair of texels per bilinear tap, weighted to
//   make it exact, and only as many taps as it covers: one where the window
//   is larger than the target, up to 5 x 5 at the rim at curvature 2, whose
//   outermost ring spans 7.2 texels a pixel in the default window. At
//   curvature 0 this is the exact resample at any window size.
// - The picture's edge is antialiased from its distance in footprints:
//   coverage, not more taps.

float4x4 mWorld : WORLD;
float4x4 mWorldViewProjection : WORLDVIEWPROJECTION;
texture MeshTexture;
texture RenderTargetTexture;
float fCurvature = 1.0;

sampler MeshSampler = sampler_state
{
    Texture = <MeshTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = Linear;
    AddressU = Wrap;
    AddressV = Wrap;
};

// The target has one level; the lens filters it itself. Clamped: a box at
// the picture's edge repeats the edge texels, and outside the picture is
// black by the shader's own test, never a smear of the edge.
sampler RenderTargetSampler = sampler_state
{
    Texture = <RenderTargetTexture>;
    MinFilter = Linear;
    MagFilter = Linear;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Clamp;
};

glsl SceneVS
{
in vec4 in_Position;
in vec3 in_Normal;
in vec2 in_TexCoord0;

out vec3 v_WorldNormal;
out vec2 v_TexCoord;

void main()
{
    gl_Position = in_Position * mWorldViewProjection;
    // Row vectors: the normal takes the world matrix's rotation and scale;
    // the room's uniform 3.5x scale goes away in the normalisation.
    v_WorldNormal = in_Normal * mat3(mWorld);
    v_TexCoord = in_TexCoord0;
}
}

glsl ScenePS
{
in vec3 v_WorldNormal;
in vec2 v_TexCoord;

out vec4 o_Color;

// A key light from above and in front (the camera's home side, +z), a sky and
// ground ambient, and a soft glaze highlight seen from the front.
const vec3 kToLight = vec3(0.348, 0.795, 0.497);
const vec3 kKeyColor = vec3(0.64, 0.62, 0.57);
const vec3 kSkyColor = vec3(0.56, 0.58, 0.64);
const vec3 kGroundColor = vec3(0.30, 0.28, 0.27);
const vec3 kHalfVector = vec3(0.200, 0.459, 0.865);  // normalize(kToLight + (0, 0, 1))

void main()
{
    vec3 n = normalize(v_WorldNormal);
    vec4 albedo = texture(MeshSampler, v_TexCoord);
    vec3 light = mix(kGroundColor, kSkyColor, 0.5 + 0.5 * n.y) + kKeyColor * max(dot(n, kToLight), 0.0);
    float highlight = 0.3 * pow(max(dot(n, kHalfVector), 0.0), 40.0);
    o_Color = vec4(albedo.rgb * light + vec3(highlight), 1.0);
}
}

glsl FishEyePS
{
// The lens. The target is a 90-degree rectilinear view: a ray at angle theta
// from the axis lands at radius tan(theta) in target units, the target's
// square spanning [-1, 1] (tan 45 deg = 1 at its edge midpoints). The lens
// keeps the rays and lays them out at radius r(theta) instead, from one
// continuous family of radial mappings chosen by c = fCurvature:
//
//   c in [-1, 0):  r = tan(k theta) / k,  k = 1 - c/2   pincushion beyond rectilinear
//   c in [0, 1]:   r = tan(k theta) / k,  k = 1 - c     0 rectilinear, 0.5 stereographic
//   c in [1, 2]:   r = sin(k theta) / k,  k = c - 1     1.5 equisolid, 2 orthographic
//
// where k -> 0 gives r = theta (equidistant) at c = 1 from both sides, so the
// picture changes smoothly as c moves. c is clamped to [-1, 2]; at k <= 1.5
// the tan family's pole, 90/k degrees, stays beyond the window's corners.
//
// The window shows r scaled so that the target's field of view keeps filling
// it: with p = 2 uv - 1 (both axes -1..1, the square target stretched to the
// window), |p| = r(theta) / r(45 deg). Inverting that gives theta and the
// target point p * tan(theta) / |p|; at c = 0 this is the identity. Rays that
// land outside the target's square, or past the orthographic rim, show black.

in vec2 v_TexCoord0;

out vec4 o_Color;

const float kQuarterPi = 0.78539816;
const float kHalfPi = 1.57079633;
const float kSmallK = 1e-3;
// Texels a box spans at most a side: the rim at curvature 2 in the default
// window reaches 7.2.
const float kMaxFootprint = 9.0;

// Where window point uv (0..1 across the window) looks into the target: st,
// 0..1 across the target, smooth across the picture's edge so that its
// derivatives hold there. The result is how far inside the picture the ray
// lands (in target units, -1..1 across it): negative where it lands outside
// the target's square. Past the orthographic rim theta stops short of 90
// degrees, far outside the square.
float lensTarget(vec2 uv, out vec2 st)
{
    float c = clamp(fCurvature, -1.0, 2.0);
    bool tanFamily = c <= 1.0;
    float k = c < 0.0 ? 1.0 - 0.5 * c : tanFamily ? 1.0 - c : c - 1.0;
    vec2 p = 2.0 * uv - 1.0;
    float rOut = max(length(p), 1e-6);  // at the centre, tan(theta) / |p| tends to r45
    float theta;
    if (k < kSmallK)
        theta = rOut * kQuarterPi;
    else if (tanFamily)
        theta = atan(rOut * tan(k * kQuarterPi)) / k;
    else
        theta = asin(min(rOut * sin(k * kQuarterPi), 1.0)) / k;
    // tan(atan(x)) is x only to the driver's precision: the straight picture
    // takes p itself, so that it stays an exact resample.
    vec2 q = c == 0.0 ? p : p * (tan(min(theta, kHalfPi - 1e-3)) / rOut);
    st = 0.5 + 0.5 * q;
    return 1.0 - max(abs(q.x), abs(q.y));
}

// The box [a, a + f] of one axis, in texels from texel k0, is read in pairs
// of texels, one bilinear tap a pair: pair m weighs as much as the box
// overlaps its two texels, and sits between them in that proportion.
float overlap(float u, float e, float j)
{
    return clamp(min(e, j + 1.0) - max(u, j), 0.0, 1.0);
}

void main()
{
    vec2 st;
    lensTarget(v_TexCoord0, st);

    // Per axis, the box of the footprint, at least a texel wide (see the
    // top of the file); the edge coverage takes the footprint itself.
    vec2 size = vec2(textureSize(RenderTargetSampler, 0));
    vec2 t = st * size;
    vec2 footprint = max(abs(dFdx(t)) + abs(dFdy(t)), 1.0 / 64.0);
    vec2 f = clamp(footprint, 1.0, kMaxFootprint);
    vec2 a = t - 0.5 * f;
    vec2 k0 = floor(a);
    vec2 u = a - k0;
    vec2 e = u + f;

    // Pairs of texels from k0 while the box reaches them. Loops that test at
    // the end: llvmpipe runs a loop's body once more, masked, for a test at
    // the top, and that would cost a tap on every pixel.
    vec3 colour = vec3(0.0);
    float y = 0.0;
    do {
        float o0 = overlap(u.y, e.y, y), o1 = overlap(u.y, e.y, y + 1.0);
        float tapY = (k0.y + y + 0.5 + o1 / max(o0 + o1, 1e-6)) / size.y;
        vec3 row = vec3(0.0);
        float x = 0.0;
        do {
            float p0 = overlap(u.x, e.x, x), p1 = overlap(u.x, e.x, x + 1.0);
            float tapX = (k0.x + x + 0.5 + p1 / max(p0 + p1, 1e-6)) / size.x;
            row += (p0 + p1) * textureLod(RenderTargetSampler, vec2(tapX, tapY), 0.0).rgb;
            x += 2.0;
        } while (x < e.x - 1e-4);
        colour += (o0 + o1) * row;
        y += 2.0;
    } while (y < e.y - 1e-4);
    colour /= f.x * f.y;

    // The picture's edge over a pixel's width: per axis, the part of the
    // footprint inside the target, from the distance to its edge.
    vec2 cover = clamp(0.5 + (0.5 * size - abs(t - 0.5 * size)) / footprint, 0.0, 1.0);
    o_Color = vec4(colour * (cover.x * cover.y), 1.0);
}
}

technique TechScene
{
    pass P0
    {
        VertexShader = SceneVS;
        PixelShader = ScenePS;
        ZEnable = true;
        ZWriteEnable = true;
        CullMode = CCW;
        AlphaBlendEnable = false;
    }
}

technique TechFishEye
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = FishEyePS;
        ZEnable = false;
        CullMode = None;
        AlphaBlendEnable = false;
    }
}

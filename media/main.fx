// Lensora's shading. TechScene draws the textured, lit meshes into the
// off-screen target; TechFishEye draws that target over the window through a
// lens whose projection fCurvature chooses.

float4x4 mWorld : WORLD;
float4x4 mWorldViewProjection : WORLDVIEWPROJECTION;
texture MeshTexture;
texture RenderTargetTexture;
float fCurvature = 1.0;

// The room's floor and walls run at grazing angles: mipmaps and anisotropy
// keep its grid from crawling.
sampler MeshSampler = sampler_state
{
    Texture = <MeshTexture>;
    MinFilter = Anisotropic;
    MagFilter = Linear;
    MipFilter = Linear;
    MaxAnisotropy = 8;
    AddressU = Wrap;
    AddressV = Wrap;
};

// The target has one level; where the lens shrinks the picture the shader
// takes more samples itself. Clamped, since outside the picture is black by
// the shader's own test, never a smear of the edge.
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
// land outside the target's square, or past 90 degrees, show black.
//
// Where the lens shrinks the picture (towards the rim at c = 2, and wherever
// the window is smaller than the target), one window pixel covers several
// texels: up to 4 x 4 samples per pixel, from the footprint the derivatives
// give, keep edges from aliasing as the object turns.

in vec2 v_TexCoord0;

out vec4 o_Color;

const float kQuarterPi = 0.78539816;
const float kHalfPi = 1.57079633;
const float kSmallK = 1e-3;
const int kMaxSamples = 4;

struct Lens {
    bool tanFamily;
    float k;
    float r45;  // r(45 deg): the window's edge midpoints
};

Lens makeLens(float curvature)
{
    float c = clamp(curvature, -1.0, 2.0);
    Lens lens;
    lens.tanFamily = c <= 1.0;
    lens.k = c < 0.0 ? 1.0 - 0.5 * c : c <= 1.0 ? 1.0 - c : c - 1.0;
    if (lens.k < kSmallK)
        lens.r45 = kQuarterPi;
    else if (lens.tanFamily)
        lens.r45 = tan(lens.k * kQuarterPi) / lens.k;
    else
        lens.r45 = sin(lens.k * kQuarterPi) / lens.k;
    return lens;
}

// theta for a lens radius r; negative where no ray lands (beyond the
// orthographic rim).
float rayAngle(Lens lens, float r)
{
    if (lens.k < kSmallK)
        return r;
    if (lens.tanFamily)
        return atan(lens.k * r) / lens.k;
    float s = lens.k * r;
    return s > 1.0 ? -1.0 : asin(s) / lens.k;
}

// The target point in [-1, 1] for window point p; false where the lens sees
// nothing of the target.
bool targetPoint(Lens lens, vec2 p, out vec2 q)
{
    float rOut = length(p);
    if (rOut < 1e-6) {
        q = p * lens.r45;  // the limit of tan(theta) / |p| at the centre
        return true;
    }
    float theta = rayAngle(lens, rOut * lens.r45);
    if (theta < 0.0 || theta >= kHalfPi - 1e-4) {
        q = vec2(2.0);
        return false;
    }
    q = p * (tan(theta) / rOut);
    return all(lessThanEqual(abs(q), vec2(1.0)));
}

void main()
{
    Lens lens = makeLens(fCurvature);
    vec2 p = 2.0 * v_TexCoord0 - 1.0;
    vec2 q;
    targetPoint(lens, p, q);

    // Derivatives before any branch on the pixel's own values.
    vec2 texels = vec2(textureSize(RenderTargetSampler, 0));
    vec2 dqdx = dFdx(q) * 0.5 * texels;
    vec2 dqdy = dFdy(q) * 0.5 * texels;
    vec2 dpdx = dFdx(p);
    vec2 dpdy = dFdy(p);
    // A small allowance so that a footprint of exactly one texel takes one sample.
    int nx = clamp(int(ceil(length(dqdx) - 0.05)), 1, kMaxSamples);
    int ny = clamp(int(ceil(length(dqdy) - 0.05)), 1, kMaxSamples);

    vec3 sum = vec3(0.0);
    for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
            vec2 offset = vec2((float(i) + 0.5) / float(nx) - 0.5, (float(j) + 0.5) / float(ny) - 0.5);
            vec2 sampleQ;
            if (targetPoint(lens, p + offset.x * dpdx + offset.y * dpdy, sampleQ))
                sum += textureLod(RenderTargetSampler, 0.5 + 0.5 * sampleQ, 0.0).rgb;
        }
    }
    o_Color = vec4(sum / float(nx * ny), 1.0);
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

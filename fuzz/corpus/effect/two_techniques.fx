// Two techniques: a transformed, textured pass and a pre-transformed one.
float4x4 mWorldViewProjection;
float fScale = 0.5;
float4 vTint = { 1.0, 0.5, 0.25, 1.0 };
int iMode = 2;
bool bFlag = true;
texture DiffuseTexture;

sampler DiffuseSampler = sampler_state
{
    Texture = <DiffuseTexture>;
    MinFilter = Linear;
    MagFilter = Point;
    MipFilter = None;
    AddressU = Clamp;
    AddressV = Wrap;
};

glsl TransformVS
{
in vec4 in_Position;
in vec2 in_TexCoord0;
out vec2 v_TexCoord;
void main()
{
    gl_Position = in_Position * mWorldViewProjection;
    v_TexCoord = in_TexCoord0 * fScale;
}
}

glsl TexturePS
{
in vec2 v_TexCoord;
out vec4 o_Color;
void main()
{
    o_Color = texture(DiffuseSampler, v_TexCoord) * vTint;
}
}

glsl FlatPS
{
in vec2 v_TexCoord0;
out vec4 o_Color;
void main()
{
    o_Color = vec4(v_TexCoord0, float(iMode) * 0.1, bFlag ? 1.0 : 0.0);
}
}

technique Textured
{
    pass P0
    {
        VertexShader = TransformVS;
        PixelShader = TexturePS;
        ZEnable = true;
        ZWriteEnable = false;
        CullMode = CW;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
    }
}

technique Flat
{
    pass P0
    {
        VertexShader = NULL;
        PixelShader = FlatPS;
        ZEnable = false;
        CullMode = None;
    }
    pass P1
    {
        VertexShader = NULL;
        PixelShader = FlatPS;
        FillMode = Wireframe;
    }
}

// Effects drawn by the effect tests: a textured XYZ triangle transformed by a
// matrix, a pre-transformed quad shaded by a pixel shader alone, and a pass
// that changes every kind of state the runtime saves.
float4x4 mWorldViewProjection;
float4 vTint = {1, 1, 1, 1};
float fBlue = 0.0;
int iUnused = 7;
texture MeshTexture;
texture DetailTexture;

sampler MeshSampler = sampler_state {
    Texture = <MeshTexture>;
    MinFilter = Point; MagFilter = Point; MipFilter = None;
    AddressU = Clamp; AddressV = Clamp;
};

sampler2D DetailSampler = sampler_state {
    Texture = <DetailTexture>;
    MinFilter = Linear; MagFilter = Linear;
    AddressU = Mirror; AddressV = Border;
    BorderColor = 0xff00ff00;
};

glsl TexturedVS {
    in vec4 in_Position;
    in vec2 in_TexCoord0;
    out vec2 texCoord;
    void main() {
        gl_Position = in_Position * mWorldViewProjection;
        texCoord = in_TexCoord0;
    }
}

glsl TexturedPS {
    in vec2 texCoord;
    out vec4 o_Color;
    void main() { o_Color = texture(MeshSampler, texCoord) * vTint; }
}

glsl GradientPS {
    in vec2 v_TexCoord0;
    out vec4 o_Color;
    void main() { o_Color = vec4(v_TexCoord0, fBlue, 1.0); }
}

glsl TwoSamplersPS {
    in vec2 v_TexCoord0;
    out vec4 o_Color;
    void main() { o_Color = texture(MeshSampler, v_TexCoord0) + texture(DetailSampler, v_TexCoord0); }
}

technique TechTextured {
    pass P0 {
        VertexShader = TexturedVS;
        PixelShader = TexturedPS;
        ZEnable = false;
        CullMode = None;
    }
}

technique TechGradient {
    pass P0 { PixelShader = GradientPS; CullMode = None; ZEnable = false; }
}

technique TechStates {
    pass P0 {
        VertexShader = NULL;
        PixelShader = TwoSamplersPS;
        ZEnable = false;
        ZWriteEnable = false;
        ZFunc = Always;
        CullMode = CW;
        FillMode = Wireframe;
        AlphaBlendEnable = true;
        SrcBlend = One;
        DestBlend = InvSrcColor;
        BlendOp = Max;
        ColorWriteEnable = RED | ALPHA;
        ScissorTestEnable = true;
    }
    pass P1 { PixelShader = GradientPS; }
}

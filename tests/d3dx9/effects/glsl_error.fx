// A GLSL mistake on line 10 of this file: the driver's message must point there.
float fScale = 1.0;

glsl BrokenPS {
    in vec2 v_TexCoord0;
    out vec4 o_Color;
    void main()
    {
        vec4 c = vec4(v_TexCoord0, 0.0, 1.0);
        o_Color = c * undeclaredThing * fScale;
    }
}

technique T { pass P { PixelShader = BrokenPS; } }

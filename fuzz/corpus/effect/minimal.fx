glsl PS
{
out vec4 o_Color;
void main() { o_Color = vec4(1.0); }
}
technique T { pass P { VertexShader = NULL; PixelShader = PS; } }

texture T;
sampler S = sampler_state { Texture = <T>; MinFilter = Cubic; };
technique T { pass P { PixelShader = Missing; } }

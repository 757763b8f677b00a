// Stands in for fixed-function drawing: one file for both stages, told
// apart by VSHADER and FSHADER.
//   FOG           linear fog on the eye-space depth, as glFog(GL_LINEAR)
//   NUM_TU        0 to 2 texture units, each modulating the colour
//   GAMMA         rendering into a float target: colours are turned into
//                 linear light with u_gamma.x (u_gamma.y is its inverse)
//   LIT           light 0 and the front material, as glEnable(GL_LIGHTING)
//   TONE_MAPPING  Reinhard's operator c / (1 + c) on the colour
// Written for GLSL 1.10 so that it builds with or without "#version 120".

#if NUM_TU > 0
uniform sampler2D u_tex0;
#endif
#if NUM_TU > 1
uniform sampler2D u_tex1;
#endif
#if GAMMA
uniform vec2 u_gamma;
#endif

#if FOG
varying float v_fog_depth;
#endif

#if VSHADER

#if LIT
// Light 0 on the front face, with the scene's ambient term, as the fixed
// pipeline computes it per vertex for a viewer at infinity.
vec4 light_vertex(vec3 eye, vec3 n)
{
	vec4 c = gl_FrontLightModelProduct.sceneColor + gl_FrontLightProduct[0].ambient;
	vec4 lp = gl_LightSource[0].position;
	vec3 l = normalize(lp.xyz - eye * lp.w);
	float att = 1.0;
	if (lp.w != 0.0) {
		float d = length(lp.xyz - eye);
		att = 1.0 / (gl_LightSource[0].constantAttenuation + gl_LightSource[0].linearAttenuation * d +
			gl_LightSource[0].quadraticAttenuation * d * d);
	}
	float ndl = dot(n, l);
	if (ndl > 0.0) {
		c += att * ndl * gl_FrontLightProduct[0].diffuse;
		vec3 h = normalize(l + vec3(0.0, 0.0, 1.0));
		float ndh = max(dot(n, h), 0.0);
		// pow(0, 0) is undefined in GLSL; the fixed pipeline takes it as 1.
		float spec = gl_FrontMaterial.shininess == 0.0 ? 1.0 : pow(ndh, gl_FrontMaterial.shininess);
		c += att * spec * gl_FrontLightProduct[0].specular;
	}
	c.a = gl_FrontMaterial.diffuse.a;
	return clamp(c, 0.0, 1.0);
}
#endif

void main()
{
	vec4 eye = gl_ModelViewMatrix * gl_Vertex;
	gl_Position = ftransform();
#if LIT
	gl_FrontColor = light_vertex(eye.xyz / eye.w, normalize(gl_NormalMatrix * gl_Normal));
#else
	gl_FrontColor = gl_Color;
#endif
#if NUM_TU > 0
	gl_TexCoord[0] = gl_TextureMatrix[0] * gl_MultiTexCoord0;
#endif
#if NUM_TU > 1
	gl_TexCoord[1] = gl_TextureMatrix[1] * gl_MultiTexCoord1;
#endif
#if FOG
	v_fog_depth = abs(eye.z / eye.w);
#endif
}

#endif

#if FSHADER

void main()
{
	vec4 c = gl_Color;
#if NUM_TU > 0
	c *= texture2D(u_tex0, gl_TexCoord[0].st);
#endif
#if NUM_TU > 1
	c *= texture2D(u_tex1, gl_TexCoord[1].st);
#endif
#if TONE_MAPPING
	c.rgb = c.rgb / (vec3(1.0) + c.rgb);
#endif
#if GAMMA
	c.rgb = pow(max(c.rgb, vec3(0.0)), vec3(u_gamma.x));
#endif
#if FOG
	float f = clamp((gl_Fog.end - v_fog_depth) * gl_Fog.scale, 0.0, 1.0);
	c.rgb = mix(gl_Fog.color.rgb, c.rgb, f);
#endif
	gl_FragColor = c;
}

#endif

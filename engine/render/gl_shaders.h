#pragma once
// GLSL sources of the GL back-end's programs.

namespace render::shaders {

inline constexpr const char* kSurfaceVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec2 a_uv;
layout(location = 3) in vec4 a_color;
uniform mat4 u_viewProjection;
uniform mat4 u_model;
uniform mat3 u_normalMatrix;
out vec3 v_world;
out vec3 v_normal;
out vec2 v_uv;
out vec4 v_color;
void main() {
  vec4 world = u_model * vec4(a_position, 1.0);
  v_world = world.xyz;
  v_normal = u_normalMatrix * a_normal;
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_viewProjection * world;
}
)";

// Shared by the lit and unlit programs: the surface colour and the fog. Each program
// is built for one texture mapping, fog mode and number of lights (the defines put in
// front of this), because Mesa's software rasteriser pays for every branch and loop
// that a uniform decides, and for every array read at a computed index.
inline constexpr const char* kSurfaceCommon = R"(
in vec3 v_world;
in vec3 v_normal;
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
uniform vec3 u_cameraPosition;
uniform vec3 u_fogColor;
uniform vec3 u_fogParams;
uniform vec4 u_color;
uniform vec3 u_emission;
uniform float u_textureScale;
uniform sampler2D u_texture;

vec3 Albedo(vec3 n) {
  vec3 base = mix(u_color.rgb, v_color.rgb, v_color.a);
#if TEXTURE_MODE == 1
  // Laid along the surface's main axis in world units: merged walls of any length
  // keep square texels.
  vec3 a = abs(n);
  vec2 uv = (a.x > a.y && a.x > a.z) ? v_world.zy : ((a.y > a.z) ? v_world.xz : v_world.xy);
  base *= texture(u_texture, uv * u_textureScale).rgb;
#elif TEXTURE_MODE == 2
  base *= texture(u_texture, v_uv).rgb;
#endif
  return base;
}

vec3 Fog(vec3 c) {
#if FOG_MODE == 0
  return c;
#else
  vec3 v = v_world - u_cameraPosition;
#if FOG_MODE == 1
  float d = length(v);
  float f = clamp((u_fogParams.z - d) / max(u_fogParams.z - u_fogParams.y, 1e-4), 0.0, 1.0);
#elif FOG_MODE == 2
  float f = exp(-u_fogParams.x * length(v));
#else
  float f = exp(-u_fogParams.x * u_fogParams.x * dot(v, v));
#endif
  return mix(u_fogColor, c, f);
#endif
}
)";

inline constexpr const char* kLitFragment = R"(
uniform vec3 u_ambient;
uniform vec4 u_pointPositionRange[8];
uniform vec3 u_pointColor[8];
uniform vec4 u_spotPositionRange[2];
uniform vec4 u_spotDirectionCosOuter[2];
uniform vec4 u_spotColorCosInner[2];
uniform vec3 u_directionalDirection;
uniform vec3 u_directionalColor;

float Fade(float d2, float range) {
  float x = clamp(1.0 - d2 / (range * range), 0.0, 1.0);
  return x * x;
}

void main() {
  vec3 n = normalize(v_normal);
  vec3 light = u_ambient;
#if POINT_LIGHTS > 0
  for (int i = 0; i < POINT_LIGHTS; ++i) {
    vec3 toLight = u_pointPositionRange[i].xyz - v_world;
    float d2 = dot(toLight, toLight);
    float lambert = max(dot(n, toLight), 0.0) * inversesqrt(max(d2, 1e-8));
    light += u_pointColor[i] * (lambert * Fade(d2, u_pointPositionRange[i].w));
  }
#endif
#if SPOT_LIGHTS > 0
  for (int i = 0; i < SPOT_LIGHTS; ++i) {
    vec3 toLight = u_spotPositionRange[i].xyz - v_world;
    float d2 = dot(toLight, toLight);
    vec3 l = toLight * inversesqrt(max(d2, 1e-8));
    float cone = smoothstep(u_spotDirectionCosOuter[i].w, u_spotColorCosInner[i].w,
                            dot(-l, u_spotDirectionCosOuter[i].xyz));
    light += u_spotColorCosInner[i].rgb * (max(dot(n, l), 0.0) * Fade(d2, u_spotPositionRange[i].w) * cone);
  }
#endif
#if DIRECTIONAL_LIGHT > 0
  light += u_directionalColor * max(dot(n, -u_directionalDirection), 0.0);
#endif
  vec3 c = Albedo(n) * light + u_emission;
  o_color = vec4(Fog(c), u_color.a);
}
)";

inline constexpr const char* kUnlitFragment = R"(
void main() {
  vec3 c = Albedo(normalize(v_normal)) + u_emission;
  o_color = vec4(Fog(c), u_color.a);
}
)";

inline constexpr const char* kTextVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec2 a_uv;
layout(location = 2) in vec4 a_color;
uniform mat4 u_viewProjection;
out vec2 v_uv;
out vec4 v_color;
void main() {
  v_uv = a_uv;
  v_color = a_color;
  gl_Position = u_viewProjection * vec4(a_position, 1.0);
}
)";

inline constexpr const char* kTextFragment = R"(#version 330 core
in vec2 v_uv;
in vec4 v_color;
out vec4 o_color;
uniform sampler2D u_atlas;
void main() {
  float coverage = texture(u_atlas, v_uv).r;
  if (coverage * v_color.a < 0.02) discard;
  o_color = vec4(v_color.rgb, coverage * v_color.a);
}
)";

// One triangle that covers the viewport; no vertex buffer needed.
inline constexpr const char* kEffectVertex = R"(#version 330 core
out vec2 v_uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kCopyFragment = R"(#version 330 core
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D _MainTex;
void main() { o_color = vec4(texture(_MainTex, v_uv).rgb, 1.0); }
)";

// The damage glitch: torn bands flipped at the top and bottom, rows pushed sideways by
// a displacement map, the colour channels pulled apart along a direction, scan lines.
inline constexpr const char* kGlitchFragment = R"(#version 330 core
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D _MainTex;
uniform sampler2D _DispTex;
uniform float _Intensity;
uniform float _ColorIntensity;
uniform float filterRadius;
uniform vec4 direction;
uniform float flip_up;
uniform float flip_down;
uniform float displace;
uniform float scale;
uniform vec2 u_texel;
void main() {
  vec2 uv = v_uv;
  if (uv.y < flip_up) uv.y = 1.0 - (uv.y + flip_up);
  if (uv.y > flip_down) uv.y = 1.0 - (uv.y - flip_down);
  vec2 shift = texture(_DispTex, vec2(uv.x, uv.y) * max(scale, 0.05)).rg - 0.5;
  uv.x += shift.x * displace;
  uv.y += shift.y * displace * 0.25;
  uv = fract(uv);
  vec2 split = direction.xy * filterRadius * u_texel * 3.0;
  vec4 centre = texture(_MainTex, uv);
  float r = texture(_MainTex, uv + split).r;
  float b = texture(_MainTex, uv - split).b;
  vec3 c = mix(centre.rgb, vec3(r, centre.g, b), clamp(_ColorIntensity, 0.0, 1.0));
  float lines = 0.5 + 0.5 * sin(v_uv.y / max(u_texel.y, 1e-5) * 1.5);
  c *= 1.0 - 0.25 * clamp(_Intensity, 0.0, 1.0) * lines;
  o_color = vec4(c, 1.0);
}
)";

}  // namespace render::shaders

#pragma once
// GLSL sources of the GL back-end's programs. One set for desktop GL 3.3 and ES 3.0:
// the back-end puts the version line and the precisions in front of each
// (ShaderPrelude), so no source here starts with one. Write to the stricter language,
// ES's GLSL 3.00: no implicit int-to-float conversions, no desktop-only built-ins.

namespace render::shaders {

inline constexpr const char* kSurfaceVertex = R"(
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
uniform float u_exposure;
uniform vec4 u_grade;     // grain, vignette, low health, its pulse (all 0 with no film look)
uniform vec4 u_viewport;  // x, y, width, height in pixels; z of 0 before the first pass
uniform float u_gradeSeed;
uniform sampler2D u_texture;
uniform sampler2D u_detail;

// The texture's own colour at this pixel (white without one): emission takes it too.
vec3 g_texel = vec3(1.0);

float Hash(vec2 p) {
  p = fract(p * vec2(0.1031, 0.1030));
  p += dot(p, p.yx + 33.33);
  return fract((p.x + p.y) * p.x);
}

vec3 Albedo(vec3 n) {
  vec3 base = mix(u_color.rgb, v_color.rgb, v_color.a);
#if TEXTURE_MODE == 1
  // Laid along the surface's main axis in world units: merged walls of any length
  // keep square texels.
  vec3 a = abs(n);
  vec2 uv = (a.x > a.y && a.x > a.z) ? v_world.zy : ((a.y > a.z) ? v_world.xz : v_world.xy);
  vec2 tuv = uv * u_textureScale;
  g_texel = texture(u_texture, tuv).rgb;
  // No two repeats alike: each copy of the pattern its own shade, and grime read at a
  // scale that shares no period with it, so no grid shows. One read of the grime map:
  // its red is blotches of dirt, its green a finer mottling.
  float shade = 0.88 + 0.24 * Hash(floor(tuv) + 17.0);
  vec2 grime = texture(u_detail, uv * 0.0117 + vec2(0.31, 0.77)).rg;
  float dirt = mix(1.1, 0.6, grime.r) * mix(1.04, 0.84, grime.g);
  base *= g_texel * shade * dirt;
#elif TEXTURE_MODE == 2
  g_texel = texture(u_texture, v_uv).rgb;
  base *= g_texel;
#endif
  return base;
}

// Exposure and a soft shoulder: the picture stays linear in the dark, where a horror
// game lives, and above 0.55 bends towards a white point of 0.94 that it never reaches,
// so a wall in the flashlight's hot spot at arm's length still shows its seams.
vec3 Tone(vec3 c) {
  c *= u_exposure;
  vec3 over = max(c - 0.55, 0.0);
  return min(c, 0.55) + 0.39 * (1.0 - exp(-over / 0.39));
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

// The film look, drawn as each surface is shaded instead of in a pass of its own (a
// whole-screen pass costs the software rasteriser a frame's worth of waiting): a
// vignette, the low-health look (colour drains, the edges darken and pulse red) and
// grain, stronger in the dark as a film's is, new every frame.
vec3 Grade(vec3 c) {
  // Cheap on purpose: it runs for every pixel of every surface.
  vec2 d = (gl_FragCoord.xy - u_viewport.xy) * (1.0 / max(u_viewport.w, 1.0)) -
           vec2(0.5 * u_viewport.z / max(u_viewport.w, 1.0), 0.5);
  float r2 = dot(d, d);
  float grey = dot(c, vec3(0.299, 0.587, 0.114));
  c = mix(c, vec3(grey), 0.6 * u_grade.z);
  c *= max(1.0 - r2 * (0.25 * u_grade.y + 1.2 * u_grade.z), 0.0);
  c.r += r2 * u_grade.z * (0.45 + 0.55 * u_grade.w) * 0.5;
  // Interleaved gradient noise, shifted every frame.
  vec2 p = gl_FragCoord.xy + u_gradeSeed * vec2(47.0, 17.0);
  float n = fract(52.9829189 * fract(dot(p, vec2(0.06711056, 0.00583715)))) - 0.5;
  c += n * u_grade.x * (0.045 - 0.03 * min(grey * 3.0, 1.0));
  return c;
}

vec4 Finish(vec3 lit, vec3 glow) {
#if GRADE
  return vec4(Grade(Fog(Tone(lit + glow))), u_color.a);
#else
  return vec4(Fog(Tone(lit + glow)), u_color.a);
#endif
}
)";

// Sums the light first, then multiplies by albedo. POINT_LIGHTS may be at most 8 and SPOT_LIGHTS
// at most 2, the array sizes. Fade reaches exactly 0 at the range, so a light can be dropped
// beyond it without a visible edge; at half the range it gives 0.75 squared, 0.5625. Directions
// point the way the light travels and must be unit length. Cookie takes a square root because 1 -
// cos grows with the square of the angle. The wrap gives 1 face on, 0.2 at a right angle and 0
// from a cosine of -0.25. Albedo must run before g_texel is read.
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

// A flashlight's beam as a reflector throws it: a small hot spot, a softer body that
// falls off towards the rim, and a faint ring where the reflector's edge catches.
// r is 0 on the axis and 1 at the cone's edge (roughly the angle over the half-angle).
float Cookie(float cosAngle, float cosOuter) {
  float r2 = clamp((1.0 - cosAngle) / max(1.0 - cosOuter, 1e-4), 0.0, 1.0);
  float r = sqrt(r2);
  // Polynomials rather than exponentials: the software rasteriser pays for every one.
  float h = max(1.0 - r2 * 4.0, 0.0);
  float hot = 0.9 * h * h * h;
  float body = 1.0 * (1.0 - smoothstep(0.3, 1.0, r));
  float b = max(1.0 - (r - 0.88) * (r - 0.88) * 400.0, 0.0);
  float ring = 0.2 * b * b;
  return (hot + body + ring) * min((1.0 - r) * 20.0, 1.0);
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
    float cookie = Cookie(dot(-l, u_spotDirectionCosOuter[i].xyz), u_spotDirectionCosOuter[i].w);
    // The beam spreads: a near wall gets more of it than a far one, but gently, so a
    // corridor still shows far down.
    float range = u_spotPositionRange[i].w;
    float k2 = range * range * 0.35;
    float spread = k2 / (k2 + d2);
    // A little wrap round the terminator: the corridor's walls, met at a grazing
    // angle, still read in the beam.
    float facing = max((dot(n, l) + 0.25) * 0.8, 0.0);
    light += u_spotColorCosInner[i].rgb * (facing * Fade(d2, range) * spread * cookie);
  }
#endif
#if DIRECTIONAL_LIGHT > 0
  light += u_directionalColor * max(dot(n, -u_directionalDirection), 0.0);
#endif
  vec3 albedo = Albedo(n);
  o_color = Finish(albedo * light, u_emission * g_texel);
}
)";

// No light sum here, yet the normal is still needed: with TEXTURE_MODE 1 Albedo picks the
// projection plane from it. Albedo has to run before the emission term, because it replaces the
// white in g_texel with the texture's colour. Exposure, fog and the film look still apply through
// Finish, so unlit means only that lamps are ignored.
inline constexpr const char* kUnlitFragment = R"(
void main() {
  vec3 c = Albedo(normalize(v_normal));
  o_color = Finish(c, u_emission * g_texel);
}
)";

// A glow round a lamp: a sphere drawn added onto the picture, bright where it faces the
// eye and fading to nothing at its outline, so it reads as light scattered round the
// lamp whichever way it is seen. It writes no depth and takes no film look (the surface
// behind it already has).
inline constexpr const char* kHaloFragment = R"(
void main() {
  vec3 n = normalize(v_normal);
  vec3 v = normalize(u_cameraPosition - v_world);
  float facing = max(dot(n, v), 0.0);
  float glow = facing * facing * facing;
  o_color = vec4(Fog(u_emission * glow * u_exposure), 1.0);
}
)";

inline constexpr const char* kTextVertex = R"(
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

inline constexpr const char* kTextFragment = R"(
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
inline constexpr const char* kEffectVertex = R"(
out vec2 v_uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_uv = p;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kCopyFragment = R"(
in vec2 v_uv;
out vec4 o_color;
uniform sampler2D _MainTex;
void main() { o_color = vec4(texture(_MainTex, v_uv).rgb, 1.0); }
)";

// The damage glitch: torn bands flipped at the top and bottom, rows pushed sideways by
// a displacement map, the colour channels pulled apart along a direction, scan lines.
inline constexpr const char* kGlitchFragment = R"(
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

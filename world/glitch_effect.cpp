#include "world/glitch_effect.h"

#include "platform/random.h"
#include "platform/time.h"

void GlitchEffect::OnRenderImage(const RenderImage& source, const RenderImage& destination) {
  const float dt = Time::deltaTime();
  _material.SetFloat("_Intensity", intensity);
  _material.SetFloat("_ColorIntensity", colorIntensity);
  _material.SetTexture("_DispTex", displacementMap);

  // Colour split: a new radius and direction now and then.
  flicker += dt * colorIntensity;
  if (flicker > flickerTime) {
    _material.SetFloat("filterRadius", Random::Range(-3.0f, 3.0f) * colorIntensity);
    const float turn = static_cast<float>(Random::Range(0, 360)) * colorIntensity;
    _material.SetVector("direction", Vec4(Quat::AngleAxis(turn, Vec3::forward()) * Vec3::one(), 0));
    flicker = 0;
    flickerTime = Random::Range(0.0f, 1.0f);
  }
  if (colorIntensity == 0) _material.SetFloat("filterRadius", 0);

  // Torn band at the top.
  glitchup += dt * flipIntensity;
  if (glitchup > glitchupTime) {
    if (Random::value() < 0.1f * flipIntensity)
      _material.SetFloat("flip_up", Random::Range(0.0f, 1.0f) * flipIntensity);
    else _material.SetFloat("flip_up", 0);
    glitchup = 0;
    glitchupTime = Random::Range(0.0f, 1.0f) / 10;
  }
  if (flipIntensity == 0) _material.SetFloat("flip_up", 0);

  // Torn band at the bottom; 1 is the bottom edge, so no band.
  glitchdown += dt * flipIntensity;
  if (glitchdown > glitchdownTime) {
    if (Random::value() < 0.1f * flipIntensity)
      _material.SetFloat("flip_down", 1 - Random::Range(0.0f, 1.0f) * flipIntensity);
    else _material.SetFloat("flip_down", 1);
    glitchdown = 0;
    glitchdownTime = Random::Range(0.0f, 1.0f) / 10;
  }
  if (flipIntensity == 0) _material.SetFloat("flip_down", 1);

  // Rows pushed sideways; the displacement's scale stays where the last push left it.
  if (Random::value() < 0.05f * intensity) {
    _material.SetFloat("displace", Random::Range(0.0f, 1.0f) * intensity);
    _material.SetFloat("scale", 1 - Random::Range(0.0f, 1.0f) * intensity);
  } else {
    _material.SetFloat("displace", 0);
  }

  Graphics::Blit(source, destination, _material);
}

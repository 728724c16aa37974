#pragma once
// The damage glitch on the player's camera: torn bands at the top and bottom, rows
// pushed sideways, colour channels pulled apart. The contact-damage volumes switch it
// on and off; while on, every drawn frame nudges the shader's parameters at random.

#include "platform/render.h"
#include "platform/scene.h"

class GlitchEffect final : public ImageEffect {
 public:
  Texture displacementMap = Texture::Procedural(TextureKind::Displacement);
  float intensity = 0;
  float flipIntensity = 0;
  float colorIntensity = 0;
  float glitchup = 0;
  float glitchdown = 0;
  float flicker = 0;
  float glitchupTime = 0.05f;
  float glitchdownTime = 0.05f;
  float flickerTime = 0.5f;

  void OnRenderImage(const RenderImage& source, const RenderImage& destination) override;

  // What the shader was last given.
  const Material& material() const { return _material; }

 private:
  Material _material = Material::WithShader("Glitch");
};

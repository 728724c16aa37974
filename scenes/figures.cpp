#include "scenes/figures.h"

#include "platform/render.h"

namespace {

GameObject& Part(Transform& parent, MeshKind kind, const char* name, const Material& material, Vec3 position,
                 Vec3 scale, Vec3 euler = {}) {
  GameObject& go = CreatePrimitive(kind, name, material, &parent);
  go.transform().SetLocalPosition(position);
  go.transform().SetLocalScale(scale);
  go.transform().SetLocalEulerAngles(euler);
  return go;
}

// Near black, so the figure is a shape cut out of whatever is lit behind it; a coarse
// texture so that, lit up close, it reads as cloth or hide rather than plastic.
Material Skin(Color c) {
  Material m(c);
  m.mainTexture = Texture::Procedural(TextureKind::Noise, 32, 41);
  return m;
}

// Eyes like an animal's: an albedo far above 1 gives back several times the light that
// reaches them, so they flare in the flashlight's beam and stay two faint points
// outside it.
Material Eye(Color reflect, Color glow) {
  Material m(reflect);
  m.emission = glow;
  return m;
}

}  // namespace

GameObject& MakeMonsterFigure(Transform& parent, bool friendly) {
  GameObject& root = GameObject::Create(friendly ? "FriendlyFigure" : "ScaryFigure", &parent);
  Transform& t = root.transform();
  const Material skin = Skin(friendly ? Color{0.055f, 0.06f, 0.08f, 1} : Color{0.04f, 0.036f, 0.04f, 1});
  // Legs, thin and long.
  for (float side : {-1.0f, 1.0f}) {
    Part(t, MeshKind::Capsule, "Leg", skin, {side * 0.95f, 4.6f, 0}, {1.1f, 4.6f, 1.1f}, {0, 0, side * -2.0f});
  }
  // A narrow torso, leaning forward over the player.
  Part(t, MeshKind::Capsule, "Torso", skin, {0, 12.4f, 0.3f}, {3.0f, 4.2f, 1.9f}, {8, 0, 0});
  Part(t, MeshKind::Capsule, "Shoulders", skin, {0, 15.6f, 0.6f}, {1.1f, 2.4f, 1.1f}, {0, 0, 90});
  // Arms that hang past the knees, with long hands.
  for (float side : {-1.0f, 1.0f}) {
    Part(t, MeshKind::Capsule, "Arm", skin, {side * 2.7f, 10.6f, 0.9f}, {0.6f, 5.4f, 0.6f},
         {friendly ? 0.0f : -6.0f, 0, side * 7.0f});
    Part(t, MeshKind::Capsule, "Hand", skin, {side * 3.4f, 4.6f, 1.3f}, {0.45f, 1.6f, 0.3f},
         {friendly ? 0.0f : -10.0f, 0, side * 6.0f});
  }
  Part(t, MeshKind::Cylinder, "Neck", skin, {0, 17.2f, 1.0f}, {0.7f, 0.9f, 0.7f}, {14, 0, 0});
  // The head and its eyes.
  const Vec3 head = friendly ? Vec3{0, 19.2f, 1.4f} : Vec3{0, 19.0f, 1.5f};
  if (friendly) {
    Part(t, MeshKind::Sphere, "Head", skin, head, {2.9f, 2.6f, 2.6f});
  } else {
    Part(t, MeshKind::Sphere, "Head", skin, head, {2.0f, 3.4f, 2.3f}, {12, 0, 8});
  }
  const Material eye = friendly ? Eye(Color{3.0f, 4.6f, 5.2f, 1}, Color{0.02f, 0.05f, 0.06f, 1})
                                : Eye(Color{6.5f, 1.6f, 0.9f, 1}, Color{0.06f, 0.0f, 0.0f, 1});
  const float eyeSize = friendly ? 0.62f : 0.4f;
  const float eyeApart = friendly ? 0.7f : 0.5f;
  for (float side : {-1.0f, 1.0f}) {
    Part(t, MeshKind::Sphere, "Eye", eye,
         head + Vec3{side * eyeApart, friendly ? 0.2f : 0.5f, friendly ? 1.15f : 0.95f},
         {eyeSize, eyeSize * (friendly ? 1.0f : 0.7f), eyeSize * 0.6f});
  }
  return root;
}

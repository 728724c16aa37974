#include "scenes/look.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace station_look {

namespace {

// One repeat of the station's surface patterns every 48 units: it shares no period
// with the cells (10) or the walls' height (40), and the renderer's grime shares none
// with it.
constexpr float kSurfaceScale = 1.0f / 48.0f;

// A colour over a procedural texture, at the material's own texture scale; `world`:
// mapped by world position, else by the mesh's own coordinates (a prop's faces).
Material Patterned(Color c, TextureKind kind, int size, uint32_t seed, bool world = true) {
  Material m(c);
  m.mainTexture = Texture::Procedural(kind, size, seed);
  m.worldMapping = world;
  return m;
}

// A station surface: patterned at one repeat every 48 units.
Material Textured(Color c, TextureKind kind, int size, uint32_t seed) {
  Material m = Patterned(c, kind, size, seed);
  m.textureScale = kSurfaceScale;
  return m;
}

GameObject& Part(Transform& parent, MeshKind kind, const char* name, const Material& material, Vec3 position,
                 Vec3 scale, Vec3 euler = {}) {
  GameObject& go = CreatePrimitive(kind, name, material, &parent);
  go.transform().SetLocalPosition(position);
  go.transform().SetLocalScale(scale);
  if (euler.x != 0 || euler.y != 0 || euler.z != 0) go.transform().SetLocalEulerAngles(euler);
  go.GetComponent<MeshRenderer>()->SetStatic(true);
  return go;
}

Transform& Pivot(Transform& parent, const char* name, Vec3 position, float yawDegrees) {
  GameObject& go = GameObject::Create(name, &parent);
  go.transform().SetPosition(position);
  go.transform().SetRotation(Quat::Euler(0, yawDegrees, 0));
  return go.transform();
}

uint32_t Mix(uint32_t v) {
  v ^= v >> 16;
  v *= 0x7feb352du;
  v ^= v >> 15;
  return v;
}

}  // namespace

Material Wall() { return Textured(Color{0.90f, 0.93f, 0.98f, 1}, TextureKind::WallPanels, 128, 3); }
Material Floor() { return Textured(Color{0.80f, 0.80f, 0.82f, 1}, TextureKind::FloorGrating, 128, 5); }
Material Ceiling() { return Textured(Color{0.55f, 0.56f, 0.6f, 1}, TextureKind::CeilingPanels, 128, 9); }

Material DoorPanel() { return Patterned(Color{1, 1, 1, 1}, TextureKind::DoorPlate, 128, 2); }

Material Grille() { return Patterned(Color{0.55f, 0.58f, 0.6f, 1}, TextureKind::FloorGrating, 64, 4); }

Material Locker() { return Patterned(Color{1, 1, 1, 1}, TextureKind::LockerFront, 64, 6); }

Material Console() { return Patterned(Color{0.30f, 0.32f, 0.36f, 1}, TextureKind::Noise, 32, 12, false); }

Material Crate() { return Patterned(Color{1, 1, 1, 1}, TextureKind::CrateSide, 64, 8, false); }

Material Glow(Color c, float strength) {
  Material m(c);
  m.emission = Color{c.r * strength, c.g * strength, c.b * strength, 1};
  return m;
}

Material Halo(Color c, float strength) {
  Material m = Material::WithShader("Halo");
  m.emission = Color{c.r * strength, c.g * strength, c.b * strength, 1};
  return m;
}

Material Screen(Color tint, uint32_t seed) {
  Material m = Patterned(Color{0.05f, 0.05f, 0.05f, 1}, TextureKind::Screen, 64, seed, false);
  m.emission = tint;
  return m;
}

Material Pipe() { return Patterned(Color{0.40f, 0.38f, 0.34f, 1}, TextureKind::Noise, 32, 21, false); }

Material CrewmateBody(Color c) { return Glow(c, 0.1f); }

void DressConsole(Transform& parent, Vec3 floorAt, float cell, float height, float yawDegrees, uint32_t variant) {
  Transform& p = Pivot(parent, "Console Dressing", floorAt, yawDegrees);
  const float w = cell * 0.8f;
  // The sloped desk over the cabinet's front half, and the screen set into it.
  Part(p, MeshKind::Box, "Desk", Console(), {0, height + 0.9f, w * 0.12f}, {w * 1.02f, 0.8f, w * 0.7f}, {-22, 0, 0});
  const Color tint = variant % 3 == 0 ? Color{0.9f, 0.55f, 0.2f, 1} : Color{0.35f, 1.0f, 0.7f, 1};
  Part(p, MeshKind::Box, "Screen", Screen(tint, 1), {0, height + 1.45f, w * 0.1f}, {w * 0.7f, 0.15f, w * 0.42f},
       {-22, 0, 0});
  // The keys along the front lip, glowing faintly.
  Part(p, MeshKind::Box, "Keys", Glow(Color{0.95f, 0.7f, 0.15f, 1}, 0.35f), {0, height + 0.2f, w * 0.44f},
       {w * 0.8f, 0.45f, 0.6f});
  // The back riser with a small status screen.
  Part(p, MeshKind::Box, "Riser", Console(), {0, height + 3, -w * 0.38f}, {w, 6, w * 0.2f});
  Part(p, MeshKind::Box, "Status", Screen(Color{0.3f, 0.7f, 1.0f, 1}, 2), {0, height + 3.8f, -w * 0.27f},
       {w * 0.55f, 2.6f, 0.15f});
  // A cable from the cabinet down behind it.
  Part(p, MeshKind::Cylinder, "Cable", Pipe(), {w * 0.3f, height * 0.5f, -w * 0.52f}, {0.5f, height * 0.5f, 0.5f});
}

void DressCrates(Transform& parent, Vec3 floorAt, float cell, float height, uint32_t variant) {
  const float turn = static_cast<float>(Mix(variant) % 50) - 25;
  Transform& p = Pivot(parent, "Crate Dressing", floorAt, 0);
  const float w = cell * 0.8f;
  // The map's collider box is the big crate; a smaller one sits on it, turned.
  const float top = std::min(w * 0.55f, 5.0f);
  Part(p, MeshKind::Box, "Crate", Crate(), {w * 0.08f, height + top * 0.5f, -w * 0.05f}, {w * 0.6f, top, w * 0.6f},
       {0, turn, 0});
  // A strap over the big crate.
  Part(p, MeshKind::Box, "Strap", Material(Color{0.55f, 0.12f, 0.06f, 1}), {0, height * 0.5f, 0},
       {w * 0.12f, height + 0.1f, w + 0.1f});
}

void DressLamp(Transform& parent, Vec3 at, Color color) {
  auto piece = [&](const char* name, const Material& m, Vec3 offset, Vec3 scale) {
    GameObject& go = CreatePrimitive(MeshKind::Box, name, m, &parent);
    go.transform().SetPosition(at + offset);
    go.transform().SetLocalScale(scale);
    go.GetComponent<MeshRenderer>()->SetStatic(true);
  };
  piece("Lamp", Pipe(), {0, -0.3f, 0}, {5.5f, 0.6f, 2.2f});
  piece("Diffuser", Glow(color, 1.1f), {0, -0.75f, 0}, {4.6f, 0.35f, 1.4f});
  // The light scattered round it, in the air and the eye: the film look's glow.
  GameObject& halo = CreatePrimitive(MeshKind::Sphere, "Glow", Halo(color, 0.28f), &parent);
  halo.transform().SetPosition(at + Vec3{0, -1.2f, 0});
  halo.transform().SetLocalScale({16, 9, 12});
  halo.GetComponent<MeshRenderer>()->SetStatic(true);
}

void DressCeiling(Transform& parent, Vec3 center, Vec3 size, float ceilingY, uint32_t variant) {
  const bool alongX = size.x >= size.z;
  const float length = alongX ? size.x : size.z;
  const float across = alongX ? size.z : size.x;
  if (length < 30) return;
  // Along one long side, close to the wall: the side changes from rectangle to rectangle.
  const float side = (Mix(variant) & 1) ? 1.0f : -1.0f;
  const float offset = side * (across * 0.5f - 2.5f);
  auto place = [&](float along, float acrossOffset, float y) {
    return alongX ? Vec3{center.x + along, y, center.z + acrossOffset}
                  : Vec3{center.x + acrossOffset, y, center.z + along};
  };
  const Vec3 pipeTurn = alongX ? Vec3{0, 0, 90} : Vec3{90, 0, 0};
  const float half = length * 0.5f;
  auto pipe = [&](const char* name, const Material& m, float acrossOffset, float y, float radius) {
    GameObject& go = CreatePrimitive(MeshKind::Cylinder, name, m, &parent);
    go.transform().SetPosition(place(0, acrossOffset, y));
    go.transform().SetEulerAngles(pipeTurn);
    go.transform().SetLocalScale({radius * 2, half, radius * 2});
    go.GetComponent<MeshRenderer>()->SetStatic(true);
  };
  pipe("Pipe", Pipe(), offset, ceilingY - 2.2f, 1.2f);
  pipe("Pipe", Pipe(), offset - side * 2.6f, ceilingY - 1.6f, 0.7f);
  if (across <= 30) {
    // Corridors also carry a cable tray on the other side.
    GameObject& tray = CreatePrimitive(MeshKind::Box, "CableTray", Pipe(), &parent);
    tray.transform().SetPosition(place(0, -offset, ceilingY - 1.2f));
    tray.transform().SetLocalScale(alongX ? Vec3{length, 0.4f, 2.4f} : Vec3{2.4f, 0.4f, length});
    tray.GetComponent<MeshRenderer>()->SetStatic(true);
  }
  // Brackets hold the pipes up; few of them, each is one more thing to draw.
  const Material bracket = Pipe();
  for (float a = -half + 6; a < half - 4; a += 36) {
    GameObject& go = CreatePrimitive(MeshKind::Box, "Bracket", bracket, &parent);
    go.transform().SetPosition(place(a, offset - side * 1.2f, ceilingY - 0.9f));
    go.transform().SetLocalScale(alongX ? Vec3{0.5f, 1.8f, 5.5f} : Vec3{5.5f, 1.8f, 0.5f});
    go.GetComponent<MeshRenderer>()->SetStatic(true);
  }
}

}  // namespace station_look

/*
 * Generates the built-in shapes as vertex and index lists and measures their bounds. Flat faces
 * come from AddQuad, round ones from AddLathe and AddDisc, and Append scales, moves and joins
 * finished pieces into one mesh. Every triangle is wound so that its cross product points along
 * its normals, either by the order of corners in AddQuad or by OrientTriangles afterwards. Lib
 * builds all shapes together on the first request and keeps them for the life of the program, so
 * the references handed out stay valid.
 */
#include "engine/render/meshes.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>

namespace render {

void Bounds::Encapsulate(Vec3 p) {
  min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
  max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

// Two opposite corners are enough, because both boxes are aligned to the axes.
void Bounds::Encapsulate(const Bounds& b) {
  Encapsulate(b.min);
  Encapsulate(b.max);
}

// Boxes overlap only if they do so on all three axes. The comparisons include equality, so boxes
// that merely touch count as intersecting.
bool Bounds::Intersects(const Bounds& b) const {
  return min.x <= b.max.x && max.x >= b.min.x && min.y <= b.max.y && max.y >= b.min.y && min.z <= b.max.z &&
         max.z >= b.min.z;
}

// On each axis at most one difference is positive, and the 0 covers a point between the two faces.
// For a box from 0 to 1 and the point (4, 5, 0.5) the gaps are 3, 4 and 0, giving 5.
float Bounds::DistanceTo(Vec3 p) const {
  const float dx = std::max({min.x - p.x, 0.0f, p.x - max.x});
  const float dy = std::max({min.y - p.y, 0.0f, p.y - max.y});
  const float dz = std::max({min.z - p.z, 0.0f, p.z - max.z});
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

namespace {

constexpr float kPi = 3.14159265358979f;

struct Tint {
  uint8_t r = 255, g = 255, b = 255, mix = 0;  // mix 0: the material's colour
};

Vertex MakeVertex(Vec3 p, Vec3 n, float u, float v, Tint t = {}) {
  Vertex out{};
  out.position[0] = p.x;
  out.position[1] = p.y;
  out.position[2] = p.z;
  out.normal[0] = n.x;
  out.normal[1] = n.y;
  out.normal[2] = n.z;
  out.uv[0] = u;
  out.uv[1] = v;
  out.color[0] = t.r;
  out.color[1] = t.g;
  out.color[2] = t.b;
  out.color[3] = t.mix;
  return out;
}

Vec3 PositionOf(const Vertex& v) { return {v.position[0], v.position[1], v.position[2]}; }
Vec3 NormalOf(const Vertex& v) { return {v.normal[0], v.normal[1], v.normal[2]}; }

// A flat quad: corners c ± u ± v, facing Cross(u, v).
void AddQuad(MeshData& m, Vec3 c, Vec3 u, Vec3 v, Tint t = {}) {
  // The normal comes from the order of u and v: swapping them turns the quad round. The corners
  // below run in the same sense, so the winding agrees with the normal and OrientTriangles is not
  // needed.
  const Vec3 n = Vec3::Cross(u, v).normalized();
  const auto base = static_cast<uint32_t>(m.vertices.size());
  m.vertices.push_back(MakeVertex(c - u - v, n, 0, 0, t));
  m.vertices.push_back(MakeVertex(c + u - v, n, 1, 0, t));
  m.vertices.push_back(MakeVertex(c + u + v, n, 1, 1, t));
  m.vertices.push_back(MakeVertex(c - u + v, n, 0, 1, t));
  for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) m.indices.push_back(base + i);
}

// Smooth shapes are built ring by ring; this turns every triangle to face along its
// vertices' normals, so the builders need not track the winding of each strip.
void OrientTriangles(MeshData& m, size_t firstIndex) {
  for (size_t i = firstIndex; i + 2 < m.indices.size(); i += 3) {
    const Vertex& a = m.vertices[m.indices[i]];
    const Vertex& b = m.vertices[m.indices[i + 1]];
    const Vertex& c = m.vertices[m.indices[i + 2]];
    const Vec3 face = Vec3::Cross(PositionOf(b) - PositionOf(a), PositionOf(c) - PositionOf(a));
    // The sum is left unnormalised because only the sign of the dot product matters. A triangle
    // without area gives 0 and stays as it is.
    const Vec3 n = NormalOf(a) + NormalOf(b) + NormalOf(c);
    if (Vec3::Dot(face, n) < 0) std::swap(m.indices[i + 1], m.indices[i + 2]);
  }
}

// Rings of (radius, y, normal y-part) swept around the y axis; consecutive rings are
// joined. A ring of radius 0 is a pole.
struct Ring {
  float radius;
  float y;
  float normalRadial;
  float normalY;
};

void AddLathe(MeshData& m, const std::vector<Ring>& rings, int segments, Tint t = {}) {
  const size_t firstIndex = m.indices.size();
  const auto base = static_cast<uint32_t>(m.vertices.size());
  // One vertex more than there are segments: the first and last share a position but have u 0 and
  // 1. With a shared vertex the last segment would run the whole texture backwards.
  const auto perRing = static_cast<uint32_t>(segments + 1);
  for (size_t r = 0; r < rings.size(); ++r) {
    const Ring& ring = rings[r];
    for (int s = 0; s <= segments; ++s) {
      const float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
      const float cx = std::cos(a), sz = std::sin(a);
      const Vec3 p{ring.radius * cx, ring.y, ring.radius * sz};
      const Vec3 n = Vec3{ring.normalRadial * cx, ring.normalY, ring.normalRadial * sz}.normalized();
      m.vertices.push_back(MakeVertex(p, n, static_cast<float>(s) / static_cast<float>(segments),
                                      static_cast<float>(r) / static_cast<float>(rings.size() - 1), t));
    }
  }
  for (uint32_t r = 0; r + 1 < rings.size(); ++r) {
    for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s) {
      const uint32_t a = base + r * perRing + s, b = a + 1, c = a + perRing, d = c + 1;
      // This triangle has its edge a-b on ring r, the next one its edge c-d on ring r + 1. At a
      // pole that edge shrinks to a point, so the triangle is left out. A sphere of 16 bands and
      // 24 segments gets 14 * 48 + 2 * 24 = 720 triangles.
      if (rings[r].radius > 0) {
        m.indices.insert(m.indices.end(), {a, c, b});
      }
      if (rings[r + 1].radius > 0) {
        m.indices.insert(m.indices.end(), {b, c, d});
      }
    }
  }
  OrientTriangles(m, firstIndex);
}

void AddDisc(MeshData& m, float radius, float y, bool up, int segments, Tint t = {}) {
  const size_t firstIndex = m.indices.size();
  const auto base = static_cast<uint32_t>(m.vertices.size());
  const Vec3 n{0, up ? 1.0f : -1.0f, 0};
  m.vertices.push_back(MakeVertex({0, y, 0}, n, 0.5f, 0.5f, t));
  for (int s = 0; s <= segments; ++s) {
    const float a = 2 * kPi * static_cast<float>(s) / static_cast<float>(segments);
    m.vertices.push_back(MakeVertex({radius * std::cos(a), y, radius * std::sin(a)}, n, 0.5f + 0.5f * std::cos(a),
                                    0.5f + 0.5f * std::sin(a), t));
  }
  // The same order serves both facings, since OrientTriangles flips it where needed. The last
  // triangle ends on the repeated rim vertex, so no index has to wrap.
  for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s)
    m.indices.insert(m.indices.end(), {base, base + 1 + s, base + 2 + s});
  OrientTriangles(m, firstIndex);
}

// Rings run from the top pole to the bottom one. `stacks` must be at least 2, as half of it is a
// divisor. With 16 stacks a sphere gets 9 + 8 = 17 rings, and a capsule 18.
std::vector<Ring> SphereRings(float radius, int stacks, float upperShift = 0, float lowerShift = 0) {
  std::vector<Ring> rings;
  const int half = stacks / 2;
  for (int i = 0; i <= half; ++i) {
    const float th = kPi * 0.5f * static_cast<float>(i) / static_cast<float>(half);
    rings.push_back({radius * std::sin(th), radius * std::cos(th) + upperShift, std::sin(th), std::cos(th)});
  }
  // With a shift between the halves the equator comes twice, and the band between the
  // two is the straight side of a capsule.
  for (int i = upperShift == lowerShift ? 1 : 0; i <= half; ++i) {
    const float th = kPi * 0.5f + kPi * 0.5f * static_cast<float>(i) / static_cast<float>(half);
    // The sine of a float pi is not exactly 0; forcing it puts all vertices of the last ring on
    // the axis, a true pole.
    const float s = i == half ? 0.0f : std::sin(th);
    rings.push_back({radius * s, radius * std::cos(th) + lowerShift, s, std::cos(th)});
  }
  return rings;
}

void TransformPiece(MeshData& m, size_t firstVertex, Vec3 scale, Vec3 offset) {
  for (size_t i = firstVertex; i < m.vertices.size(); ++i) {
    Vertex& v = m.vertices[i];
    for (int k = 0; k < 3; ++k) v.position[k] = v.position[k] * (&scale.x)[k] + (&offset.x)[k];
    // Normals are divided by the scale, the inverse of what positions get, to stay perpendicular
    // to a squashed surface. No scale part may be 0, and a mirroring scale would leave the winding
    // facing inwards, as triangles are not oriented again here.
    Vec3 n{v.normal[0] / scale.x, v.normal[1] / scale.y, v.normal[2] / scale.z};
    n = n.normalized();
    v.normal[0] = n.x;
    v.normal[1] = n.y;
    v.normal[2] = n.z;
  }
}

MeshData MakeSphere(Tint t = {}) {
  MeshData m;
  AddLathe(m, SphereRings(0.5f, 16), 24, t);
  return m;
}

MeshData MakeCapsule(float radius, float straight, Tint t = {}) {
  MeshData m;
  AddLathe(m, SphereRings(radius, 16, straight * 0.5f, -straight * 0.5f), 24, t);
  return m;
}

MeshData MakeCylinder(float radius, float height, int segments, Tint t = {}) {
  MeshData m;
  AddLathe(m, {{radius, height * 0.5f, 1, 0}, {radius, -height * 0.5f, 1, 0}}, segments, t);
  // The caps have vertices of their own, because their normals point straight up and down while
  // the side's point outwards; sharing them would round off the rim.
  AddDisc(m, radius, height * 0.5f, true, segments, t);
  AddDisc(m, radius, -height * 0.5f, false, segments, t);
  return m;
}

void Append(MeshData& into, const MeshData& piece, Vec3 scale, Vec3 offset) {
  const size_t firstVertex = into.vertices.size();
  const auto base = static_cast<uint32_t>(firstVertex);
  // `piece` must be a different mesh from `into`, since a vector cannot insert a range of its own
  // elements. Its indices count from 0 and are shifted by `base` below.
  into.vertices.insert(into.vertices.end(), piece.vertices.begin(), piece.vertices.end());
  for (uint32_t i : piece.indices) into.indices.push_back(base + i);
  TransformPiece(into, firstVertex, scale, offset);
}

// A round-bodied figure 2 units high, feet at -1, facing +z: the body and backpack take
// the material's colour, the visor keeps its own pale blue.
MeshData MakeCrewmate() {
  MeshData m;
  const Tint body{};
  const Tint visor{150, 215, 240, 255};
  // Total height is 0.85 + 2 * 0.45 = 1.75, so with the offset the body spans -0.75 to 1. The legs
  // reach from -1 to -0.5 and overlap it, which hides the joint.
  Append(m, MakeCapsule(0.45f, 0.85f, body), {1, 1, 1}, {0, 0.125f, 0});
  Append(m, MakeCylinder(0.17f, 0.5f, 16, body), {1, 1, 1}, {-0.21f, -0.75f, 0});
  Append(m, MakeCylinder(0.17f, 0.5f, 16, body), {1, 1, 1}, {0.21f, -0.75f, 0});
  Append(m, MakeBox({0.6f, 0.65f, 0.3f}), {1, 1, 1}, {0, 0.15f, -0.45f});
  Append(m, MakeSphere(visor), {0.6f, 0.32f, 0.34f}, {0, 0.5f, 0.33f});
  return m;
}

// Both arrays are indexed by the MeshKind value, so a new kind needs a larger size here and a mesh
// in Lib.
struct Library {
  std::array<MeshData, 8> meshes;
  std::array<Bounds, 8> bounds;
};

const Library& Lib() {
  static const Library lib = [] {
    Library l;
    auto& m = l.meshes;
    m[static_cast<size_t>(MeshKind::Box)] = MakeBox({1, 1, 1});
    {
      MeshData plane;
      AddQuad(plane, {0, 0, 0}, {0, 0, 5}, {5, 0, 0});
      m[static_cast<size_t>(MeshKind::Plane)] = std::move(plane);
    }
    {
      MeshData quad;
      AddQuad(quad, {0, 0, 0}, {0, 0.5f, 0}, {0.5f, 0, 0});
      m[static_cast<size_t>(MeshKind::Quad)] = std::move(quad);
    }
    m[static_cast<size_t>(MeshKind::Sphere)] = MakeSphere();
    m[static_cast<size_t>(MeshKind::Capsule)] = MakeCapsule(0.5f, 1.0f);
    m[static_cast<size_t>(MeshKind::Cylinder)] = MakeCylinder(0.5f, 2.0f, 24);
    m[static_cast<size_t>(MeshKind::Crewmate)] = MakeCrewmate();
    // Slot 0 is skipped because it has no vertices, and front() on an empty vector is undefined.
    // Every later slot must have been filled above.
    for (size_t k = 1; k < m.size(); ++k) {
      // Starts from a real vertex: a default box sits at the origin and would wrongly keep the
      // origin inside the bounds.
      Bounds b{PositionOf(m[k].vertices.front()), PositionOf(m[k].vertices.front())};
      for (const Vertex& v : m[k].vertices) b.Encapsulate(PositionOf(v));
      l.bounds[k] = b;
    }
    return l;
  }();
  return lib;
}

}  // namespace

MeshData MakeBox(Vec3 size, Vec3 center) {
  MeshData m;
  const Vec3 h = size * 0.5f;
  const Vec3 x{h.x, 0, 0}, y{0, h.y, 0}, z{0, 0, h.z};
  // Every side face has its texture's v going up, so a door's or a locker's pattern
  // stands the right way up whichever way the box faces.
  AddQuad(m, center + x, -z, y);
  AddQuad(m, center - x, z, y);
  AddQuad(m, center + y, z, x);
  AddQuad(m, center - y, x, z);
  AddQuad(m, center + z, x, y);
  AddQuad(m, center - z, -x, y);
  return m;
}

const MeshData& MeshOf(MeshKind kind) {
  static const MeshData empty;
  if (kind == MeshKind::None) return empty;
  return Lib().meshes[static_cast<size_t>(kind)];
}

const Bounds& LocalBoundsOf(MeshKind kind) { return Lib().bounds[static_cast<size_t>(kind)]; }

}  // namespace render

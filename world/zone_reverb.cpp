#include "world/zone_reverb.h"

#include <algorithm>
#include <cmath>

#include "platform/render.h"
#include "platform/time.h"
#include "world/zone.h"

namespace {
constexpr ClipId kNoises[] = {ClipId::DistantClank, ClipId::DistantGroan, ClipId::DistantKnock};
}

void ZoneReverb::Start() {
  if (!ears) {
    if (Camera* main = Camera::main()) ears = main->transform();
  }
  // Every game starts out in the corridors until a zone says otherwise.
  Apply();
  GameObject& go = GameObject::Create("DistantNoise", &transform());
  AudioSource& s = go.AddComponent<AudioSource>();
  s.SetSpatial(true);
  s.SetDistances(40, 900);
  _noise = s;
  _noiseIn = noiseIntervalMin * 0.5f + (noiseIntervalMax - noiseIntervalMin) * 0.5f * NextRandom();
}

float ZoneReverb::NextRandom() {
  _random ^= _random << 13;
  _random ^= _random >> 17;
  _random ^= _random << 5;
  return static_cast<float>(_random & 0xffffff) / static_cast<float>(0xffffff);
}

void ZoneReverb::Apply() {
  // A zone destroyed under the player never sends its exit.
  std::erase_if(_zones, [](const InZone& z) { return !z.zone; });
  AudioListener::SetReverb(_zones.empty() ? ReverbPreset::Corridor : _zones.back().preset);
}

void ZoneReverb::OnTriggerEnter(Collider& other) {
  if (!other.GetComponent<Zone>()) return;
  const auto* box = dynamic_cast<const BoxCollider*>(&other);
  const Vec3 size = box ? Vec3::Scale(box->size(), other.transform().lossyScale()) : Vec3{100, 0, 100};
  _zones.push_back(
      {Ref<Collider>(&other), size.x * size.z < smallRoomArea ? ReverbPreset::SmallRoom : ReverbPreset::Room});
  Apply();
}

void ZoneReverb::OnTriggerExit(Collider& other) {
  std::erase_if(_zones, [&](const InZone& z) { return z.zone.get() == &other; });
  Apply();
}

// The menus have no rooms: their sounds are flat anyway, but a later scene must not
// start in this one's echo.
void ZoneReverb::OnDestroy() { AudioListener::SetReverb(ReverbPreset::None); }

void ZoneReverb::RefreshSources() {
  _refreshIn = 2;
  // Into lists kept from one refresh to the next, so a steady frame allocates nothing.
  _found.clear();
  runtime_detail::ForEachActiveComponent(
      [](Component& c, void* ctx) {
        if (auto* source = dynamic_cast<AudioSource*>(&c))
          static_cast<std::vector<AudioSource*>*>(ctx)->push_back(source);
      },
      &_found);
  _kept.clear();
  for (AudioSource* s : _found) {
    if (!s->spatial()) continue;
    float target = 0;
    for (const Tracked& t : _sources)
      if (t.source.get() == s) target = t.target;
    _kept.push_back({Ref<AudioSource>(s), target});
  }
  _sources.swap(_kept);
  _next = 0;
}

void ZoneReverb::TestWalls() {
  const Transform* from = ears.get();
  if (!from || _sources.empty()) return;
  const Vec3 origin = from->position();
  // A few rays a frame, round the sources that are sounding: each is looked at again
  // within a few frames, soon enough for a door that shuts between.
  int rays = 0;
  for (size_t looked = 0; looked < _sources.size() && rays < raysPerFrame; ++looked) {
    Tracked& t = _sources[_next];
    _next = (_next + 1) % _sources.size();
    AudioSource* s = t.source.get();
    if (!s || !s->isPlaying()) {
      if (s) t.sounding = false;
      continue;
    }
    const Vec3 to = s->transform().position() - origin;
    const float distance = to.magnitude();
    if (distance > occlusionReach || distance < 1) {
      t.target = 0;
      continue;
    }
    ++rays;
    RaycastHit hit;
    const bool blocked = Physics::Raycast(origin, to, hit, distance - 1, Physics::kDefaultRaycastLayers,
                                          QueryTriggerInteraction::Ignore) &&
                         &hit.gameObject() != &s->gameObject();
    t.target = blocked ? 1.0f : 0.0f;
    // A sound that has just started takes the wall as it is now, not as it was when
    // the sound last played.
    if (!t.sounding) s->SetOcclusion(t.target);
    t.sounding = true;
  }
}

void ZoneReverb::DistantNoise(float dt) {
  _noiseIn -= dt;
  AudioSource* s = _noise.get();
  const Transform* from = ears.get();
  if (_noiseIn > 0 || !s || !from) return;
  _noiseIn = noiseIntervalMin + (noiseIntervalMax - noiseIntervalMin) * NextRandom();
  // Somewhere off in the station, never overhead: far enough to be dulled by walls.
  const float angle = NextRandom() * 6.2831853f;
  const float distance = 120 + 180 * NextRandom();
  s->transform().SetPosition(from->position() + Vec3{std::cos(angle) * distance, 10, std::sin(angle) * distance});
  s->SetClip(AudioClips::Get(kNoises[static_cast<size_t>(NextRandom() * 2.999f)]));
  s->SetVolume(0.45f + 0.35f * NextRandom());
  s->SetPitch(0.8f + 0.35f * NextRandom());
  s->Play();
}

void ZoneReverb::Update() {
  const float dt = Time::deltaTime();
  _refreshIn -= dt;
  if (_refreshIn <= 0) RefreshSources();
  TestWalls();
  const float step = std::min(occlusionSpeed * dt, 1.0f);
  for (Tracked& t : _sources) {
    if (AudioSource* s = t.source.get()) {
      const float o = s->occlusion();
      s->SetOcclusion(o + std::clamp(t.target - o, -step, step));
    }
  }
  DistantNoise(dt);
}

#include "world/heartbeat.h"

#include <algorithm>
#include <cmath>

#include "platform/time.h"
#include "player/player_behaviour.h"

namespace {
constexpr const char* kMonsterTags[] = {"Spooker", "Spooker2", "Slender"};
}

void Heartbeat::Start() {
  if (!source) {
    GameObject& go = GameObject::Create("Heartbeat", &transform());
    AudioSource& s = go.AddComponent<AudioSource>();
    s.SetClip(AudioClips::Get(ClipId::Heartbeat));
    s.SetSpatial(false);
    source = s;
  }
  if (!post) post = GetComponent<PostProcessing>();
  if (!vitals) vitals = FindObjectOfType<PlayerBehaviour>();
}

void Heartbeat::FindMonster() {
  // Looking through the scene is not free: once a second is soon enough for a monster
  // that has just been spawned or woken.
  _searchIn = 1;
  const Vec3 here = transform().position();
  float best = hearingDistance * 4;
  _monster = Ref<Transform>();
  for (const char* tag : kMonsterTags) {
    GameObject* go = FindWithTag(tag);
    if (!go) continue;
    const float d = Vec3::Distance(here, go->transform().position());
    if (d < best) {
      best = d;
      _monster = go->transform();
    }
  }
}

void Heartbeat::Update() {
  const float dt = Time::deltaTime();
  _searchIn -= dt;
  if (_searchIn <= 0) FindMonster();

  float near = 0;
  if (const Transform* m = _monster.get(); m && m->gameObject().activeInHierarchy()) {
    const float d = Vec3::Distance(transform().position(), m->position());
    near = std::clamp(1 - d / std::max(hearingDistance, 1.0f), 0.0f, 1.0f);
  }
  float wounded = 0;
  if (const std::optional<HeartbeatVitals> pb = vitals.get(); pb && pb->healthMax > 0) {
    const float share = pb->health / pb->healthMax;
    // Below a third of its health the body starts to show it; at death's door it is all.
    wounded = pb->isDeath ? 0.0f : std::clamp((0.35f - share) / 0.3f, 0.0f, 1.0f);
  }
  _fear = std::max(near * near * (3 - 2 * near), wounded * 0.7f);
  _rate = restRate + (panicRate - restRate) * _fear;

  _sinceBeat += dt;
  if (_fear > 0.02f && _sinceBeat >= 60.0f / _rate) {
    _sinceBeat = 0;
    _pulse = 1;
    if (AudioSource* s = source.get()) s->PlayOneShot(s->clip(), maxVolume * std::sqrt(_fear));
  }
  _pulse *= std::exp(-dt * 5);
  if (PostProcessing* p = post.get()) {
    p->lowHealth = wounded;
    p->pulse = _pulse;
  }
}

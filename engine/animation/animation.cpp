// The legacy animation player (platform/animation.h): named procedural clips, weights
// that fade linearly, and offsets laid over whatever pose the parts already have.

#include "platform/animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "platform/time.h"

namespace {

// Bitwise: a pose that differs by any amount from what we wrote was written by
// someone else.
bool Same(Vec3 a, Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; }
bool Same(Quat a, Quat b) { return std::memcmp(&a, &b, sizeof a) == 0; }

float Smooth(float u) {
  u = Mathf::Clamp01(u);
  return u * u * (3 - 2 * u);
}

AnimationPose Walk(float phase, float a) {
  // Two dips a cycle (one per step), one sway from side to side, a slight roll.
  const float s = std::sin(phase);
  const float dip = 0.5f - 0.5f * std::cos(2 * phase);
  return {Vec3{0.03f * a * s, -0.06f * a * dip, 0}, Quat::Euler(0, 0, 1.2f * a * s)};
}

AnimationPose Breathe(float phase, float a) {
  const float s = std::sin(phase);
  return {Vec3{0, 0.015f * a * s, 0}, Quat::Euler(-0.4f * a * s, 0, 0)};
}

AnimationPose Fall(float u, float a) {
  // Knees give first, then the body drops faster and faster onto its side, with a
  // small settle at the end.
  const float drop = u < 0.85f ? (u / 0.85f) * (u / 0.85f) : 1.0f + 0.04f * std::sin((u - 0.85f) / 0.15f * Mathf::PI);
  const float tilt = Smooth(u * 1.15f);
  return {Vec3{0.15f * a * tilt, -1.6f * a * drop, 0}, Quat::Euler(18 * a * tilt, 0, 75 * a * tilt)};
}

}  // namespace

AnimationPose SampleClip(const AnimationClip& clip, float time) {
  const float length = std::max(clip.length, 1e-3f);
  float t = time;
  if (clip.wrapMode == WrapMode::Loop) t = std::fmod(std::max(time, 0.0f), length);
  else t = Mathf::Clamp(time, 0.0f, length);
  const float u = t / length;
  switch (clip.motion) {
    case ProceduralMotion::WalkBob: return Walk(u * 2 * Mathf::PI, clip.amplitude);
    case ProceduralMotion::IdleBreathing: return Breathe(u * 2 * Mathf::PI, clip.amplitude);
    case ProceduralMotion::DeathFall: return Fall(u, clip.amplitude);
  }
  return {};
}

Animation::Animation() {
  states_.reserve(4);
  AddClip({"Run", ProceduralMotion::WalkBob, 0.7f, WrapMode::Loop, 1});
  AddClip({"Idle", ProceduralMotion::IdleBreathing, 3.5f, WrapMode::Loop, 1});
  AddClip({"Death", ProceduralMotion::DeathFall, 1.2f, WrapMode::ClampForever, 1});
}

void Animation::AddClip(AnimationClip clip) {
  if (State* s = Find(clip.name)) {
    s->clip = std::move(clip);
    return;
  }
  State s;
  s.clip = std::move(clip);
  states_.push_back(std::move(s));
}

Animation::State* Animation::Find(std::string_view name) {
  for (State& s : states_)
    if (s.clip.name == name) return &s;
  return nullptr;
}
const Animation::State* Animation::Find(std::string_view name) const {
  return const_cast<Animation*>(this)->Find(name);
}

const AnimationClip* Animation::GetClip(std::string_view name) const {
  const State* s = Find(name);
  return s ? &s->clip : nullptr;
}

void Animation::SetParts(std::vector<Ref<Transform>> parts) {
  parts_.clear();
  for (Ref<Transform>& t : parts) parts_.push_back(MakePart(std::move(t)));
  partsChosen_ = true;
}

bool Animation::Play() { return Play(clip_); }

bool Animation::Play(std::string_view name) {
  State* target = Find(name);
  if (!target) {
    Log::Warning("ANIMATION: no clip '" + std::string(name) + "' on '" + gameObject().name() + "'");
    return false;
  }
  bool alone = target->playing;
  for (State& s : states_)
    if (&s != target && s.playing) alone = false;
  for (State& s : states_) {
    if (&s == target) continue;
    s = State{std::move(s.clip)};
  }
  if (!alone) target->time = 0;
  target->playing = true;
  target->weight = target->targetWeight = 1;
  target->fadeSpeed = 0;
  current_ = static_cast<int>(target - states_.data());
  return true;
}

void Animation::CrossFade(std::string_view name, float fadeLength) {
  if (fadeLength <= 0) {
    Play(name);
    return;
  }
  State* target = Find(name);
  if (!target) {
    Log::Warning("ANIMATION: no clip '" + std::string(name) + "' on '" + gameObject().name() + "'");
    return;
  }
  // A fixed rate, not "reach it in fadeLength from here": a caller that asks again every
  // frame would otherwise push the end of the fade away forever.
  const float speed = 1.0f / fadeLength;
  for (State& s : states_) {
    if (&s == target) {
      if (!s.playing) {
        s.playing = true;
        s.time = 0;
        s.weight = 0;
      }
      s.targetWeight = 1;
      s.fadeSpeed = speed;
    } else if (s.playing) {
      s.targetWeight = 0;
      s.fadeSpeed = speed;
    }
  }
  current_ = static_cast<int>(target - states_.data());
}

void Animation::Stop() {
  for (State& s : states_) s = State{std::move(s.clip)};
}

bool Animation::isPlaying() const {
  return std::any_of(states_.begin(), states_.end(), [](const State& s) { return s.playing; });
}

bool Animation::IsPlaying(std::string_view name) const {
  const State* s = Find(name);
  return s && s->playing;
}

std::string_view Animation::currentClip() const {
  return current_ >= 0 ? std::string_view(states_[static_cast<size_t>(current_)].clip.name) : std::string_view();
}

float Animation::GetWeight(std::string_view name) const {
  const State* s = Find(name);
  return s && s->playing ? s->weight : 0.0f;
}

float Animation::GetTime(std::string_view name) const {
  const State* s = Find(name);
  return s && s->playing ? s->time : 0.0f;
}

void Animation::FindParts() {
  partsChosen_ = true;
  Transform& own = transform();
  if (own.childCount() == 0) {
    parts_.push_back(MakePart(Ref<Transform>(own)));
    return;
  }
  for (int i = 0; i < own.childCount(); ++i) parts_.push_back(MakePart(Ref<Transform>(own.GetChild(i))));
}

void Animation::LateUpdate() {
  const float dt = Time::deltaTime();
  AnimationPose pose{Vec3{}, Quat::identity()};
  float total = 0;
  for (State& s : states_) {
    if (!s.playing) continue;
    s.time += dt;
    s.weight = Mathf::MoveTowards(s.weight, s.targetWeight, s.fadeSpeed * dt);
    if (s.weight <= 0 && s.targetWeight <= 0) {
      s.playing = false;
      s.time = 0;
      continue;
    }
    total += s.weight;
  }
  // Weights of a fade add up to 1; a clip faded in over one still fading out would
  // overshoot, so the shares are scaled back.
  const float norm = total > 1 ? 1 / total : 1;
  for (const State& s : states_) {
    if (!s.playing) continue;
    const float w = s.weight * norm;
    const AnimationPose p = SampleClip(s.clip, s.time);
    pose.position += p.position * w;
    pose.rotation = Quat::Slerp(Quat::identity(), p.rotation, w) * pose.rotation;
  }
  const bool playing = isPlaying();
  // Once the parts are back in their own pose, a player with nothing to play leaves
  // them alone.
  if (!playing && restored_) return;
  if (!partsChosen_) {
    if (!playing) return;
    FindParts();
  }
  Apply(pose);
  restored_ = !playing;
}

void Animation::Apply(const AnimationPose& pose) {
  for (Part& part : parts_) {
    Transform* t = part.transform.get();
    if (!t) continue;
    const Vec3 p = t->localPosition();
    const Quat r = t->localRotation();
    if (!part.written || !Same(p, part.writtenPosition)) part.basePosition = p;
    if (!part.written || !Same(r, part.writtenRotation)) part.baseRotation = r;
    t->SetLocalPosition(part.basePosition + pose.position);
    t->SetLocalRotation(pose.rotation * part.baseRotation);
    // Read back: the transform may normalise what it is given.
    part.writtenPosition = t->localPosition();
    part.writtenRotation = t->localRotation();
    part.written = true;
  }
}

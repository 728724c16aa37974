#pragma once
// The legacy animation player: named clips played or cross-faded on an object.
//
// Clips are procedural: walking bob, idle breathing and a fall for death, each an offset
// of position and rotation that the player adds to its parts after every LateUpdate of
// game code. The parts are the object's direct children (the camera, the flashlight, a
// body), or the object itself when it has none, so the character mover keeps its own
// transform. Whatever else sets a part's pose (the look turning the camera) stays in
// charge of it: the clip's offset goes on top of the pose it finds.

#include <string>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/ref.h"
#include "platform/scene.h"

enum class ProceduralMotion : uint8_t { WalkBob, IdleBreathing, DeathFall };

enum class WrapMode : uint8_t {
  Loop,          // repeats every `length` seconds
  ClampForever,  // holds the last pose and goes on playing
};

struct AnimationClip {
  std::string name;
  ProceduralMotion motion = ProceduralMotion::IdleBreathing;
  float length = 1;  // one cycle, or the whole motion
  WrapMode wrapMode = WrapMode::Loop;
  float amplitude = 1;  // scales the offsets, in the parts' parent space
};

// What a clip adds to its parts at `time` seconds into it, at full weight.
struct AnimationPose {
  Vec3 position;
  Quat rotation;
};
AnimationPose SampleClip(const AnimationClip& clip, float time);

class Animation final : public Component {
 public:
  // Comes with "Run" (walking bob), "Idle" (breathing) and "Death" (a fall, held).
  Animation();

  // Replaces a clip of the same name.
  void AddClip(AnimationClip clip);
  const AnimationClip* GetClip(std::string_view name) const;
  int clipCount() const { return static_cast<int>(states_.size()); }

  // The clip Play() plays; "Idle" unless set.
  const std::string& clip() const { return clip_; }
  void SetClip(std::string_view name) { clip_ = name; }

  // Moves these instead of the children found at the first frame of play.
  void SetParts(std::vector<Ref<Transform>> parts);

  // Plays the clip alone at full weight: from its start, unless it was already playing
  // alone. False, with a log line, when there is no such clip.
  bool Play();
  bool Play(std::string_view name);
  // Fades `name` in and every other clip out over `fadeLength` seconds of game time.
  // Asking again for the clip already fading in (every frame, say) changes nothing.
  void CrossFade(std::string_view name, float fadeLength = 0.3f);
  void Stop();

  bool isPlaying() const;
  bool IsPlaying(std::string_view name) const;
  // The clip played or faded to last; empty before the first.
  std::string_view currentClip() const;
  // 0..1 share of the pose; 0 for a clip that is not playing.
  float GetWeight(std::string_view name) const;
  float GetTime(std::string_view name) const;

  void LateUpdate() override;

 private:
  struct State {
    AnimationClip clip;
    float time = 0;
    float weight = 0;
    float targetWeight = 0;
    float fadeSpeed = 0;  // weight per second
    bool playing = false;
  };
  struct Part {
    Ref<Transform> transform;
    Vec3 basePosition;
    Quat baseRotation;
    Vec3 writtenPosition;  // what this player wrote last, to tell its own offset
    Quat writtenRotation;  // from a pose set by someone else
    bool written = false;
  };
  static Part MakePart(Ref<Transform> t) {
    Part p;
    p.transform = std::move(t);
    return p;
  }
  State* Find(std::string_view name);
  const State* Find(std::string_view name) const;
  void FindParts();
  void Apply(const AnimationPose& pose);

  std::vector<State> states_;
  std::string clip_ = "Idle";
  int current_ = -1;
  std::vector<Part> parts_;
  bool partsChosen_ = false;
  bool restored_ = true;  // nothing plays and the parts are in their own pose
};

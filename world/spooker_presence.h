#pragma once
// How the monster is heard and how it moves its body: heavy footsteps that keep pace
// with its agent, breathing that never stops, the walk or the stand, and the fall at
// its death. Heard before seen: both sounds are placed at the monster.

#include <vector>

#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/navigation.h"
#include "platform/ref.h"
#include "platform/scene.h"

class AiController;

class SpookerPresence final : public Component {
 public:
  Ref<AudioSource> Footsteps;  // one-shots of the clips below
  Ref<AudioSource> Breathing;  // loops
  std::vector<const AudioClip*> FootstepClips;
  float StrideLength = 16;  // world units walked between two steps

  void Start() override;
  void Update() override;

 private:
  Ref<NavMeshAgent> agent_;
  Ref<Animation> animation_;
  Ref<::AiController> monster_;
  float stepDistance_ = 0;
  size_t nextClip_ = 0;
  bool fell_ = false;
};

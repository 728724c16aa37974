/*
 * Drives the monster's animation and sounds from its agent's speed each frame. Death is checked
 * first and ends everything else; otherwise speed picks the clip and adds up the distance that
 * triggers footsteps.
 */
#include "world/spooker_presence.h"

#include "platform/time.h"
#include "world/ai_controller.h"

void SpookerPresence::Start() {
  agent_ = GetComponent<NavMeshAgent>();
  animation_ = GetComponent<Animation>();
  monster_ = GetComponent<::AiController>();
  if (AudioSource* breath = Breathing.get()) {
    breath->SetLoop(true);
    breath->Play();
  }
}

void SpookerPresence::Update() {
  const ::AiController* monster = monster_.get();
  Animation* animation = animation_.get();
  if (monster && monster->isDeath()) {
    // Latched, so the fall and the silence are triggered once.
    if (!fell_) {
      fell_ = true;
      if (animation) animation->CrossFade("Death", 0.2f);
      if (AudioSource* breath = Breathing.get()) breath->Stop();
    }
    return;
  }
  const NavMeshAgent* agent = agent_.get();
  const float speed = agent && !agent->isStopped() ? agent->velocity().magnitude() : 0;
  if (animation) animation->CrossFade(speed > 1 ? "Run" : "Idle", 0.4f);
  if (speed <= 1 || FootstepClips.empty()) {
    stepDistance_ = 0;
    return;
  }
  stepDistance_ += speed * Time::deltaTime();
  if (stepDistance_ >= StrideLength) {
    // The overshoot carries over: 17 walked with a stride of 16 leaves 1, so the rhythm does not
    // drift.
    stepDistance_ -= StrideLength;
    if (AudioSource* steps = Footsteps.get()) {
      steps->PlayOneShot(FootstepClips[nextClip_ % FootstepClips.size()]);
      ++nextClip_;
    }
  }
}

#include "world/ai_controller.h"

// The monster's steps come with the match's own change; until then it stands still.
void AiController::Awake() {}
void AiController::Update() {}
void AiController::GetDamage(float) {}
void AiController::SetForcePatrol(Vec3, bool) {}
void AiController::SetPause(bool isPaused) { _paused = isPaused; }
bool AiController::CanSee(const GameObject&) const { return false; }
Routine AiController::MusicFadeIn(Ref<AudioSource>, float) { co_return; }
Routine AiController::MusicFadeOut(Ref<AudioSource>, float, bool) { co_return; }
Vec3 AiController::GetRandomPoint(Vec3, float, float) { return {}; }
void AiController::RunAway() {}
float AiController::CalculateAngle(Vec3, Vec3) { return 0; }
float AiController::Clamp360(float e) { return e; }
void AiController::Patroling() {}
void AiController::SearchWalkPoint() {}
void AiController::ForcePatroling() {}
void AiController::Chasing() {}
void AiController::Death() {}
Routine AiController::Flee() { co_return; }

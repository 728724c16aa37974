#pragma once
// The player's heartbeat, on the player's camera: it starts to be heard when the monster
// (the nearest object tagged "Spooker", "Spooker2" or "Slender") comes within
// `hearingDistance` and beats faster and louder as it nears; low health quickens it too.
// Each beat also drives the camera's PostProcessing: the low-health look pulses with it.

#include <cstdint>

#include "platform/audio.h"
#include "platform/ref.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "player/twin_ref.h"

// What the heartbeat hears of the player's health, from whichever player it serves.
struct HeartbeatVitals {
  float health = 0;
  float healthMax = 0;
  bool isDeath = false;
  template <class Player>
  static HeartbeatVitals Of(const Player& p) {
    return {p.health, p.healthMax, p.isDeath};
  }
};

class Heartbeat final : public Component {
 public:
  float hearingDistance = 260;  // world units (the station's cells are 10)
  float restRate = 62;          // beats per minute at the edge of hearing
  float panicRate = 150;        // with the monster at arm's length
  float maxVolume = 0.9f;
  Ref<AudioSource> source;          // a flat source on a child "Heartbeat" when unset
  Ref<PostProcessing> post;         // the one on this object when unset
  TwinRef<HeartbeatVitals> vitals;  // the PlayerBehaviour in the scene when unset

  void Start() override;
  void Update() override;

  // 0 (nothing near, in good health) .. 1; what sets the rate and the volume.
  float fear() const { return _fear; }
  float rate() const { return _rate; }

 private:
  void FindMonster();

  Ref<Transform> _monster;
  float _searchIn = 0;
  float _sinceBeat = 0;
  float _fear = 0;
  float _rate = 0;
  float _pulse = 0;
};

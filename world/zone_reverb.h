#pragma once
// How the station sounds where the player stands, on the player (whose collider meets
// the zones' trigger volumes): inside a zone the room's reverb, small rooms dry and
// large ones fuller; outside every zone the corridors' long metal echo. It also muffles
// sources that a wall or a closed door hides from the listener (a ray test per source,
// a few sources per frame), and now and then plays one of the station's distant noises
// somewhere out in the dark.

#include <cstdint>
#include <vector>

#include "platform/audio.h"
#include "platform/physics.h"
#include "platform/ref.h"
#include "platform/scene.h"

class ZoneReverb final : public Component {
 public:
  float smallRoomArea = 4000;   // a zone's floor below this (in square units) sounds dry
  int raysPerFrame = 3;         // sources tested for walls each frame
  float occlusionReach = 450;   // sources farther than this are not tested
  float occlusionSpeed = 4;     // how fast muffling follows a wall (per second)
  float noiseIntervalMin = 14;  // seconds between distant noises
  float noiseIntervalMax = 40;
  Ref<Transform> ears;  // the listener's transform; the main camera when unset

  void Start() override;
  void Update() override;
  void OnTriggerEnter(Collider& other) override;
  void OnTriggerExit(Collider& other) override;
  void OnDestroy() override;

  // Zones the player stands in now.
  int zonesInside() const { return static_cast<int>(_zones.size()); }

 private:
  struct Tracked {
    Ref<AudioSource> source;
    float target = 0;
    bool sounding = false;  // playing when last looked at
  };
  float NextRandom();
  void RefreshSources();
  void TestWalls();
  void DistantNoise(float dt);

  struct InZone {
    Ref<Collider> zone;
    ReverbPreset preset;
  };
  void Apply();

  std::vector<InZone> _zones;  // in the order entered: the last one is where the player is
  std::vector<Tracked> _sources;
  std::vector<AudioSource*> _found;  // scratch of RefreshSources
  std::vector<Tracked> _kept;        // scratch of RefreshSources
  size_t _next = 0;
  float _refreshIn = 0;
  float _noiseIn = 10;
  Ref<AudioSource> _noise;
  uint32_t _random = 0x9e3779b9u;
};

#pragma once
// Puts physics into an Engine's frame: an EngineSystem whose fixed step, after the
// step's FixedUpdate hooks, moves the simulated bodies and then sends the trigger
// events. Call once, right after constructing the Engine:
//
//   Engine engine(config);
//   InstallPhysics(engine);
//
// The world lives as long as the engine; its settings (gravity, whether casts hit
// triggers) start at their defaults in each new engine.

#include <cstdint>

class Engine;

void InstallPhysics(Engine& engine);

// Counters the character mover keeps, for tests and benchmarks.
struct PhysicsStats {
  uint64_t moves = 0;           // CharacterController::Move calls
  uint64_t bumpLimitMoves = 0;  // moves that ran out of slide iterations
  uint64_t depenetrations = 0;  // moves that began by pushing the capsule out of something
};

// The installed world's counters; all zero without one.
PhysicsStats GetPhysicsStats();

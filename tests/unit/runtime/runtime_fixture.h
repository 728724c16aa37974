#pragma once
// Shared by the runtime tests: one Engine per test, and a component that writes down
// every hook it receives.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "platform/scene.h"
#include "tests/fixtures/headless_engine.h"

using Journal = std::vector<std::string>;

// Writes "<label>:<Hook>" for each hook; per-frame hooks only when `frameHooks` is set.
class Recorder : public Component {
 public:
  Recorder(Journal& journal, std::string label, bool frameHooks = true)
      : journal_(journal), label_(std::move(label)), frameHooks_(frameHooks) {}

  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void Update() override {
    ++updates;
    if (frameHooks_) Note("Update");
  }
  void FixedUpdate() override {
    ++fixedUpdates;
    if (frameHooks_) Note("FixedUpdate");
  }
  void LateUpdate() override {
    ++lateUpdates;
    if (frameHooks_) Note("LateUpdate");
  }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }

  int updates = 0, fixedUpdates = 0, lateUpdates = 0;

 private:
  void Note(const char* hook) { journal_.push_back(label_ + ":" + hook); }
  Journal& journal_;
  std::string label_;
  bool frameHooks_;
};

class RuntimeTest : public HeadlessEngineTest {
 protected:
  // The journal outlives the engine and hears its teardown.
  ~RuntimeTest() override { DestroyEngine(); }

  Journal journal;
};

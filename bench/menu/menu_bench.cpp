// The menu scene as the game builds it, in a headless engine, with every window open at
// once: the game mode window (its pre-play page and the ad notice over it), the review
// window, the news panel and the options panel, and the keys' focus ring shown. Each
// frame lays it out and batches it into vertices (what the overlay pays before GL), hit
// tests a pointer, and runs the engine's frame. Prints medians per frame; the goal for
// layout + hit test + draw is under 0.5 ms.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/preference_keys.h"
#include "engine/ui/ui_batch.h"
#include "menus/game_mode_window.h"
#include "scenes/scene_builders.h"
#include "tests/fixtures/headless_game.h"

namespace {

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Open(const char* path) {
  if (GameObject* go = Find(path)) go->SetActive(true);
  else std::fprintf(stderr, "menu bench: no %s\n", path);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 3000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(1, std::atoi(argv[i + 1]));

  HeadlessGame game(5);
  FakeReviewService review;
  FakeBrowser browser;
  ServiceSet services = game.engine->services();
  services.review = &review;
  services.browser = &browser;
  game.engine->InstallServices(services);
  game.prefs.SetInt("MenuCount", 1);  // the review window is due
  game.engine->SetBuildList({{"Loading", [](Scene&) {}}, {"Menu", BuildMenuScene}});
  game.engine->StartAt(1);
  for (int i = 0; i < 3; ++i) game.engine->Tick(1.0 / 60);

  GameModeWindow* window = GameModeWindow::instance.get();
  if (!window) {
    Open("Canvas/GameModeWindow");
    game.engine->Tick(1.0 / 60);
    window = GameModeWindow::instance.get();
  }
  if (window) {
    window->Show();
    window->OnPlayDefMode();
  }
  Open("Canvas/GameModeWindow/AdWindow");
  Open("Canvas/NewsWindow");
  Open("Canvas/OptionsPanel");
  Open("Canvas/UI");
  Open("Canvas/ReviewWindow");
  for (int i = 0; i < 3; ++i) game.engine->Tick(1.0 / 60);
  UiFocus::Next();  // the ring is drawn too

  ui::UiSystem& ui = *ui::UiSystem::current();
  ui::UiBatch batch;
  std::vector<double> draw, hit, tick;
  for (int i = 0; i < frames + 50; ++i) {
    const auto t0 = Clock::now();
    ui.Build(1920, 1080, &batch);
    const auto t1 = Clock::now();
    UiInput::Raycast({960, 540});
    const auto t2 = Clock::now();
    game.engine->Tick(1.0 / 60);
    const auto t3 = Clock::now();
    if (i < 50) continue;  // warm-up
    draw.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    hit.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    tick.push_back(std::chrono::duration<double, std::micro>(t3 - t2).count());
  }
  std::printf("menu bench: %d canvases, %d graphics drawn, %d vertices, %d clip runs, %d frames\n", ui.stats().canvases,
              ui.stats().graphics, ui.stats().vertices, ui.stats().runs, frames);
  std::printf("  layout + draw (batched):   median %.1f us per frame\n", Median(draw));
  std::printf("  layout + hit test:         median %.1f us per frame\n", Median(hit));
  std::printf("  menu frame (both):         median %.1f us per frame (goal < 500 us)\n", Median(draw) + Median(hit));
  std::printf("  engine frame with events:  median %.1f us per frame\n", Median(tick));
  return 0;
}

// The house ad drawn with the game's widgets: the close button appears when closing is
// allowed, and pressing it gives the player's result; the ad outlives a scene load.

#include <gtest/gtest.h>

#include "engine/runtime/engine.h"
#include "engine/runtime/log_sink.h"
#include "engine/ui/ui_system.h"
#include "platform/ui.h"
#include "services/desktop/house_ad_overlay.h"
#include "services/desktop/house_ads.h"
#include "tests/fixtures/service_doubles.h"

namespace {

// Puts the ad service, its widget overlay and a running engine together and plays one skipped ad
// from request to result. The service follows a hand-set clock while the engine ticks by a fixed
// 0.02 s, so ad time can jump by seconds between frames. The listener keeps just the results, and
// the widgets are found by their path in the scene.
class Results final : public AdListener {
 public:
  void OnAdFinish(std::string_view, ShowResult r) override { results.push_back(r); }
  std::vector<ShowResult> results;
};

TEST(HouseAdOverlay, ThePlayerSkipsWithTheCloseButtonOnceItShows) {
  LogCapture log;
  Engine engine;
  MemoryLocalization i18n;
  i18n.Add("Russian", "HouseAdPitch", "Восемь членов экипажа потерялись во тьме.");
  i18n.Add("Russian", "HouseAdSkipIn", "Пропустить через {0} с");
  ASSERT_TRUE(i18n.SetCurrentLanguage("Russian"));
  ServiceSet services;
  services.i18n = &i18n;
  engine.InstallServices(services);
  ui::InstallUi(engine);
  engine.SetBuildList({{"A", [](Scene&) {}}, {"B", [](Scene&) {}}});
  engine.StartAt(0);
  engine.Tick(0.02);

  double now = 0;
  ServiceQueue queue;
  HouseAdService ads(queue, [&] { return now; });
  WidgetHouseAdOverlay overlay;
  ads.SetOverlay(&overlay);
  Results listener;
  ads.AddListener(&listener);
  ads.Initialize("game", false);
  // The engine ticks last, so loads and widget changes asked for in this step are carried out
  // before the checks that follow.
  auto frame = [&](double t) {
    now = t;
    ads.Update();
    queue.Pump();
    engine.Tick(0.02);
  };
  frame(HouseAdService::kInitializeDelay);
  ASSERT_TRUE(ads.isInitialized());

  ads.Show();
  frame(2);
  GameObject* close = Find("HouseAd/Card/CloseButton");
  ASSERT_NE(close, nullptr);
  EXPECT_FALSE(close->activeSelf()) << "no way out before the skip time";
  // The ad's own texts are the player's language, like every other text.
  EXPECT_EQ(Find("HouseAd/Card/Pitch")->GetComponent<Text>()->text, "Восемь членов экипажа потерялись во тьме.");
  // The wait counts from Show(), not from the first frame drawn: at t = 2 one of the five seconds
  // has gone, leaving 4 for the {0} in the text.
  EXPECT_EQ(Find("HouseAd/Card/Countdown")->GetComponent<Text>()->text, "Пропустить через 4 с");
  EXPECT_EQ(Find("HouseAd")->GetComponent<Canvas>()->sortingOrder, WidgetHouseAdOverlay::kSortingOrder);

  SceneManager::LoadScene(1);
  frame(3);
  ASSERT_NE(Find("HouseAd"), nullptr) << "the ad stays up across a scene load";

  // The ad was requested at kInitializeDelay, not at 0, hence the extra second.
  frame(HouseAdService::kSkipAfter + 1);
  // Looked up again, since a scene load has happened since the first pointer was taken.
  close = Find("HouseAd/Card/CloseButton");
  ASSERT_NE(close, nullptr);
  EXPECT_TRUE(close->activeSelf());
  close->GetComponent<Button>()->Press();
  frame(7);
  // A second step leaves room for the press to become a notification and for the widgets to be
  // removed.
  frame(7.1);
  EXPECT_EQ(listener.results, (std::vector<ShowResult>{ShowResult::Skipped}));
  EXPECT_EQ(Find("HouseAd"), nullptr);
  ads.RemoveListener(&listener);
}

}  // namespace

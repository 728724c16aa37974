#pragma once
// The house ad on screen, made of the game's own widgets: a full-screen card over every
// other canvas with the game's pitch, a countdown bar, and a close button that appears
// when closing is allowed. It survives scene loads while it is up; its objects die with
// the engine.

#include "platform/ref.h"
#include "platform/scene.h"
#include "services/desktop/house_ads.h"

class Text;
class Image;
class Button;

class WidgetHouseAdOverlay final : public HouseAdOverlay {
 public:
  static constexpr int kSortingOrder = 1000;

  void Open(const HouseAdView& view, std::function<void()> close) override;
  void Update(const HouseAdView& view) override;
  void Close() override;

 private:
  void Show(const HouseAdView& view);
  Ref<GameObject> root_;
  Ref<Text> countdown_;
  Ref<Image> progress_;
  Ref<GameObject> closeButton_;
};

#pragma once
// The menu's request for a store rating, due after every match started from the mode
// window ("MenuCount" 1) until the player answers either button ("MenuCount" 10). Yes
// runs the store's in-app review flow; when that flow fails, the game's store page
// opens instead.

#include "platform/ref.h"
#include "platform/review.h"
#include "platform/scene.h"
#include "platform/ui.h"

class ReviewWindow final : public Component {
 public:
  ReviewService* _reviewManager = nullptr;
  ReviewInfo _playReviewInfo;
  Ref<Button> YesButton;
  Ref<Button> CloseButton;
  Ref<GameObject> _window;

  void OnEnable() override;
  void Start() override;
  void OnYes();
  void OnClose();

 private:
  void RequestReviews();
};

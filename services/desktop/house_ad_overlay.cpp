/*
 * Builds the ad card from UI objects and keeps it in step with the HouseAdView it is given. Open()
 * creates the tree, keeps a Ref to each part that changes later, and finishes with Show(); each
 * Update() runs Show() again with fresh values. The close button and the cancel key only call the
 * callback from Open(), so the card stays until the overlay's own Close() is called.
 */
#include "services/desktop/house_ad_overlay.h"

#include <cmath>
#include <string>

#include "platform/format.h"
#include "platform/i18n.h"
#include "platform/ui.h"

namespace {

constexpr Color kCard{0.05f, 0.05f, 0.07f, 1};
constexpr Color kPale{0.92f, 0.92f, 0.90f, 1};
constexpr Color kRed{0.62f, 0.08f, 0.08f, 1};

Text& Label(Transform& parent, const char* name, std::string text, float size, Vec2 anchor, Vec2 box, Vec2 at) {
  GameObject& go = CreateUiObject(name, &parent);
  go.GetComponent<RectTransform>()->Place(anchor, box, at);
  Text& label = go.AddComponent<Text>();
  label.text = std::move(text);
  label.fontSize = size;
  label.alignment = TextAnchor::MiddleCenter;
  label.color = kPale;
  return label;
}

}  // namespace

void WidgetHouseAdOverlay::Open(const HouseAdView& view, std::function<void()> close) {
  // Without this, a second Open() would overwrite root_ and leave the earlier card on screen with
  // nothing left to destroy it.
  Close();
  GameObject& root = CreateUiObject("HouseAd");
  DontDestroyOnLoad(root);
  Canvas& canvas = root.AddComponent<Canvas>();
  canvas.sortingOrder = kSortingOrder;
  canvas.referenceResolution = {1920, 1080};
  root_ = Ref<GameObject>(&root);

  // The card covers the screen and swallows every click on the game below.
  GameObject& card = CreateUiObject("Card", &root.transform());
  card.GetComponent<RectTransform>()->Stretch();
  card.AddComponent<Image>().color = kCard;
  Transform& body = card.transform();

  Label(body, "Title", "SPOOKER", 150, {0.5f, 0.5f}, {1600, 220}, {0, 200});
  // The ad speaks the player's language like the rest of the game.
  Label(body, "Pitch", Tr(view.rewarded ? "HouseAdRewardPitch" : "HouseAdPitch"), 44, {0.5f, 0.5f}, {1500, 130},
        {0, 10});
  // Starts empty; the Show() at the end of Open() writes the first text.
  countdown_ = Ref<Text>(&Label(body, "Countdown", "", 36, {0.5f, 0}, {1000, 60}, {0, 150}));

  GameObject& bar = CreateUiObject("Progress", &body);
  bar.GetComponent<RectTransform>()->Place({0.5f, 0}, {1000, 16}, {0, 100});
  Image& progress = bar.AddComponent<Image>();
  progress.color = kRed;
  progress.fillMethod = FillMethod::Horizontal;
  progress.fillAmount = 0;
  progress.raycastTarget = false;
  progress_ = Ref<Image>(&progress);

  GameObject& closeGo = CreateUiObject("CloseButton", &body);
  closeGo.GetComponent<RectTransform>()->Place({1, 1}, {110, 110}, {-90, -90});
  Image& closeImage = closeGo.AddComponent<Image>();
  closeImage.shape = ImageShape::Circle;
  closeImage.color = Color{0.25f, 0.25f, 0.28f, 1};
  closeImage.icon = IconKind::Cross;
  closeImage.iconColor = kPale;
  Button& button = closeGo.AddComponent<Button>();
  // This handler takes a copy because the cancel handler below moves close away; swapping the two
  // would leave the button with an empty function.
  button.onClick.Add([close] { close(); });
  // The back button closes it too, when closing is allowed (the service decides); the
  // keys stay on the ad while it is up.
  root.AddComponent<FocusScope>().onCancel.Add([close = std::move(close)] { close(); });
  closeButton_ = Ref<GameObject>(&closeGo);

  // Applies the first view at once, so the text, bar and close button do not wait for the next
  // Update().
  Show(view);
}

// An update that arrives after Close() finds root_ null and is ignored.
void WidgetHouseAdOverlay::Update(const HouseAdView& view) {
  if (root_) Show(view);
}

void WidgetHouseAdOverlay::Show(const HouseAdView& view) {
  // Clamped so that a late frame, past the ad's length, does not count below zero.
  const double left = std::max(0.0, view.length - view.elapsed);
  if (countdown_) {
    std::string line;
    // Rounded up, so 4.2 seconds left reads 5 and 0 appears only at the end. A rewarded ad counts
    // down to its reward, another ad to the moment it can be skipped; once it can be, the line
    // stays empty and clears the text.
    if (view.rewarded) line = Format(Tr("HouseAdRewardIn"), static_cast<int>(std::ceil(left)));
    else if (!view.canClose)
      line = Format(Tr("HouseAdSkipIn"), static_cast<int>(std::ceil(HouseAdService::kSkipAfter - view.elapsed)));
    // Set only on a change: the countdown is looked up every frame the ad is up.
    if (countdown_->text != line) countdown_->text = line;
  }
  // A length of zero shows a full bar and avoids the division.
  if (progress_) progress_->fillAmount = view.length > 0 ? static_cast<float>(view.elapsed / view.length) : 1;
  if (closeButton_ && closeButton_->activeSelf() != view.canClose) closeButton_->SetActive(view.canClose);
}

void WidgetHouseAdOverlay::Close() {
  // May be called with nothing open, as the first Open() does. Clearing the Refs makes later
  // updates do nothing.
  if (root_) Destroy(*root_);
  root_ = nullptr;
  countdown_ = nullptr;
  progress_ = nullptr;
  closeButton_ = nullptr;
}

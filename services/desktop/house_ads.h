#pragma once
// The desktop's ad service: house ads for the game's own pages, drawn by the game over
// everything else. An interstitial can be closed after kSkipAfter seconds (skipped) or
// runs to its end (finished); the rewarded placement finishes only when watched to the
// end and is skipped when closed early. Initialising takes kInitializeDelay and fails
// without a game id. Every notification is queued and reaches listeners in Pump(), on
// the main thread between frames. Times are real (unscaled) seconds: an ad still runs
// while the game's clock is stopped.

#include <functional>
#include <string>
#include <vector>

#include "platform/ads.h"
#include "services/desktop/service_queue.h"

inline constexpr std::string_view kDefaultPlacement = "video";

// What the overlay shows of the ad on screen.
struct HouseAdView {
  std::string placementId;
  bool rewarded = false;
  double elapsed = 0;  // seconds on screen
  double length = 0;   // seconds to the end
  bool canClose = false;
};

// The picture of a house ad. Open() puts it on screen, Update() follows the countdown,
// Close() takes it away; the overlay calls `close` when the player presses its close
// button (the service decides whether that counts).
class HouseAdOverlay {
 public:
  virtual ~HouseAdOverlay() = default;
  virtual void Open(const HouseAdView& view, std::function<void()> close) = 0;
  virtual void Update(const HouseAdView& view) = 0;
  virtual void Close() = 0;
};

class HouseAdService final : public AdService {
 public:
  using Clock = std::function<double()>;  // seconds, monotonic
  static constexpr double kInitializeDelay = 1.0;
  static constexpr double kSkipAfter = 5.0;
  static constexpr double kInterstitialLength = 10.0;
  static constexpr double kRewardedLength = 15.0;

  explicit HouseAdService(ServiceQueue& queue, Clock clock = {});

  void SetMetaData(const AdMetaData& metaData) override;
  void Initialize(std::string_view gameId, bool testMode) override;
  bool isInitialized() const override { return initialized_; }
  void Show() override;
  void Show(std::string_view placementId) override;
  void AddListener(AdListener* listener) override;
  void RemoveListener(AdListener* listener) override;

  // Scripted runs time their ads by the game's scripted clock, so a test that waits out
  // an ad waits in frames, not in seconds of the machine.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  // Without an overlay (headless runs) an ad is only timed and logged.
  void SetOverlay(HouseAdOverlay* overlay) { overlay_ = overlay; }
  // Moves initialisation and the ad on screen on; called once per frame before Pump().
  void Update();
  // The player's close button: refused on an interstitial before kSkipAfter.
  void Close();
  bool isShowing() const { return showing_; }
  // The consent the game handed over ("true"/"false"), empty before any.
  const std::string& consent() const { return consent_; }
  const std::vector<AdMetaData>& metaData() const { return metaData_; }

 private:
  void Notify(std::function<void(AdListener&)> tell);
  void End(ShowResult result);
  HouseAdView View() const;

  ServiceQueue& queue_;
  Clock clock_;
  HouseAdOverlay* overlay_ = nullptr;
  std::vector<AdListener*> listeners_;
  std::vector<AdMetaData> metaData_;
  std::string consent_;
  std::string gameId_;
  bool initializing_ = false;
  bool initialized_ = false;
  double initializeAt_ = 0;
  bool showing_ = false;
  std::string placement_;
  bool rewarded_ = false;
  double shownAt_ = 0;
};

#pragma once
// The advertising service: interstitials (the default placement) and rewarded
// placements ("rewardedVideo"), consent metadata, and listeners that hear about
// every placement. Notifications arrive on the main thread between frames.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class ShowResult { Failed = 0, Skipped = 1, Finished = 2 };

inline constexpr std::string_view kRewardedPlacement = "rewardedVideo";

struct AdMetaData {
  std::string category;                                      // "gdpr"
  std::vector<std::pair<std::string, std::string>> entries;  // {"consent", "true"}
  void Set(std::string key, std::string value) { entries.emplace_back(std::move(key), std::move(value)); }
};

class AdListener {
 public:
  virtual ~AdListener() = default;
  virtual void OnAdReady(std::string_view placementId) {}
  virtual void OnAdError(std::string_view message) {}
  virtual void OnAdStart(std::string_view placementId) {}
  virtual void OnAdFinish(std::string_view placementId, ShowResult result) {}
};

class AdService {
 public:
  virtual ~AdService() = default;
  virtual void SetMetaData(const AdMetaData& metaData) = 0;
  virtual void Initialize(std::string_view gameId, bool testMode) = 0;
  virtual bool isInitialized() const = 0;
  virtual void Show() = 0;  // the default placement
  virtual void Show(std::string_view placementId) = 0;
  // The listener must be removed before it dies.
  virtual void AddListener(AdListener* listener) = 0;
  virtual void RemoveListener(AdListener* listener) = 0;
};

AdService& Ads();

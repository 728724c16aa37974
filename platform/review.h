#pragma once
// The store's in-app review flow: request, then launch with the handle the request gave.
// Both end asynchronously, on the main thread, with an error code.

#include <cstdint>
#include <functional>

enum class ReviewErrorCode {
  NoError = 0,
  PlayStoreNotFound = 1,
  ErrorRequestingFlow = 2,
  ErrorLaunchingFlow = 3,
  NotSupported = 4,
};

struct ReviewInfo {
  uint64_t id = 0;
};

class ReviewService {
 public:
  virtual ~ReviewService() = default;
  virtual void RequestReviewFlow(std::function<void(ReviewErrorCode, ReviewInfo)> done) = 0;
  virtual void LaunchReviewFlow(ReviewInfo info, std::function<void(ReviewErrorCode)> done) = 0;
};

ReviewService& Review();

#include "menus/review_window.h"

#include <memory>

#include "core/preference_keys.h"
#include "platform/application.h"
#include "platform/log.h"
#include "platform/settings.h"

void ReviewWindow::OnEnable() {
  if (ReadPref(keys::kMenuCount, 0) != keys::kMenuCountReviewDue) gameObject().SetActive(false);
}

void ReviewWindow::Start() {
  _window = Ref<GameObject>(&gameObject());
  _reviewManager = &Review();
  const Ref<ReviewWindow> self(this);
  if (YesButton)
    YesButton->onClick.Add([self] {
      if (self) self->OnYes();
    });
  if (CloseButton)
    CloseButton->onClick.Add([self] {
      if (self) self->OnClose();
    });
}

void ReviewWindow::OnYes() {
  StartRoutine(RequestReviews());
  WritePref(keys::kMenuCount, keys::kMenuCountReviewAnswered);
}

void ReviewWindow::OnClose() {
  WritePref(keys::kMenuCount, keys::kMenuCountReviewAnswered);
  if (_window) _window->SetActive(false);
}

Routine ReviewWindow::RequestReviews() {
  if (!_reviewManager) co_return;
  // The answers may come after this window is gone; they land in state the routine
  // shares with the callbacks, kept alive by both.
  struct Pending {
    bool done = false;
    ReviewErrorCode error = ReviewErrorCode::NoError;
    ReviewInfo info;
  };
  auto request = std::make_shared<Pending>();
  _reviewManager->RequestReviewFlow([request](ReviewErrorCode error, ReviewInfo info) {
    request->error = error;
    request->info = info;
    request->done = true;
  });
  co_await WaitUntil{[request] { return request->done; }};
  if (request->error != ReviewErrorCode::NoError) {
    Log::Info("REVIEW: no review flow; opening the store page");
    Application::OpenURL(Settings().storePageUrl);
    co_return;
  }
  _playReviewInfo = request->info;
  auto launch = std::make_shared<Pending>();
  _reviewManager->LaunchReviewFlow(_playReviewInfo, [launch](ReviewErrorCode error) {
    launch->error = error;
    launch->done = true;
  });
  co_await WaitUntil{[launch] { return launch->done; }};
  _playReviewInfo = ReviewInfo{};
  if (launch->error != ReviewErrorCode::NoError) {
    Log::Info("REVIEW: the review flow failed; opening the store page");
    Application::OpenURL(Settings().storePageUrl);
  }
}

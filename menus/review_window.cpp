/*
 * Shows a rating request when the stored counter says one is due and records the player's answer.
 * OnEnable hides the window for any other counter value; both buttons write the answered value, so
 * later enables keep it hidden. Yes also starts a two-step asynchronous flow, whose callbacks fall
 * back to the store page on an error.
 */
#include "menus/review_window.h"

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
  RequestReviews();
  // Written without waiting for the review flow, so an attempt that later fails still counts as
  // answered.
  WritePref(keys::kMenuCount, keys::kMenuCountReviewAnswered);
}

void ReviewWindow::OnClose() {
  WritePref(keys::kMenuCount, keys::kMenuCountReviewAnswered);
  if (_window) _window->SetActive(false);
}

// The two steps of the review flow answer on the main thread between frames; each
// answer goes on only while this window lives, as a routine of it would.
void ReviewWindow::RequestReviews() {
  if (!_reviewManager) return;
  const Ref<ReviewWindow> self(this);
  _reviewManager->RequestReviewFlow([self](ReviewErrorCode error, ReviewInfo info) {
    if (!self) return;
    if (error != ReviewErrorCode::NoError) {
      Log::Info("REVIEW: no review flow; opening the store page");
      Application::OpenURL(Settings().storePageUrl);
      return;
    }
    // Held in the member while the launch runs and reset once it has answered.
    self->_playReviewInfo = info;
    self->_reviewManager->LaunchReviewFlow(info, [self](ReviewErrorCode launchError) {
      if (!self) return;
      self->_playReviewInfo = ReviewInfo{};
      if (launchError != ReviewErrorCode::NoError) {
        Log::Info("REVIEW: the review flow failed; opening the store page");
        Application::OpenURL(Settings().storePageUrl);
      }
    });
  });
}

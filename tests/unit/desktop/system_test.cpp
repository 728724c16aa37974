// Review, browser and reachability on the desktop.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "engine/runtime/log_sink.h"
#include "services/desktop/desktop_system.h"
#include "tests/fixtures/service_doubles.h"

namespace fs = std::filesystem;

namespace {

// The game's review request as its review window runs it: any error ends in the store page.
void RequestReview(ReviewService& review, Browser& browser, const std::string& storePage) {
  review.RequestReviewFlow([&review, &browser, storePage](ReviewErrorCode code, ReviewInfo info) {
    if (code != ReviewErrorCode::NoError) {
      browser.OpenURL(storePage);
      return;
    }
    review.LaunchReviewFlow(info, [&browser, storePage](ReviewErrorCode launched) {
      if (launched != ReviewErrorCode::NoError) browser.OpenURL(storePage);
    });
  });
}

TEST(DesktopReview, EndsWithAnErrorOnTheMainThreadSoTheStorePageOpens) {
  LogCapture log;
  ServiceQueue queue;
  DesktopReviewService review(queue);
  FakeBrowser browser;
  RequestReview(review, browser, "https://example.com/store");
  EXPECT_TRUE(browser.urls.empty()) << "the request ends between frames, not inside the call";
  queue.Pump();
  EXPECT_EQ(browser.urls, (std::vector<std::string>{"https://example.com/store"}));

  ReviewErrorCode launched = ReviewErrorCode::NoError;
  review.LaunchReviewFlow(ReviewInfo{7}, [&](ReviewErrorCode c) { launched = c; });
  queue.Pump();
  EXPECT_NE(launched, ReviewErrorCode::NoError);
}

class BrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("spooker-browser-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    opener = dir / "opener";
    // The arguments are written aside and moved into place when all are written, so the
    // file's existence is the condition a test waits for.
    const std::string args = (dir / "args").string();
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" << args
                          << ".part\"; done\nmv \"" << args << ".part\" \"" << args << "\"\n";
    chmod(opener.c_str(), 0755);
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string Args() {
    // The opener runs beside us: wait until it has written everything (a generous guard,
    // not a time the test depends on).
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(dir / "args") && std::chrono::steady_clock::now() < guard)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ifstream in(dir / "args");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  LogCapture log;
  fs::path dir, opener;
};

TEST_F(BrowserTest, TheAddressIsOneArgumentNeverShellText) {
  SystemOpenerBrowser browser(opener.string());
  const std::string url = "https://example.com/a?b=1;touch${IFS}" + (dir / "pwned").string() + "&c=$(id)|'`x`'";
  EXPECT_TRUE(browser.OpenURL(url));
  EXPECT_EQ(Args(), url + "\n");
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(BrowserTest, OnlyWebPagesOpen) {
  SystemOpenerBrowser browser(opener.string());
  for (const char* url :
       {"file:///etc/passwd", "javascript:alert(1)", "https://", "http://a b", "ftp://x", "https://x\n--help", ""}) {
    EXPECT_FALSE(browser.OpenURL(url)) << url;
  }
  EXPECT_TRUE(log.Contains("BROWSER: refused"));
  // The opener started for a good page afterwards is the only one that ever ran.
  EXPECT_TRUE(browser.OpenURL("https://example.com/ok"));
  EXPECT_EQ(Args(), "https://example.com/ok\n");
  EXPECT_TRUE(SystemOpenerBrowser::IsOpenableUrl("http://127.0.0.1:8080/privacy"));
}

TEST_F(BrowserTest, AMissingOpenerIsALogLine) {
  SystemOpenerBrowser browser((dir / "no-such-opener").string());
  EXPECT_FALSE(browser.OpenURL("https://example.com/"));
  EXPECT_TRUE(log.Contains("BROWSER: cannot start"));
}

TEST(DesktopReachability, PingOfLoopbackAnswersOrSaysWhyNot) {
  LogCapture log;
  DesktopReachability reachability;
  const NetworkReachability state = reachability.internetReachability();
  EXPECT_TRUE(state == NetworkReachability::NotReachable || state == NetworkReachability::ReachableViaLocalAreaNetwork);

  auto ping = reachability.Ping("127.0.0.1");
  // The ping ends itself after kPingTimeoutMs; this is only a guard against a hang.
  const auto until =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(DesktopReachability::kPingTimeoutMs + 60000);
  while (!ping->isDone() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ping->isDone());
  if (ping->time() < 0) {
    EXPECT_TRUE(log.Contains("PING: ")) << "a failed ping says why";
  } else {
    EXPECT_LT(ping->time(), 1000);
  }
}

TEST(DesktopReachability, BadAddressesFailAtOnce) {
  LogCapture log;
  DesktopReachability reachability;
  for (const char* address : {"", "localhost", "256.1.1.1", "1.2.3"}) {
    auto ping = reachability.Ping(address);
    EXPECT_TRUE(ping->isDone()) << address;
    EXPECT_EQ(ping->time(), -1) << address;
  }
  EXPECT_TRUE(log.Contains("is not an IPv4 address"));
}

}  // namespace

#pragma once
// Work the desktop services hand back to the main thread: everything posted here runs
// in Pump(), which the game calls once per frame between frames.

#include <functional>
#include <vector>

class ServiceQueue {
 public:
  void Post(std::function<void()> fn) { queue_.push_back(std::move(fn)); }
  // Runs what was posted before the call; work posted while running waits a frame.
  void Pump();
  size_t pending() const { return queue_.size(); }

 private:
  std::vector<std::function<void()>> queue_;
  std::vector<std::function<void()>> running_;
};

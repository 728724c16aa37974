#pragma once
// A private virtual X server for tests that need a real window and GL context: started
// with -displayfd, so parallel tests never race for a display number, and listening on
// no TCP port.

#include <sys/types.h>

#include <string>

class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts it and points DISPLAY at it; false with `error` when it does not come up.
  bool Start(const std::string& screen, std::string& error);

 private:
  pid_t pid_ = 0;
};

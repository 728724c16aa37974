#pragma once
// Opens a web page in the system browser.

#include <string_view>

class Browser {
 public:
  virtual ~Browser() = default;
  // Only http and https addresses are opened; anything else is refused with a log line.
  virtual bool OpenURL(std::string_view url) = 0;
};

Browser& SystemBrowser();

#pragma once
// Named custom events with an optional ordered parameter list. Results are not read.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

using AnalyticsValue = std::variant<std::string, bool, uint8_t, int32_t>;
using AnalyticsParams = std::vector<std::pair<std::string, AnalyticsValue>>;

class AnalyticsService {
 public:
  virtual ~AnalyticsService() = default;
  virtual void CustomEvent(std::string_view name) = 0;
  virtual void CustomEvent(std::string_view name, const AnalyticsParams& params) = 0;
};

AnalyticsService& Analytics();

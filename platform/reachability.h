#pragma once
// The device's internet reachability and an ICMP-style ping to an IPv4 address.

#include <memory>
#include <string_view>

enum class NetworkReachability {
  NotReachable = 0,
  ReachableViaCarrierDataNetwork = 1,
  ReachableViaLocalAreaNetwork = 2
};

class PingRequest {
 public:
  virtual ~PingRequest() = default;
  virtual bool isDone() const = 0;
  virtual int time() const = 0;  // round trip in ms once done; -1 when it failed
};

class Reachability {
 public:
  virtual ~Reachability() = default;
  virtual NetworkReachability internetReachability() const = 0;
  virtual std::unique_ptr<PingRequest> Ping(std::string_view ipv4Address) = 0;
};

Reachability& Connectivity();

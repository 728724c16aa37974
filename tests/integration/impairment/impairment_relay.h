#pragma once
// A bad network on loopback: a UDP relay between clients and a server that loses,
// delays and jitters datagrams, each way on its own, from a seed. Every client address
// that sends to the relay gets an upstream socket of its own, so the server sees one
// peer per client, as it would across a real network.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

struct Impairment {
  double loss = 0.10;  // of the datagrams, each way
  int delayMs = 150;   // one way
  int jitterMs = 30;   // the delay is uniform in delay ± jitter, so datagrams overtake
  uint32_t seed = 1;
};

class ImpairmentRelay {
 public:
  ImpairmentRelay(uint16_t serverPort, Impairment impairment);
  ~ImpairmentRelay();
  ImpairmentRelay(const ImpairmentRelay&) = delete;
  ImpairmentRelay& operator=(const ImpairmentRelay&) = delete;

  // Where the clients connect instead of the server.
  uint16_t port() const { return port_; }

  // While set, every datagram is lost, both ways: the cable is out.
  std::atomic<bool> cut{false};
  std::atomic<int64_t> forwarded{0};
  std::atomic<int64_t> dropped{0};

 private:
  void Run();

  uint16_t serverPort_;
  Impairment impairment_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

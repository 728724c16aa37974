#pragma once
// A list of handlers called in the order they were added.
//
// Handlers may add or remove handlers while the event is being raised: additions are
// called from the next raise on, removals take effect at once.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

struct EventToken {
  uint64_t id = 0;
  explicit operator bool() const { return id != 0; }
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  EventToken Add(Handler h) {
    const EventToken t{++lastId_};
    handlers_.push_back({t.id, std::move(h)});
    return t;
  }
  void Remove(EventToken t) {
    for (auto& e : handlers_)
      if (e.id == t.id) e.handler = nullptr;
    if (raising_ == 0) Compact();
  }
  // Removes every handler, also the ones bound by a scene builder.
  void RemoveAll() {
    for (auto& e : handlers_) e.handler = nullptr;
    if (raising_ == 0) Compact();
  }
  size_t size() const {
    size_t n = 0;
    for (const auto& e : handlers_) n += e.handler ? 1 : 0;
    return n;
  }

  void Invoke(Args... args) {
    ++raising_;
    const size_t count = handlers_.size();  // handlers added while raising wait for the next raise
    for (size_t i = 0; i < count; ++i) {
      if (handlers_[i].handler) {
        // Copy: the handler may remove itself (and its storage) while it runs.
        Handler h = handlers_[i].handler;
        h(args...);
      }
    }
    if (--raising_ == 0) Compact();
  }

 private:
  struct Entry {
    uint64_t id;
    Handler handler;
  };
  void Compact() {
    std::erase_if(handlers_, [](const Entry& e) { return !e.handler; });
  }
  std::vector<Entry> handlers_;
  uint64_t lastId_ = 0;
  int raising_ = 0;
};

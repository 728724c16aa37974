#pragma once
// Ref<T>: the one way to hold a scene object or component across frames.
//
// Every GameObject and Component owns a slot in the runtime's handle table; a Ref
// keeps the slot index and the generation it saw. When the target is destroyed the
// slot's generation moves on and every Ref to it reads false from then on — the game's
// "a registered instance whose scene object is gone counts as absent" rests on this.
// Raw pointers and references are for the current call only.

#include <cstddef>
#include <cstdint>
#include <type_traits>

class GameObject;
class Component;

struct Handle {
  uint32_t index = 0;  // 0 is never a live slot
  uint32_t generation = 0;
  constexpr bool operator==(const Handle&) const = default;
};

namespace handles {
// Implemented by the runtime: the live object in the slot, or nullptr when it is gone.
void* Resolve(Handle h);
}  // namespace handles

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  // T must expose `Handle handle() const` (GameObject and Component do).
  Ref(T* target) : handle_(target ? target->handle() : Handle{}) {}
  Ref(T& target) : handle_(target.handle()) {}
  template <class U>
  requires std::is_convertible_v<U*, T*> Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const {
    void* p = handle_.index ? handles::Resolve(handle_) : nullptr;
    if (!p) return nullptr;
    // A slot holds a GameObject* or a Component* (never a derived pointer), so
    // the way down to T goes through the type the slot stores.
    if constexpr (std::is_same_v<std::remove_cv_t<T>, GameObject>) {
      return static_cast<GameObject*>(p);
    } else {
      return static_cast<T*>(static_cast<Component*>(p));
    }
  }
  Handle handle() const { return handle_; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const T* p) const { return get() == p; }
  void Reset() { handle_ = {}; }

 private:
  Handle handle_;
};

#pragma once
// Synthesized keyboard and mouse input, as if the user typed or clicked: each call hands its
// whole batch to the system at once, so that no real key lands in the middle of it.

#include <cstdint>
#include <span>

#include "platform/service_slot.h"
#include "runtime/error.h"

namespace tirnel::platform {

struct KeyInput {
  enum class Kind { virtual_key, unicode };
  Kind kind = Kind::virtual_key;
  std::uint16_t code = 0;  // the virtual-key code, or one UTF-16 code unit
  bool up = false;

  friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

struct MouseInput {
  enum class Kind { move_to, left_down, left_up };
  Kind kind = Kind::move_to;
  int x = 0;  // physical screen pixels, for move_to
  int y = 0;

  friend bool operator==(const MouseInput&, const MouseInput&) = default;
};

class KeyInjection {
 public:
  virtual ~KeyInjection() = default;
  // Fails, sending nothing, when a virtual-key code can't be pressed on the keyboard as it is
  // laid out. What a program does with the input is not verified.
  virtual runtime::Status send_keys(std::span<const KeyInput> batch) = 0;
  virtual void send_mouse(std::span<const MouseInput> batch) = 0;
};

KeyInjection& key_injection();

class ScopedKeyInjection : public ScopedService<KeyInjection> {
 public:
  explicit ScopedKeyInjection(KeyInjection& replacement);
};

}  // namespace tirnel::platform

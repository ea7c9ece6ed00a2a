#pragma once
// Key and mouse injection in memory: every batch is recorded whole, with the process clock's
// steady time it was sent at, and a test may script how the system answers a batch (the
// program in front copying its selection on Ctrl+C, say).

#include <functional>
#include <mutex>
#include <vector>

#include "platform/key_injection.h"
#include "runtime/clock.h"

namespace tirnel::platform_fake {

class FakeKeyInjection final : public platform::KeyInjection {
 public:
  struct KeyBatch {
    std::vector<platform::KeyInput> inputs;
    runtime::SteadyTime sent_at;
  };

  runtime::Status send_keys(std::span<const platform::KeyInput> batch) override;
  void send_mouse(std::span<const platform::MouseInput> batch) override;

  std::vector<KeyBatch> key_batches() const;
  std::vector<std::vector<platform::MouseInput>> mouse_batches() const;
  void clear();
  // Runs after each key batch is recorded, on the sender's thread.
  void on_keys(std::function<void(const std::vector<platform::KeyInput>&)> react);

 private:
  mutable std::mutex mutex_;
  std::vector<KeyBatch> keys_;
  std::vector<std::vector<platform::MouseInput>> mouse_;
  std::function<void(const std::vector<platform::KeyInput>&)> react_;
};

// Virtual-key events, for tests that compare batches: {17, false} is Ctrl down.
std::vector<platform::KeyInput> vk_events(std::initializer_list<std::pair<std::uint16_t, bool>> events);

}  // namespace tirnel::platform_fake

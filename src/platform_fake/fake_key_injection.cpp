#include "platform_fake/fake_key_injection.h"

namespace tirnel::platform_fake {

runtime::Status FakeKeyInjection::send_keys(std::span<const platform::KeyInput> batch) {
  std::vector<platform::KeyInput> inputs(batch.begin(), batch.end());
  std::function<void(const std::vector<platform::KeyInput>&)> react;
  {
    std::lock_guard lock(mutex_);
    keys_.push_back({inputs, runtime::clock().steady_now()});
    react = react_;
  }
  if (react) react(inputs);
  return {};
}

void FakeKeyInjection::send_mouse(std::span<const platform::MouseInput> batch) {
  std::lock_guard lock(mutex_);
  mouse_.emplace_back(batch.begin(), batch.end());
}

std::vector<FakeKeyInjection::KeyBatch> FakeKeyInjection::key_batches() const {
  std::lock_guard lock(mutex_);
  return keys_;
}

std::vector<std::vector<platform::MouseInput>> FakeKeyInjection::mouse_batches() const {
  std::lock_guard lock(mutex_);
  return mouse_;
}

void FakeKeyInjection::clear() {
  std::lock_guard lock(mutex_);
  keys_.clear();
  mouse_.clear();
}

void FakeKeyInjection::on_keys(std::function<void(const std::vector<platform::KeyInput>&)> react) {
  std::lock_guard lock(mutex_);
  react_ = std::move(react);
}

std::vector<platform::KeyInput> vk_events(std::initializer_list<std::pair<std::uint16_t, bool>> events) {
  std::vector<platform::KeyInput> inputs;
  for (auto [code, up] : events) inputs.push_back({platform::KeyInput::Kind::virtual_key, code, up});
  return inputs;
}

}  // namespace tirnel::platform_fake

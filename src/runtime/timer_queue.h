#pragma once
// Timers waiting for their moment, first due first (timers due at the same moment in the
// order they were set). Not locked: each clock guards its queue with its own mutex.

#include <cstddef>
#include <functional>
#include <map>
#include <tuple>
#include <vector>

#include "runtime/clock.h"

namespace tirnel::runtime {

class TimerQueue {
 public:
  TimerId add(SteadyTime at, std::function<void()> fire) {
    TimerId id = ++last_id_;
    due_.emplace(Key{at, id}, std::move(fire));
    return id;
  }

  // False when the timer already left the queue or never was in it.
  bool cancel(TimerId id) {
    for (auto it = due_.begin(); it != due_.end(); ++it) {
      if (it->first.id == id) {
        due_.erase(it);
        return true;
      }
    }
    return false;
  }

  bool empty() const { return due_.empty(); }
  std::size_t size() const { return due_.size(); }

  // The first timer's due time; the queue must not be empty.
  SteadyTime next_due() const { return due_.begin()->first.at; }

  // Every timer's due time, first due first.
  std::vector<SteadyTime> due_times() const {
    std::vector<SteadyTime> times;
    for (const auto& [key, fire] : due_) times.push_back(key.at);
    return times;
  }

  // Removes the first timer and gives what it fires; the queue must not be empty.
  std::function<void()> take_next() {
    auto first = due_.begin();
    auto fire = std::move(first->second);
    due_.erase(first);
    return fire;
  }

 private:
  struct Key {
    SteadyTime at;
    TimerId id;
    bool operator<(const Key& other) const { return std::tie(at, id) < std::tie(other.at, other.id); }
  };

  std::map<Key, std::function<void()>> due_;
  TimerId last_id_ = 0;
};

}  // namespace tirnel::runtime

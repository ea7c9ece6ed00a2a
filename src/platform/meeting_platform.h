#pragma once
// What meeting detection asks of the system: the programs recording from a microphone, the
// visible top-level windows with their class and title, and the names of a browser window's
// tabs where the browser publishes them. Every query answers an empty list when the system
// cannot tell.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/service_slot.h"
#include "platform/window_manager.h"

namespace tirnel::platform {

// One program capturing from a microphone (never from what the PC plays).
struct Recorder {
  std::uint32_t process_id = 0;
  std::string executable;  // the program's file name, as the system names it
  friend bool operator==(const Recorder&, const Recorder&) = default;
};

struct ClassedWindow {
  WindowId id = 0;
  std::string class_name;
  std::string title;
  std::optional<std::uint32_t> process_id;
  std::optional<std::string> executable;  // the file name of the process's program
  friend bool operator==(const ClassedWindow&, const ClassedWindow&) = default;
};

class MeetingPlatform {
 public:
  virtual ~MeetingPlatform() = default;
  // In the system's order; a program recording on several streams appears once per stream.
  virtual std::vector<Recorder> recorders() = 0;
  // The visible top-level windows, in the system's enumeration order.
  virtual std::vector<ClassedWindow> visible_windows() = 0;
  // The names of the window's browser tabs, in their order; empty when it publishes none.
  virtual std::vector<std::string> tab_names(WindowId window) = 0;
};

MeetingPlatform& meeting_platform();

class ScopedMeetingPlatform : public ScopedService<MeetingPlatform> {
 public:
  explicit ScopedMeetingPlatform(MeetingPlatform& replacement);
};

}  // namespace tirnel::platform

#include "platform_linux/gtk_key_events.h"

#include <gtk/gtk.h>

#include <deque>
#include <functional>

#include "platform_linux/atspi_accessibility.h"

namespace tirnel::platform_linux {
namespace {

// Copies of the events that came while a key waited for a read, oldest first.
std::deque<GdkEvent*> waiting_events;
guint retry_source = 0;
// How often a waiting key tries again: a read's call is over in a few milliseconds unless
// the program it asks is busy.
constexpr guint retry_milliseconds = 2;

bool is_key(const GdkEvent* event) { return event->type == GDK_KEY_PRESS || event->type == GDK_KEY_RELEASE; }

gboolean handle_waiting_events(gpointer);

void retry_later() {
  if (retry_source == 0) retry_source = g_timeout_add(retry_milliseconds, handle_waiting_events, nullptr);
}

// Hands GTK the event, unless it is a key and a read is inside (false). `taken` runs just
// before GTK has it.
bool hand_over(GdkEvent* event, const std::function<void()>& taken = [] {}) {
  const auto handle = [&] {
    taken();
    gtk_main_do_event(event);
  };
  if (!is_key(event)) {
    handle();
    return true;
  }
  return run_apart_from_reads(handle);
}

gboolean handle_waiting_events(gpointer) {
  retry_source = 0;
  while (!waiting_events.empty()) {
    GdkEvent* event = waiting_events.front();
    // The event leaves the queue before GTK has it, for a handler may run a loop of its own
    // that takes the events after it.
    if (!hand_over(event, [] { waiting_events.pop_front(); })) {
      retry_later();
      break;
    }
    gdk_event_free(event);
  }
  return G_SOURCE_REMOVE;
}

void handle_event(GdkEvent* event, gpointer) {
  if (waiting_events.empty() && hand_over(event)) return;
  waiting_events.push_back(gdk_event_copy(event));
  retry_later();
}

}  // namespace

void keep_key_events_apart_from_reads() { gdk_event_handler_set(handle_event, nullptr, nullptr); }

}  // namespace tirnel::platform_linux

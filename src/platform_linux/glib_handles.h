#pragma once
// Owning handles for GLib objects and strings, and running a job on the GTK thread.

#include <glib-object.h>

#include <functional>
#include <memory>
#include <string>

namespace tirnel::platform_linux {

struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GText = std::unique_ptr<char, GFree>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// The message of a GLib error, or `fallback` when there is none.
inline std::string message_of(const GError* error, const char* fallback) {
  return error != nullptr && error->message != nullptr ? error->message : fallback;
}

// Runs `job` on the thread of the default main context, after what is already queued
// there; callable from any thread.
void post_to_main(std::function<void()> job);

// Runs `job` where the default main context is dispatched: at once on this thread when no loop
// runs that context, else on the loop's thread, after what is queued there.
void run_on_main(std::function<void()> job);

}  // namespace tirnel::platform_linux

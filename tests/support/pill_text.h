#pragma once
// What the built tirnel's pill shows, read through the accessibility tree (the program runs
// with its accessibility bridge). Header only: just the desktop tests and benchmarks, which
// link AT-SPI, include it.

#include <sys/types.h>

#include <atspi/atspi.h>

#include <string>

namespace tirnel::testing {

// The texts and button labels of every element under an accessible object, one a line.
inline void collect_texts(AtspiAccessible* object, std::string& out, int depth = 0) {
  if (object == nullptr || depth > 30) return;
  if (atspi_accessible_get_role(object, nullptr) == ATSPI_ROLE_PUSH_BUTTON) {
    if (gchar* label = atspi_accessible_get_name(object, nullptr)) {
      out += label;
      out += '\n';
      g_free(label);
    }
  }
  if (AtspiText* text = atspi_accessible_get_text_iface(object)) {
    if (gchar* shown = atspi_text_get_text(text, 0, -1, nullptr)) {
      out += shown;
      out += '\n';
      g_free(shown);
    }
    g_object_unref(text);
  }
  const gint children = atspi_accessible_get_child_count(object, nullptr);
  for (gint i = 0; i < children; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(object, i, nullptr);
    collect_texts(child, out, depth + 1);
    if (child != nullptr) g_object_unref(child);
  }
}

// What the pill's page shows, read through the accessibility tree: the frame of the process
// that has the pill's size (both windows carry the same title).
inline std::string pill_text(pid_t pid) {
  std::string shown;
  AtspiAccessible* desktop = atspi_get_desktop(0);
  const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
  for (gint i = 0; i < apps; ++i) {
    AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (app == nullptr) continue;
    if (atspi_accessible_get_process_id(app, nullptr) == static_cast<guint>(pid)) {
      const gint frames = atspi_accessible_get_child_count(app, nullptr);
      for (gint f = 0; f < frames; ++f) {
        AtspiAccessible* frame = atspi_accessible_get_child_at_index(app, f, nullptr);
        if (frame == nullptr) continue;
        if (AtspiComponent* component = atspi_accessible_get_component_iface(frame)) {
          AtspiRect* box = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr);
          if (box != nullptr && box->width == 640 && box->height == 120) collect_texts(frame, shown);
          g_free(box);
          g_object_unref(component);
        }
        g_object_unref(frame);
      }
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return shown;
}

}  // namespace tirnel::testing

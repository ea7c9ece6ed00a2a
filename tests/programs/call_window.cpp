// A window standing in for a calling app or a browser: it records through libpulse while
// told to, from the source named by its first argument (the default microphone without one
// or with an empty one), and shows a tab for each further argument, named by it. Copied under
// a call app's executable name, it is what the sound server reports as that app recording.
// It reports on standard output, one line each:
//   "ready WINDOW"   the window (its X id in hex) has the focus
//   "recording"      the first block of microphone audio has arrived
//   "stopped"        the recording stream is closed
// Commands, one a line: "record", "stop". It ends when its standard input does.

#include <gtk/gtk.h>
#include <pulse/simple.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_program.h"

namespace {

std::atomic<bool> keep_recording{false};
std::thread recorder;
std::string source;

void record() {
  const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
  pa_simple* stream = pa_simple_new(nullptr, "Call test", PA_STREAM_RECORD, source.empty() ? nullptr : source.c_str(),
                                     "call", &spec, nullptr, nullptr, nullptr);
  if (stream == nullptr) {
    g_idle_add(+[](gpointer) -> gboolean { tirnel::programs::report("no microphone"); return G_SOURCE_REMOVE; }, nullptr);
    return;
  }
  char block[960];
  bool reported = false;
  while (keep_recording && pa_simple_read(stream, block, sizeof block, nullptr) == 0) {
    if (!reported) {
      reported = true;
      g_idle_add(+[](gpointer) -> gboolean { tirnel::programs::report("recording"); return G_SOURCE_REMOVE; }, nullptr);
    }
  }
  pa_simple_free(stream);
}

void stop() {
  keep_recording = false;
  if (recorder.joinable()) recorder.join();
}

}  // namespace

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) return 1;
  if (argc > 1) source = argv[1];
  GtkWidget* window = tirnel::programs::program_window("TirnelCallTest", "Call test", 300, 200);
  GtkWidget* tabs = gtk_notebook_new();
  for (int i = 2; i < argc; ++i) gtk_notebook_append_page(GTK_NOTEBOOK(tabs), gtk_label_new(""), gtk_label_new(argv[i]));
  gtk_container_add(GTK_CONTAINER(window), tabs);
  tirnel::programs::announce_when_focused(window);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  tirnel::programs::watch_commands([](const std::string& command) {
    if (command == "record" && !keep_recording) {
      keep_recording = true;
      recorder = std::thread(record);
    } else if (command == "stop") {
      stop();
      tirnel::programs::report("stopped");
    }
  });
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
  gtk_main();
  stop();
  return 0;
}

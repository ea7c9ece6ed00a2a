// Opening links and files with the default program, through GIO's own lookup of the
// user's applications: a test application registered in a data folder of the test's own
// records the arguments it was started with. Revealing a file asks the file manager on the
// session bus, played here by a service of the test's own on a thread of its own.

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "platform_linux/desktop_dialogs.h"
#include "support/eventually.h"
#include "support/temp_dir.h"
#include "support/user_folders.h"

namespace tirnel::platform_linux {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::user_folders;
using testing::write_file;

class Opener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path root = user_folders().path();
    fs::create_directories(root / "data/applications");
    fs::create_directories(root / "config");
    write_file(recorder(),
               "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.tmp\" && mv \"$0.tmp\" \"$0.out\"\n");
    fs::permissions(recorder(), fs::perms::owner_all);
    write_file(root / "data/applications/tirnel-test-opener.desktop",
               "[Desktop Entry]\nType=Application\nName=Opener test\nNoDisplay=true\nExec=" + recorder().string() +
                   " %u\nMimeType=x-scheme-handler/tirnel-test;text/plain;\n");
    write_file(root / "config/mimeapps.list",
               "[Default Applications]\nx-scheme-handler/tirnel-test=tirnel-test-opener.desktop\n"
               "text/plain=tirnel-test-opener.desktop\ninode/directory=tirnel-test-opener.desktop\n");
  }
  void SetUp() override { fs::remove(recorded()); }

  static fs::path recorder() { return user_folders().path() / "record"; }
  static fs::path recorded() { return user_folders().path() / "record.out"; }

  // The arguments the test application was started with; empty when it never ran.
  static std::string arguments() {
    // It runs in a process of its own.
    testing::eventually([] { return fs::exists(recorded()); }, std::chrono::seconds(10), std::chrono::milliseconds(10));
    return read_file(recorded());
  }
};

TEST_F(Opener, ALinkReachesItsProgramAsOneArgumentUntouched) {
  const fs::path witness = user_folders().path() / "witness";
  const std::string link = "tirnel-test:a;b&c|d $(touch " + witness.string() + ")'q\"`touch " + witness.string() + "`";
  ASSERT_TRUE(open_with_default_program(link));
  EXPECT_EQ(arguments(), link + "\n");
  EXPECT_FALSE(fs::exists(witness));
}

// GIO hands a local file to its program as the path.
TEST_F(Opener, AFileReachesTheProgramOfItsKind) {
  const fs::path file = user_folders().path() / "meeting notes;1.txt";
  write_file(file, "plain text\n");
  ASSERT_TRUE(open_with_default_program(file.string()));
  EXPECT_EQ(arguments(), file.string() + "\n");
}

TEST_F(Opener, NothingToOpenIsAnError) {
  for (const std::string target : {"", "tirnel-nothing-opens-this:x", "/no/such/file.txt"}) {
    auto opened = open_with_default_program(target);
    EXPECT_FALSE(opened) << target;
  }
  EXPECT_FALSE(fs::exists(recorded()));
}

// org.freedesktop.FileManager1 on the session bus, over a connection and a loop of its own,
// keeping the URIs that ShowItems was asked to show.
class FileManagerPeer {
 public:
  FileManagerPeer() {
    thread_ = std::thread([this] { serve(); });
    testing::eventually([this] { return owned(); });
  }
  ~FileManagerPeer() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  bool owned() {
    std::lock_guard lock(mutex_);
    return owned_;
  }
  std::vector<std::string> shown() {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  void serve() {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    loop_ = g_main_loop_new(context, FALSE);
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(
        "<node><interface name='org.freedesktop.FileManager1'><method name='ShowItems'>"
        "<arg type='as' name='uris' direction='in'/><arg type='s' name='startup' direction='in'/>"
        "</method></interface></node>",
        nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
           GDBusMethodInvocation* invocation, gpointer self) {
          auto* peer = static_cast<FileManagerPeer*>(self);
          GVariantIter* uris = nullptr;
          const gchar* startup = nullptr;
          g_variant_get(parameters, "(as&s)", &uris, &startup);
          const gchar* uri = nullptr;
          {
            std::lock_guard lock(peer->mutex_);
            while (g_variant_iter_next(uris, "&s", &uri)) peer->shown_.emplace_back(uri);
          }
          g_variant_iter_free(uris);
          g_dbus_method_invocation_return_value(invocation, nullptr);
        },
        nullptr, nullptr, {}};
    const guint object = g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", info->interfaces[0],
                                                           &vtable, this, nullptr, nullptr);
    const guint name = g_bus_own_name_on_connection(
        bus, "org.freedesktop.FileManager1", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer self) {
          auto* peer = static_cast<FileManagerPeer*>(self);
          std::lock_guard lock(peer->mutex_);
          peer->owned_ = true;
        },
        nullptr, this, nullptr);
    g_main_loop_run(loop_);
    g_bus_unown_name(name);
    g_dbus_connection_unregister_object(bus, object);
    g_dbus_connection_flush_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    g_dbus_node_info_unref(info);
    g_main_loop_unref(loop_);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
  }

  std::thread thread_;
  GMainLoop* loop_ = nullptr;
  std::mutex mutex_;
  bool owned_ = false;
  std::vector<std::string> shown_;
};

TEST_F(Opener, RevealingAFileAsksTheFileManagerToShowIt) {
  const fs::path file = user_folders().path() / "All notes" / "2025-03-07 1405 Café.md";
  fs::create_directories(file.parent_path());
  write_file(file, "notes\n");
  FileManagerPeer file_manager;
  ASSERT_TRUE(file_manager.owned());
  ASSERT_TRUE(reveal_in_file_manager(file.string()));
  const fs::path escaped = user_folders().path() / "All%20notes/2025-03-07%201405%20Caf%C3%A9.md";
  EXPECT_EQ(file_manager.shown(), std::vector<std::string>{"file://" + escaped.string()});
  EXPECT_FALSE(fs::exists(recorded()));
}

TEST_F(Opener, WithoutAFileManagerOnTheBusRevealingOpensTheFolder) {
  const fs::path file = user_folders().path() / "exported" / "note.md";
  fs::create_directories(file.parent_path());
  write_file(file, "notes\n");
  ASSERT_TRUE(reveal_in_file_manager(file.string()));
  EXPECT_EQ(arguments(), file.parent_path().string() + "\n");
}

}  // namespace
}  // namespace tirnel::platform_linux

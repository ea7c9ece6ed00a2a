#pragma once
// Recordings of one spoken sentence in the formats the decoder reads, made once per test
// process: espeak-ng speaks it to a WAV file, the ffmpeg program converts that.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

#include "support/command_output.h"
#include "support/temp_dir.h"

namespace tirnel::testing {

class Recordings {
 public:
  static Recordings& get() {
    static Recordings recordings;
    return recordings;
  }

  // The sentence converted by ffmpeg with `options` (e.g. "-c:a flac") into the file `name`.
  std::filesystem::path path(const std::string& name, const std::string& options = "") {
    std::lock_guard lock(mutex_);
    const std::filesystem::path file = folder_ / name;
    if (!made_.contains(name)) {
      run("ffmpeg -nostdin -loglevel error -y -i '" + speech_.string() + "' " + options + " '" + file.string() + "'");
      made_[name] = true;
    }
    return file;
  }

  // espeak-ng's own file: 16-bit mono at 22,050 samples per second.
  const std::filesystem::path& speech() const { return speech_; }
  double seconds() const { return seconds_; }
  const std::filesystem::path& folder() const { return folder_.path(); }

 private:
  Recordings() : speech_(folder_ / "speech.wav") {
    run("espeak-ng -w '" + speech_.string() +
        "' 'Notes from the planning meeting. We agreed to ship the new importer on Friday.'");
    seconds_ = std::stod(command_output("soxi -D '" + speech_.string() + "'"));
  }

  static void run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  }

  TempDir folder_;
  std::filesystem::path speech_;
  double seconds_ = 0;
  std::mutex mutex_;
  std::map<std::string, bool> made_;
};

// `file` with its header stating `seconds` of sound at 16 kHz where it holds more.
inline std::filesystem::path understated(const std::filesystem::path& file, std::uint32_t seconds) {
  std::string bytes = testing::read_file(file);
  const auto put32 = [&](std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>(value >> (24 - 8 * i));
  };
  if (bytes.starts_with("fLaC")) {
    // STREAMINFO's 36-bit sample count ends its bytes 10 to 17.
    bytes[21] = static_cast<char>(bytes[21] & 0xf0);
    put32(22, seconds * 16000);
  } else {
    // Every version 0 "mdhd" and "mvhd" box: the duration follows the time scale.
    for (const std::string box : {"mdhd", "mvhd"}) {
      for (std::size_t at = bytes.find(box); at != std::string::npos; at = bytes.find(box, at + 4)) {
        const std::size_t scale = at + 4 + 4 + 8;
        std::uint32_t units = 0;
        for (int i = 0; i < 4; ++i) units = units << 8 | static_cast<std::uint8_t>(bytes[scale + i]);
        put32(scale + 4, units * seconds);
      }
    }
  }
  const auto changed = file.parent_path() / ("understated-" + file.filename().string());
  testing::write_file(changed, bytes);
  return changed;
}

}  // namespace tirnel::testing

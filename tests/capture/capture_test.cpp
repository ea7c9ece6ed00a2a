// Training capture: the WAV files, the dictation and edit lines, and the switch.

#include "capture/capture.h"

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "capture/append_line.h"
#include "capture/capture_switch.h"
#include "capture/wav.h"
#include "support/process_log.h"
#include "support/temp_dir.h"

namespace tirnel::capture {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Samples = std::vector<std::int16_t>;
namespace fs = std::filesystem;

// A final newline adds no empty line, and a last line without one still counts. A test that cares
// about the newline has to check it separately.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The mask leaves out the file type bits. When stat fails, the zeroed struct gives 0, which
// matches none of the expected modes.
unsigned permissions(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Reads little-endian, from the highest byte down: 80 3e 00 00 becomes 0x3e80, 16000. The cast
// keeps a byte of 0x80 or more from being sign-extended over the bytes already read.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

// Skips the 44 header bytes and takes two bytes a sample, in the byte order of the machine. The
// text must hold at least 44 bytes, as the unsigned subtraction would wrap on a shorter one.
Samples samples_of(const std::string& wav) {
  Samples samples((wav.size() - 44) / 2);
  std::memcpy(samples.data(), wav.data() + 44, samples.size() * 2);
  return samples;
}

// A line as the dictation turn hands it over: every key but at, audio and version.
nlohmann::json turn_line() {
  // The stale version must not survive: the key order test expects the version given to
  // save_dictation in its place.
  return nlohmann::json{{"app", "Notepad"}, {"audio_seconds", 1.5}, {"category", "other"}, {"formatted", nullptr},
              {"inserted", "hello"}, {"instruction", nullptr}, {"kind", "dictation"}, {"language", "en"},
              {"level", "light"}, {"ms", {{"formatted", 1}, {"pasted", 2}, {"words", 3}}}, {"pasted", true},
              {"raw", "hello"}, {"selection", nullptr}, {"speech", "cloud"}, {"translate_to", ""},
              {"version", "stale"}, {"vocabulary", nlohmann::json::array()}};
}

TEST(WavFile, HeaderMatchesTheGoldenBytes) {
  auto wav = wav_file(Samples{1, -2}, 16000);
  ASSERT_TRUE(wav.ok());
  // The length is given because the text contains zero bytes, at the first of which a plain C
  // string would end. The sizes follow from the two samples: 4 bytes of data, 48 in the file, and
  // 40 (0x28) in the RIFF field, which leaves out its own first 8 bytes. At 16000 samples of 2
  // bytes, the byte rate is 32000 (0x7d00).
  const std::string golden(
      "RIFF\x28\x00\x00\x00WAVEfmt "
      "\x10\x00\x00\x00\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00"
      "data\x04\x00\x00\x00"
      "\x01\x00\xfe\xff",
      48);
  EXPECT_EQ(*wav, golden);
}

TEST(WavFile, RefusesARecordingWithoutARate) {
  // One sample is given, so that the missing rate is the reason for the refusal and not an empty
  // recording.
  auto wav = wav_file(Samples{1}, 0);
  ASSERT_FALSE(wav.ok());
  EXPECT_THAT(wav.error().message(), HasSubstr("no sample rate"));
}

// Gives each test a data folder of its own, so the lines a test counts are those it wrote itself.
class SaveDictation : public ::testing::Test {
 protected:
  fs::path folder() const { return capture_folder(data.path()); }
  // Reads the file again on each call. A line that is not whole JSON makes parse throw, which
  // fails the test.
  std::vector<nlohmann::json> dictation_lines() const {
    std::vector<nlohmann::json> parsed;
    for (const auto& line : lines_of(testing::read_file(folder() / "dictations.jsonl"))) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }

  testing::TempDir data;
};

TEST_F(SaveDictation, WritesTheAudioAtMostAtSixteenKilohertz) {
  struct Case {
    std::uint32_t rate;
    Samples samples;
    std::uint32_t written_rate;
    Samples written;
  };
  // From 48000 to 16000, three samples make one: 3, 3, 3 gives 3, then 9, 9, 9 gives 9, and -4,
  // -5, -6 gives -5; the 7 is left alone in its window. At 16000 the samples pass through
  // untouched, the extreme values too, and a lower rate is not raised.
  const Case cases[] = {
      {48000, {3, 3, 3, 9, 9, 9, -4, -5, -6, 7}, 16000, {3, 9, -5}},  // box means; the partial window goes
      {16000, {1, -1, 32767, -32768}, 16000, {1, -1, 32767, -32768}},
      {8000, {5, 6, 7}, 8000, {5, 6, 7}},
  };
  // Raised before each save, because the time names the WAV file: the cases write 1001, 1002 and
  // 1003 and do not overwrite each other.
  std::uint64_t at = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    save_dictation(data.path(), ++at, turn_line(), c.samples, c.rate, "0.2.31");
    const std::string wav = testing::read_file(folder() / fmt::format("audio/{}.wav", at));
    // Stops here on a short file, since the reads below go up to byte 44 without a check of their
    // own.
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(u32_at(wav, 24), c.written_rate);
    // Mono samples of 16 bits take two bytes each, so the byte rate is twice the sample rate.
    EXPECT_EQ(u32_at(wav, 28), c.written_rate * 2);
    EXPECT_EQ(u32_at(wav, 40), c.written.size() * 2);
    EXPECT_EQ(samples_of(wav), c.written);
    // The lines of the earlier cases are still in the file, so the last one belongs to this case.
    EXPECT_EQ(dictation_lines().back()["audio"], fmt::format("audio/{}.wav", at));
  }
}

TEST_F(SaveDictation, ASecondOfFortyEightKilohertzBecomesAThird) {
  // 48000 samples in windows of three leave 16000, or 32000 bytes after the header.
  save_dictation(data.path(), 5, turn_line(), Samples(48000, 100), 48000, "0.2.31");
  const std::string wav = testing::read_file(folder() / "audio/5.wav");
  EXPECT_EQ(wav.size(), 44u + 2 * 16000);
}

TEST_F(SaveDictation, NoAudioGivesALineWithoutAudioAndNoFile) {
  save_dictation(data.path(), 7, turn_line(), {}, 16000, "0.2.31");
  ASSERT_EQ(dictation_lines().size(), 1u);
  EXPECT_FALSE(dictation_lines()[0].contains("audio"));
  // Not even the folder is made when there are no samples to put in it.
  EXPECT_FALSE(fs::exists(folder() / "audio"));
}

TEST_F(SaveDictation, AddsAtAndVersionAndWritesKeysInByteOrder) {
  save_dictation(data.path(), 1700000000123, turn_line(), Samples{1, 2}, 16000, "0.2.31");
  const std::string text = testing::read_file(folder() / "dictations.jsonl");
  // Byte order puts "at" after "app", and "audio" before "audio_seconds", because a key sorts
  // before a longer one that begins with it.
  EXPECT_THAT(text, StartsWith(R"({"app":"Notepad","at":1700000000123,"audio":"audio/1700000000123.wav","audio_seconds":1.5,)"));
  EXPECT_THAT(text, HasSubstr(R"("ms":{"formatted":1,"pasted":2,"words":3},)"));
  EXPECT_THAT(text, HasSubstr(R"("version":"0.2.31","vocabulary":[]})"));
  EXPECT_EQ(lines_of(text).size(), 1u);
  // The newline matters to the next append, which would otherwise have to end this line first.
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(SaveDictation, AnUnwritableAudioFolderStillAppendsTheLine) {
  fs::create_directories(folder());
  // A plain file in the folder's place makes the creation fail for root as well, whom permission
  // bits would not stop.
  testing::write_file(folder() / "audio", "a file where the folder should be");
  const testing::LogWatch log;
  save_dictation(data.path(), 9, turn_line(), Samples{1, 2, 3}, 16000, "0.2.31");
  EXPECT_THAT(log.new_lines(), HasSubstr("training capture: audio not saved (couldn't create "));
  ASSERT_EQ(dictation_lines().size(), 1u);
  // The line must not point to a recording that was never written.
  EXPECT_FALSE(dictation_lines()[0].contains("audio"));
  EXPECT_EQ(dictation_lines()[0]["at"], 9);
}

TEST_F(SaveDictation, AppendsToAnExistingFileAndKeepsItsLines) {
  fs::create_directories(folder());
  testing::write_file(folder() / "dictations.jsonl", "{\"at\":1}\n");
  save_dictation(data.path(), 2, turn_line(), {}, 16000, "0.2.31");
  save_dictation(data.path(), 3, turn_line(), {}, 16000, "0.2.31");
  const auto lines = dictation_lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], (nlohmann::json{{"at", 1}}));
  EXPECT_EQ(lines[1]["at"], 2);
  EXPECT_EQ(lines[2]["at"], 3);
}

TEST_F(SaveDictation, CreatesEverythingForTheOwnerOnly) {
  save_dictation(data.path(), 4, turn_line(), Samples{1}, 16000, "0.2.31");
  // Folders need the execute bit to be entered, files do not, hence 0700 against 0600.
  EXPECT_EQ(permissions(folder()), 0700u);
  EXPECT_EQ(permissions(folder() / "audio"), 0700u);
  EXPECT_EQ(permissions(folder() / "audio/4.wav"), 0600u);
  EXPECT_EQ(permissions(folder() / "dictations.jsonl"), 0600u);
}

TEST_F(SaveDictation, AFailedAppendIsLoggedWithItsCause) {
  // A folder where the file belongs can't be opened for writing, so the append fails with a cause
  // known beforehand.
  fs::create_directories(folder() / "dictations.jsonl");
  const testing::LogWatch log;
  save_dictation(data.path(), 6, turn_line(), {}, 16000, "0.2.31");
  EXPECT_THAT(log.new_lines(), HasSubstr("training capture: not saved (couldn't open "));
  EXPECT_THAT(log.new_lines(), HasSubstr("dictations.jsonl: Is a directory)"));
}

TEST_F(SaveDictation, RunsOnAThreadOfItsOwn) {
  auto thread = capture_thread(data.path(), 8, turn_line(), Samples{4, 5}, 16000, "0.2.31");
  ASSERT_TRUE(thread.ok());
  // The files are complete only once the thread has ended, so the join comes before the reads.
  thread->join();
  EXPECT_EQ(dictation_lines().at(0)["audio"], "audio/8.wav");
  EXPECT_EQ(samples_of(testing::read_file(folder() / "audio/8.wav")), (Samples{4, 5}));
}

TEST(SaveEdit, AppendsOneLineInByteOrder) {
  testing::TempDir data;
  // Both edits carry the same time and both lines stay: the time is no key that replaces an
  // earlier edit. The quotes come out escaped, which keeps each edit on one parseable line.
  save_edit(data.path(), 42, "helo wrld", "hello \"world\"");
  save_edit(data.path(), 42, "a", "b");
  EXPECT_EQ(testing::read_file(capture_folder(data.path()) / "edits.jsonl"),
            "{\"at\":42,\"field_after\":\"hello \\\"world\\\"\",\"field_before\":\"helo wrld\"}\n"
            "{\"at\":42,\"field_after\":\"b\",\"field_before\":\"a\"}\n");
}

TEST(SaveEdit, AFailedAppendIsLogged) {
  testing::TempDir data;
  // Takes the name of the capture folder itself, so the failure comes before there is a file to
  // open. The last check makes sure that the file in the way was not replaced.
  testing::write_file(data / "training-capture", "not a folder");
  const testing::LogWatch log;
  save_edit(data.path(), 1, "a", "b");
  EXPECT_THAT(log.new_lines(), HasSubstr("training capture: edit not saved (couldn't create "));
  EXPECT_EQ(testing::read_file(data / "training-capture"), "not a folder");
}

TEST(AppendLine, ALineCutShortByACrashKeepsTheNewLineWhole) {
  testing::TempDir data;
  // The second line has no newline at its end. The append first closes it with one, so the torn
  // piece stays as a broken line of its own and {"at":3} can still be parsed.
  testing::write_file(data / "log.jsonl", "{\"at\":1}\n{\"at\":2,\"fie");
  ASSERT_TRUE(append_line(data / "log.jsonl", nlohmann::json{{"at", 3}}).ok());
  EXPECT_EQ(testing::read_file(data / "log.jsonl"), "{\"at\":1}\n{\"at\":2,\"fie\n{\"at\":3}\n");
}

TEST(AppendLine, LinesFromManyThreadsNeverInterleave) {
  testing::TempDir data;
  const fs::path path = data / "edits.jsonl";
  // Long enough that a line written in several pieces would be likely to mix with those of the
  // other threads.
  const std::string long_text(5000, 'x');
  std::vector<std::thread> writers;
  for (int writer = 0; writer < 4; ++writer) {
    // The writer's number is captured by value because the loop goes on changing it. The path and
    // the text are captured by reference; they outlive the threads, which are joined below.
    writers.emplace_back([&, writer] {
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(append_line(path, nlohmann::json{{"w", writer}, {"t", long_text}}).ok());
    });
  }
  for (auto& writer : writers) writer.join();
  const auto lines = lines_of(testing::read_file(path));
  // Four writers of 25 lines each. A lost line shows in the count, a mixed one in the parse or in
  // the text.
  ASSERT_EQ(lines.size(), 100u);
  for (const auto& line : lines) EXPECT_EQ(nlohmann::json::parse(line)["t"], long_text);
}

TEST(AppendLine, RefusesALinkInTheFilesPlace) {
  testing::TempDir data;
  testing::write_file(data / "elsewhere", "kept\n");
  // Following the link would add the line to a file outside the capture data, so the append must
  // fail and leave the target as it was.
  fs::create_symlink(data / "elsewhere", data / "edits.jsonl");
  EXPECT_FALSE(append_line(data / "edits.jsonl", nlohmann::json{{"at", 1}}).ok());
  EXPECT_EQ(testing::read_file(data / "elsewhere"), "kept\n");
}

TEST(CaptureSwitch, LogsOncePerChange) {
  // The switch belongs to the whole process and may have been left on by an earlier test. It is
  // put off before the log is watched, so that this change is not counted.
  log_capture_state(false);
  const testing::LogWatch log;
  // The return value is the state before the call: false at the first switch on, true at the
  // second. Four calls make two changes, and so two log lines.
  EXPECT_FALSE(log_capture_state(true));
  EXPECT_TRUE(log_capture_state(true));
  EXPECT_TRUE(capture_enabled());
  EXPECT_TRUE(log_capture_state(false));
  EXPECT_FALSE(log_capture_state(false));
  EXPECT_FALSE(capture_enabled());
  const auto lines = lines_of(log.new_lines());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_THAT(lines[0], ::testing::EndsWith("UTC  training capture on (owner account)"));
  EXPECT_THAT(lines[1], ::testing::EndsWith("UTC  training capture off"));
}

}  // namespace
}  // namespace tirnel::capture

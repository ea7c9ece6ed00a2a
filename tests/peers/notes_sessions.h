#pragma once
// The notes-session side of the local cloud peer: it opens sessions, keeps every chunk
// uploaded to them (index, channel, seconds and the samples themselves), answers each
// upload with the lines a test gave for that chunk and channel, and finishes a session with
// a permit and a cost. Any call can be answered otherwise for its next requests (a status
// and body, a delay through `hold`, a dropped connection) or until the test says otherwise.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"

namespace tirnel::peers {

class NotesSessions {
 public:
  enum class Call { start, audio, finish };

  struct Upload {
    std::string session;
    std::uint32_t chunk = 0;
    unsigned channel = 0;
    std::string seconds;  // as sent
    std::vector<std::int16_t> samples;
    std::size_t sample_count = 0;
  };

  // Installs its routes on `cloud`, which it must not outlive.
  explicit NotesSessions(CloudService& cloud);
  // Takes the lock once more: a connection the peer still holds open (a silent answer) may
  // have been the last to write the records, and the test's thread must see its writes done.
  ~NotesSessions() { std::lock_guard lock(mutex_); }
  NotesSessions(const NotesSessions&) = delete;
  NotesSessions& operator=(const NotesSessions&) = delete;

  // The next requests of `call` get these answers, one each, before the session's own.
  void answer_next(Call call, std::vector<ServiceAnswer> answers);
  // Every request of `call` from the next one on gets `answer` (a dropped connection, say)
  // instead, until the test stops refusing them.
  void refuse(Call call, ServiceAnswer answer);
  void stop_refusing(Call call);
  // Every upload of this chunk is answered so, whatever its channel.
  void answer_chunk(std::uint32_t chunk, ServiceAnswer answer);
  // An upload of this chunk and channel is answered with these lines (a JSON array).
  void say(std::uint32_t chunk, unsigned channel, nlohmann::json lines);
  // The answer of every finish call; {"permit":"permit-1","cost":0.25} unless told.
  void finish_with(nlohmann::json answer);

  // Whether the uploads keep their samples (they do unless told); the count stays either way.
  void keep_samples(bool keep);

  std::vector<nlohmann::json> started() const;  // the body of each session opened
  std::vector<Upload> uploads() const;          // the uploads answered with lines
  std::vector<std::string> finished() const;    // the sessions finished
  std::size_t attempts(Call call) const;        // requests of `call`, answered or not

  // Waits in real time (at most 10 s) until `count` requests of `call` have come.
  bool wait_for_attempts(Call call, std::size_t count) const;

 private:
  ServiceAnswer serve(const CloudRequest& request);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::map<Call, std::deque<ServiceAnswer>> next_;
  std::map<Call, std::size_t> attempts_;
  std::map<Call, ServiceAnswer> refusals_;
  std::map<std::uint32_t, ServiceAnswer> chunk_answers_;
  std::map<std::pair<std::uint32_t, unsigned>, nlohmann::json> lines_;
  nlohmann::json finish_answer_ = {{"permit", "permit-1"}, {"cost", 0.25}};
  std::vector<nlohmann::json> started_;
  std::vector<Upload> uploads_;
  bool keep_samples_ = true;
  std::vector<std::string> finished_;
};

}  // namespace tirnel::peers

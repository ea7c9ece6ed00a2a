/*
 * Imitates the calls that start a notes session, upload its audio and finish it. serve works out
 * the call from the path, counts the attempt, and then takes the first answer that applies: a
 * standing refusal, a queued answer, a chunk's scripted answer, or the normal reply. Only the
 * normal reply records the start, upload or finish, so attempts can exceed what started, uploads
 * and finished show. Test threads and serving threads share all this state under mutex_.
 */
#include "peers/notes_sessions.h"

#include <chrono>
#include <string_view>

namespace tirnel::peers {
namespace {

constexpr std::string_view sessions_path = "/v1/notes/sessions";

// The value of `key` in the query of `target`, empty when it has none.
std::string query_value(const std::string& target, std::string_view key) {
  const std::size_t query = target.find('?');
  if (query == std::string::npos) return {};
  std::size_t at = query + 1;
  while (at < target.size()) {
    std::size_t end = target.find('&', at);
    if (end == std::string::npos) end = target.size();
    const std::string_view pair(target.data() + at, end - at);
    // The '=' must follow the key directly, so "chunk" does not match "chunks=3". In
    // "?chunk=12&channel=1", looking for "channel" skips the first pair and returns "1".
    if (pair.starts_with(key) && pair.size() > key.size() && pair[key.size()] == '=') {
      return std::string(pair.substr(key.size() + 1));
    }
    at = end + 1;
  }
  return {};
}

std::vector<std::int16_t> little_endian_samples(const std::string& body) {
  // An odd last byte is dropped.
  std::vector<std::int16_t> samples(body.size() / 2);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Going through unsigned char keeps bytes of 0x80 and above from being sign-extended into the
    // other half. Bytes 0x34 0x12 give 0x1234, which is 4660, and 0xFF 0xFF gives -1.
    const auto low = static_cast<unsigned char>(body[2 * i]);
    const auto high = static_cast<unsigned char>(body[2 * i + 1]);
    samples[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  return samples;
}

}  // namespace

NotesSessions::NotesSessions(CloudService& cloud) {
  // The handler holds a bare this, so the object must outlive the last request that the cloud
  // service passes to it.
  cloud.route(std::string(sessions_path), [this](const CloudRequest& request) { return serve(request); });
}

void NotesSessions::answer_next(Call call, std::vector<ServiceAnswer> answers) {
  std::lock_guard lock(mutex_);
  // Added behind answers still waiting; each is used for one request.
  for (ServiceAnswer& answer : answers) next_[call].push_back(std::move(answer));
}

void NotesSessions::refuse(Call call, ServiceAnswer answer) {
  std::lock_guard lock(mutex_);
  // Holds for every such call until stop_refusing, and the queued answers wait untouched
  // meanwhile.
  refusals_.insert_or_assign(call, std::move(answer));
}

void NotesSessions::stop_refusing(Call call) {
  std::lock_guard lock(mutex_);
  refusals_.erase(call);
}

void NotesSessions::answer_chunk(std::uint32_t chunk, ServiceAnswer answer) {
  std::lock_guard lock(mutex_);
  // Applies to the chunk on all channels and is not used up, so a repeated upload gets it again.
  chunk_answers_[chunk] = std::move(answer);
}

void NotesSessions::say(std::uint32_t chunk, unsigned channel, nlohmann::json lines) {
  std::lock_guard lock(mutex_);
  // Also not used up: sending the same chunk and channel again returns the same lines.
  lines_[{chunk, channel}] = std::move(lines);
}

void NotesSessions::finish_with(nlohmann::json answer) {
  std::lock_guard lock(mutex_);
  finish_answer_ = std::move(answer);
}

void NotesSessions::keep_samples(bool keep) {
  std::lock_guard lock(mutex_);
  keep_samples_ = keep;
}

std::vector<nlohmann::json> NotesSessions::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::vector<NotesSessions::Upload> NotesSessions::uploads() const {
  std::lock_guard lock(mutex_);
  return uploads_;
}

std::vector<std::string> NotesSessions::finished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

std::size_t NotesSessions::attempts(Call call) const {
  std::lock_guard lock(mutex_);
  auto found = attempts_.find(call);
  return found == attempts_.end() ? 0 : found->second;
}

bool NotesSessions::wait_for_attempts(Call call, std::size_t count) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::seconds(10), [&] {
    auto found = attempts_.find(call);
    // Compares with the total since construction, refused attempts included, so a caller waiting
    // for one more must add it to the current count.
    return found != attempts_.end() && found->second >= count;
  });
}

ServiceAnswer NotesSessions::serve(const CloudRequest& request) {
  const std::string path = request.path();
  // Relies on the path starting with sessions_path; a shorter one would make substr throw.
  std::string_view rest = std::string_view(path).substr(sessions_path.size());
  Call call = Call::start;
  std::string session;
  if (!rest.empty()) {
    rest.remove_prefix(1);  // the slash
    // From "session-1/audio" this yields session "session-1" and action "audio". With no slash the
    // action is empty and the call ends in the 404 below, uncounted.
    const std::size_t slash = rest.find('/');
    session = std::string(rest.substr(0, slash));
    const std::string_view action = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (action == "audio") {
      call = Call::audio;
    } else if (action == "finish") {
      call = Call::finish;
    } else {
      return ServiceAnswer{404, R"({"error":"No such call."})"};
    }
  }

  std::lock_guard lock(mutex_);
  // Counted before an answer is chosen, so wait_for_attempts sees refused calls as well.
  ++attempts_[call];
  changed_.notify_all();
  if (auto refusal = refusals_.find(call); refusal != refusals_.end()) return refusal->second;
  if (auto& queued = next_[call]; !queued.empty()) {
    ServiceAnswer answer = std::move(queued.front());
    queued.pop_front();
    return answer;
  }
  switch (call) {
    case Call::start:
      started_.push_back(nlohmann::json::parse(request.body, nullptr, false));
      // Numbered by recorded starts: if the first start is refused and the second accepted, the
      // second gets "session-1".
      return json_answer({{"id", "session-" + std::to_string(started_.size())}});
    case Call::audio: {
      // The leading "0" makes a missing value read as 0 instead of making stoul throw, and leaves
      // "12" as 12 since the base is ten.
      Upload upload{session, static_cast<std::uint32_t>(std::stoul("0" + query_value(request.target, "chunk"))),
                    static_cast<unsigned>(std::stoul("0" + query_value(request.target, "channel"))),
                    query_value(request.target, "seconds"), {}, request.body.size() / 2};
      // Returns before the upload is stored, so a chunk answered this way appears in attempts but
      // not in uploads.
      if (auto scripted = chunk_answers_.find(upload.chunk); scripted != chunk_answers_.end()) return scripted->second;
      auto said = lines_.find({upload.chunk, upload.channel});
      nlohmann::json lines = said == lines_.end() ? nlohmann::json::array() : said->second;
      // The samples are optional, but their number is always stored: a body of 6400 bytes counts
      // as 3200.
      if (keep_samples_) upload.samples = little_endian_samples(request.body);
      uploads_.push_back(std::move(upload));
      return json_answer({{"lines", std::move(lines)}});
    }
    case Call::finish:
      finished_.push_back(session);
      return json_answer(finish_answer_);
  }
  return ServiceAnswer{};
}

}  // namespace tirnel::peers

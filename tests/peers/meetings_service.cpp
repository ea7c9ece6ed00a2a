/*
 * Answers the meeting and share routes from one Records object, which the route handlers and the
 * test-side accessors share under its mutex. A meetings request passes through held_meetings_call,
 * which may block in the test's hold, and then meetings_call, which does the work under the lock.
 * Requests are recorded as they arrive, often before they are checked, so a test can also see what
 * was refused. A deleted meeting stays in the map as a marked entry.
 */
#include "peers/meetings_service.h"

#include <charconv>
#include <mutex>

namespace tirnel::peers {
namespace {

constexpr std::string_view kMeetings = "/v1/meetings";
constexpr std::string_view kShares = "/v1/shares";

ServiceAnswer no_such_meeting() { return json_answer({{"error", "Not found."}}, 404); }

// Takes the whole text as a decimal number: "42" gives 42, while "", "42x", "-1" and a value
// beyond 64 bits give none.
std::optional<std::uint64_t> parse_id(std::string_view text) {
  std::uint64_t id = 0;
  const auto read = std::from_chars(text.data(), text.data() + text.size(), id);
  if (read.ec != std::errc() || read.ptr != text.data() + text.size()) return std::nullopt;
  return id;
}

}  // namespace

// Owned jointly by MeetingsService and the two route handlers, so a request arriving after the
// service object has gone still finds it.
struct MeetingsService::Records {
  // Runs the upload hold, outside the lock, then answers.
  ServiceAnswer held_meetings_call(const CloudRequest& request);
  ServiceAnswer meetings_call(const CloudRequest& request);
  ServiceAnswer shares_call(const CloudRequest& request);

  // Guards all the fields below; the two call methods hold it from start to end.
  std::mutex mutex_;
  std::map<std::uint64_t, Meeting> meetings_;
  std::vector<nlohmann::json> odd_elements_;
  std::vector<std::pair<std::string, nlohmann::json>> uploads_;
  std::vector<std::string> meeting_deletions_;
  std::vector<std::string> share_deletions_;
  std::map<std::string, std::string> shares_;
  std::size_t shares_made_ = 0;
  std::size_t list_requests_ = 0;
  std::size_t item_requests_ = 0;
  std::function<void(std::uint64_t)> hold_uploads_;
};

MeetingsService::MeetingsService(CloudService& cloud) : records_(std::make_shared<Records>()) {
  cloud.route(std::string(kMeetings),
              [records = records_](const CloudRequest& request) { return records->held_meetings_call(request); });
  cloud.route(std::string(kShares),
              [records = records_](const CloudRequest& request) { return records->shares_call(request); });
}

void MeetingsService::put(std::uint64_t id, Meeting meeting) {
  std::lock_guard lock(records_->mutex_);
  // Replaces an entry with the same id, its deleted mark included.
  records_->meetings_[id] = std::move(meeting);
}

void MeetingsService::add_list_element(nlohmann::json element) {
  std::lock_guard lock(records_->mutex_);
  records_->odd_elements_.push_back(std::move(element));
}

void MeetingsService::hold_uploads(std::function<void(std::uint64_t id)> hold) {
  std::lock_guard lock(records_->mutex_);
  // An empty function removes the hold; an upload already waiting in the old one is not affected,
  // as it runs a copy.
  records_->hold_uploads_ = std::move(hold);
}

ServiceAnswer MeetingsService::Records::held_meetings_call(const CloudRequest& request) {
  const std::string path = request.path();
  // The extra 1 is the slash, so the bare list path and a path with nothing after the slash skip
  // the hold.
  if (request.method == "PUT" && path.size() > kMeetings.size() + 1) {
    std::function<void(std::uint64_t)> hold;
    {
      std::lock_guard lock(mutex_);
      hold = hold_uploads_;
    }
    // Runs without the lock, so a test can read the records while the upload waits. It also comes
    // before the sign-in check, so an upload about to get 401 is held too.
    if (auto id = parse_id(path.substr(kMeetings.size() + 1)); id && hold) hold(*id);
  }
  return meetings_call(request);
}

ServiceAnswer MeetingsService::Records::meetings_call(const CloudRequest& request) {
  std::lock_guard lock(mutex_);
  // Comes before any counting or recording, so a call refused here leaves no trace in the records.
  if (!request.header("Authorization")) return json_answer({{"error", "Not signed in."}}, 401);
  const std::string path = request.path();
  if (path == kMeetings) {
    if (request.method != "GET") return json_answer({{"error", "Not allowed."}}, 405);
    ++list_requests_;
    auto list = nlohmann::json::array();
    // The map sorts ids as numbers, so 2 is listed before 10.
    for (const auto& [id, meeting] : meetings_) {
      nlohmann::json element = {{"id", id}, {"updatedAt", meeting.updated_at}};
      if (meeting.deleted) element["deleted"] = true;
      list.push_back(std::move(element));
    }
    for (const auto& element : odd_elements_) list.push_back(element);
    return json_answer({{"meetings", std::move(list)}});
  }
  // The path must go beyond kMeetings here, as substr throws past the end; "/v1/meetings/7" gives
  // "7".
  const std::string segment = path.substr(kMeetings.size() + 1);
  if (request.method == "DELETE") {
    // Noted before the id is parsed, so deletions answered with 404 show up as well.
    meeting_deletions_.push_back(segment);
    const auto id = parse_id(segment);
    if (!id || meetings_.count(*id) == 0) return no_such_meeting();
    // The entry remains, so the list reports it as deleted with its old updatedAt, a GET answers
    // 404 and a repeated DELETE gets 204 again.
    meetings_[*id].deleted = true;
    return {.status = 204, .body = ""};
  }
  const auto id = parse_id(segment);
  if (!id) return no_such_meeting();
  if (request.method == "PUT") {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    // Stored before validation, so a body answered with 400 is kept too; one that is not JSON is
    // kept as a discarded value.
    uploads_.emplace_back(segment, body);
    // The object check must come first, since indexing other JSON types by key throws. A missing
    // updatedAt is inserted as null by the lookup and so fails the number test; a negative or
    // fractional one fails too.
    if (!body.is_object() || !body.contains("meeting") || !body["updatedAt"].is_number_unsigned()) {
      return json_answer({{"error", "Bad meeting."}}, 400);
    }
    // Overwrites the entry whatever its old updatedAt, and brings a deleted meeting back.
    meetings_[*id] = {body["updatedAt"].get<std::uint64_t>(), false, body["meeting"]};
    return json_answer(nlohmann::json::object());
  }
  if (request.method != "GET") return json_answer({{"error", "Not allowed."}}, 405);
  // Counted before the lookup, so a GET for an unknown or deleted id counts, but one whose id is
  // not a number has already returned.
  ++item_requests_;
  const auto found = meetings_.find(*id);
  if (found == meetings_.end() || found->second.deleted) return no_such_meeting();
  return json_answer({{"meeting", found->second.meeting}});
}

ServiceAnswer MeetingsService::Records::shares_call(const CloudRequest& request) {
  std::lock_guard lock(mutex_);
  const std::string path = request.path();
  if (path == kShares && request.method == "POST") {
    auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object() || !body["blob"].is_string()) return json_answer({{"error", "Bad share."}}, 400);
    // The counter moves on valid shares alone and never goes back: after "share-1" is deleted, the
    // next share is "share-2".
    const std::string id = "share-" + std::to_string(++shares_made_);
    shares_[id] = body["blob"].get<std::string>();
    return json_answer({{"id", id}});
  }
  if (path.size() > kShares.size() + 1 && request.method == "DELETE") {
    const std::string segment = path.substr(kShares.size() + 1);
    share_deletions_.push_back(segment);
    // Erasing an unknown id does nothing, and the answer is 204 either way.
    shares_.erase(segment);
    return {.status = 204, .body = ""};
  }
  return json_answer({{"error", "Not allowed."}}, 405);
}

std::map<std::uint64_t, MeetingsService::Meeting> MeetingsService::meetings() const {
  // This and the accessors below return copies made under the lock, so the caller can inspect them
  // while requests go on.
  std::lock_guard lock(records_->mutex_);
  return records_->meetings_;
}

std::vector<std::pair<std::string, nlohmann::json>> MeetingsService::uploads() const {
  std::lock_guard lock(records_->mutex_);
  return records_->uploads_;
}

std::vector<std::string> MeetingsService::meeting_deletions() const {
  std::lock_guard lock(records_->mutex_);
  return records_->meeting_deletions_;
}

std::vector<std::string> MeetingsService::share_deletions() const {
  std::lock_guard lock(records_->mutex_);
  return records_->share_deletions_;
}

std::map<std::string, std::string> MeetingsService::shares() const {
  std::lock_guard lock(records_->mutex_);
  return records_->shares_;
}

std::size_t MeetingsService::list_requests() const {
  std::lock_guard lock(records_->mutex_);
  return records_->list_requests_;
}

std::size_t MeetingsService::item_requests() const {
  std::lock_guard lock(records_->mutex_);
  return records_->item_requests_;
}

}  // namespace tirnel::peers

/*
 * Accepts event inserts for two providers and keeps them for the test to read back. Both routes
 * end in insert(), where the provider name selects the records, the refusal and the success
 * status. One mutex guards both maps, since handlers run on the peer's thread while the test calls
 * refuse() and inserted().
 */
#include "peers/calendar_insert_service.h"

#include <fmt/format.h>

namespace tirnel::peers {
namespace {

ServiceAnswer error_answer(unsigned status, const char* code) {
  return {.status = status, .body = nlohmann::json{{"error", {{"code", code}}}}.dump()};
}

}  // namespace

CalendarInsertService::CalendarInsertService(CloudService& service) {
  service.route("/calendar/v3/calendars/primary/events",
                [this](const CloudRequest& request) { return insert("google", request); });
  service.route("/v1.0/me/events", [this](const CloudRequest& request) { return insert("microsoft", request); });
}

// A later call for the same provider replaces the status; no call here lifts a refusal.
void CalendarInsertService::refuse(const std::string& provider, unsigned status) {
  std::lock_guard lock(mutex_);
  refusals_[provider] = status;
}

std::vector<InsertedEvent> CalendarInsertService::inserted(const std::string& provider) const {
  std::lock_guard lock(mutex_);
  const auto found = inserted_.find(provider);
  return found == inserted_.end() ? std::vector<InsertedEvent>{} : found->second;
}

ServiceAnswer CalendarInsertService::insert(const std::string& provider, const CloudRequest& request) {
  if (request.method != "POST") return error_answer(405, "methodNotAllowed");
  const std::string authorization = request.header("Authorization").value_or("");
  if (!authorization.starts_with("Bearer ") || authorization.size() == 7) return error_answer(401, "unauthenticated");
  if (!request.header("Content-Type").value_or("").starts_with("application/json")) {
    return error_answer(415, "unsupportedMediaType");
  }
  // With exceptions turned off, a text that does not parse gives a discarded value, which is not
  // an object, so it gets 400 just as a valid array does.
  nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  if (!body.is_object()) return error_answer(400, "badRequest");
  std::lock_guard lock(mutex_);
  // Looked up after the checks of form, so a malformed request gets its own 4xx even while the
  // provider refuses.
  if (const auto refusal = refusals_.find(provider); refusal != refusals_.end()) {
    return error_answer(refusal->second, "refused");
  }
  std::vector<InsertedEvent>& events = inserted_[provider];
  events.push_back({authorization.substr(7), std::move(body)});
  // The id is the provider's count after the push, so its first event is "event-1". The lock is
  // still held, so two inserts cannot get the same number.
  return {.status = provider == "google" ? 200u : 201u, .body = nlohmann::json{{"id", fmt::format("event-{}", events.size())}}.dump()};
}

}  // namespace tirnel::peers

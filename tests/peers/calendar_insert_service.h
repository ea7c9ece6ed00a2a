#pragma once
// The providers' routes that add an event, on a local CloudService: Google Calendar's POST
// "/calendar/v3/calendars/primary/events" and Microsoft Graph's POST "/v1.0/me/events". Each
// keeps the events it took as the JSON bodies received and answers as the provider does
// (Google 200, Graph 201, with the new event's id), unless the test made it refuse with a
// status of its choice. Like the providers, it answers 401 to a request without a bearer
// token, 415 to one not sent as JSON and 400 to a body that is not a JSON object.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "peers/cloud_service.h"

namespace tirnel::peers {

struct InsertedEvent {
  std::string token;  // the bearer token it came with
  nlohmann::json body;
};

class CalendarInsertService {
 public:
  explicit CalendarInsertService(CloudService& service);

  // From now on, "google" or "microsoft" answers every insert with `status` and keeps nothing.
  void refuse(const std::string& provider, unsigned status);

  std::vector<InsertedEvent> inserted(const std::string& provider) const;

 private:
  ServiceAnswer insert(const std::string& provider, const CloudRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, unsigned> refusals_;
  std::map<std::string, std::vector<InsertedEvent>> inserted_;
};

}  // namespace tirnel::peers

#include "peers/workspace_service.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace tirnel::peers {
namespace {

constexpr std::size_t page_size = 50;

ServiceAnswer refusal(unsigned status, const std::string& sentence) {
  return json_answer({{"error", sentence}}, status);
}
ServiceAnswer not_allowed() { return refusal(403, "Your role in this workspace doesn't allow that."); }
ServiceAnswer not_found() { return refusal(404, "That isn't in this workspace."); }

std::string percent_decoded(std::string_view text) {
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    unsigned value = 0;
    if (text[at] == '%' && at + 2 < text.size() &&
        std::from_chars(text.data() + at + 1, text.data() + at + 3, value, 16).ptr == text.data() + at + 3) {
      plain.push_back(static_cast<char>(value));
      at += 2;
    } else {
      plain.push_back(text[at]);
    }
  }
  return plain;
}

std::vector<std::string> split(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t from = 0;
  for (std::size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, from)) {
    pieces.emplace_back(text.substr(from, at - from));
    from = at + 1;
  }
  pieces.emplace_back(text.substr(from));
  return pieces;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::uint64_t number_of(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return static_cast<std::uint64_t>(std::max<std::int64_t>(0, value.get<std::int64_t>()));
  if (value.is_string()) {
    std::uint64_t parsed = 0;
    const std::string& text = value.get_ref<const std::string&>();
    std::from_chars(text.data(), text.data() + text.size(), parsed);
    return parsed;
  }
  return 0;
}

std::string text_of(const nlohmann::json& body, const char* name) {
  const auto found = body.find(name);
  return found != body.end() && found->is_string() ? found->get<std::string>() : std::string();
}

std::vector<std::uint64_t> ids_of(const nlohmann::json& body, const char* name) {
  std::vector<std::uint64_t> ids;
  const auto found = body.find(name);
  if (found != body.end() && found->is_array()) {
    for (const auto& id : *found) ids.push_back(number_of(id));
  }
  return ids;
}

nlohmann::json note_json(const WorkspaceService::SharedNote& note) {
  return {{"id", note.id},           {"title", note.title},       {"body", note.body},
          {"transcript", note.transcript}, {"links", note.links}, {"author_id", note.author_id},
          {"audience", note.audience}, {"readers", note.readers}, {"version", note.version}};
}

}  // namespace

WorkspaceService::WorkspaceService(CloudService& cloud, std::uint64_t id, std::string name,
                                   std::vector<Member> members, std::uint64_t user)
    : cloud_(cloud), id_(id), name_(std::move(name)), user_(user), members_(std::move(members)) {
  cloud_.route("/workspaces", [this](const CloudRequest& request) { return serve(request); });
}

WorkspaceService::~WorkspaceService() {
  cloud_.route("/workspaces", [](const CloudRequest&) { return not_found(); });
}

void WorkspaceService::add_note(SharedNote note) {
  std::lock_guard lock(mutex_);
  notes_.push_back(std::move(note));
}

void WorkspaceService::add_resource(Resource resource) {
  std::lock_guard lock(mutex_);
  resources_.push_back(std::move(resource));
}

std::vector<WorkspaceService::SharedNote> WorkspaceService::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

std::vector<WorkspaceService::Member> WorkspaceService::members() const {
  std::lock_guard lock(mutex_);
  return members_;
}

std::vector<WorkspaceService::Resource> WorkspaceService::resources() const {
  std::lock_guard lock(mutex_);
  return resources_;
}

const WorkspaceService::Member* WorkspaceService::member(std::uint64_t id) const {
  const auto found = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == id; });
  return found == members_.end() ? nullptr : &*found;
}

bool WorkspaceService::manages() const {
  const Member* self = member(user_);
  return self != nullptr && (self->role == "owner" || self->role == "admin");
}

nlohmann::json WorkspaceService::state_json() const {
  nlohmann::json members = nlohmann::json::array();
  for (const Member& m : members_) members.push_back({{"id", m.id}, {"email", m.email}, {"role", m.role}});
  nlohmann::json invites = nlohmann::json::array();
  for (const std::string& email : invites_) invites.push_back({{"email", email}});
  nlohmann::json resources = nlohmann::json::array();
  for (const Resource& r : resources_) {
    resources.push_back({{"id", r.id}, {"kind", r.kind}, {"name", r.name}, {"detail", r.detail}, {"version", r.version},
                         {"account_id", r.account_id ? nlohmann::json(*r.account_id) : nlohmann::json(nullptr)}});
  }
  return {{"workspace", {{"name", name_}, {"role", member(user_)->role}}},
          {"userId", user_},
          {"members", members},
          {"invites", invites},
          {"resources", resources}};
}

ServiceAnswer WorkspaceService::serve(const CloudRequest& request) {
  const std::string target = request.target;
  const std::size_t mark = target.find('?');
  std::map<std::string, std::string> query;
  if (mark != std::string::npos) {
    for (const std::string& pair : split(target.substr(mark + 1), '&')) {
      const std::size_t equals = pair.find('=');
      if (equals != std::string::npos) query[pair.substr(0, equals)] = percent_decoded(pair.substr(equals + 1));
    }
  }
  // Each segment decoded on its own, after the split: an encoded "/" stays inside its segment.
  std::vector<std::string> path;
  for (const std::string& piece : split(request.path().substr(std::string("/workspaces").size()), '/')) {
    if (!piece.empty()) path.push_back(percent_decoded(piece));
  }
  const nlohmann::json body = request.body.empty() ? nlohmann::json::object()
                                                   : nlohmann::json::parse(request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return refusal(400, "That request wasn't understood.");

  std::lock_guard lock(mutex_);
  const bool in = member(user_) != nullptr;
  if (path.empty() && request.method == "GET") {
    nlohmann::json list = nlohmann::json::array();
    if (in) list.push_back({{"id", id_}, {"name", name_}});
    return json_answer({{"workspaces", list}});
  }
  if (path.empty() || path[0] == "accept") return refusal(409, "This peer serves one workspace only.");
  if (path[0] != std::to_string(id_) || !in) return not_found();
  return serve_workspace(request.method, {path.begin() + 1, path.end()}, query, body);
}

ServiceAnswer WorkspaceService::serve_workspace(const std::string& method, const std::vector<std::string>& path,
                                                const std::map<std::string, std::string>& query,
                                                const nlohmann::json& body) {
  const std::string what = path.empty() ? std::string() : path[0];
  if (method == "GET" && what == "state" && path.size() == 1) return json_answer(state_json());

  if (what == "notes") {
    if (method == "GET" && path.size() == 1) {
      const std::string q = lower(query.count("q") ? query.at("q") : "");
      std::size_t offset = 0;
      if (query.count("offset")) std::from_chars(query.at("offset").data(), query.at("offset").data() + query.at("offset").size(), offset);
      nlohmann::json page = nlohmann::json::array();
      std::size_t matched = 0;
      for (const SharedNote& note : notes_) {
        if (!q.empty() && lower(note.title + "\n" + note.body).find(q) == std::string::npos) continue;
        if (matched++ < offset || page.size() == page_size) continue;
        page.push_back({{"id", note.id}, {"title", note.title}, {"author", member(note.author_id) ? member(note.author_id)->email : ""},
                        {"created_at", note.created_at}});
      }
      return json_answer({{"notes", page}});
    }
    if (method == "POST" && path.size() == 1) {
      const std::string id = text_of(body, "id");
      if (id.empty()) return refusal(400, "A shared note needs an id.");
      auto found = std::find_if(notes_.begin(), notes_.end(), [&](const SharedNote& n) { return n.id == id; });
      if (found != notes_.end() && found->author_id != user_) return not_allowed();
      if (found != notes_.end() && (!body.contains("version") || number_of(body["version"]) != found->version)) {
        return refusal(409, "Someone changed this note meanwhile. Open it again.");
      }
      SharedNote note{.id = id, .title = text_of(body, "title"), .body = text_of(body, "body"),
                      .transcript = text_of(body, "transcript"), .author_id = user_,
                      .audience = text_of(body, "audience"), .readers = ids_of(body, "readers"),
                      .links = ids_of(body, "links")};
      if (found != notes_.end()) {
        note.version = found->version + 1;
        *found = std::move(note);
      } else {
        notes_.push_back(std::move(note));
      }
      return json_answer({{"id", id}});
    }
    if (path.size() == 2) {
      auto found = std::find_if(notes_.begin(), notes_.end(), [&](const SharedNote& n) { return n.id == path[1]; });
      if (found == notes_.end()) return not_found();
      if (method == "GET") return json_answer(note_json(*found));
      if (method == "DELETE") {
        if (found->author_id != user_) return not_allowed();
        notes_.erase(found);
        return json_answer(nlohmann::json::object());
      }
    }
  }

  if (what == "resources") {
    if (method == "POST" && path.size() == 1) {
      const std::string kind = text_of(body, "kind");
      const bool shared_by_all = kind == "account" || kind == "contact";
      const bool editing = body.contains("id") && !body["id"].is_null();
      // Everyone may add a company or contact; changing entries and the words and templates
      // are for owners and admins.
      if (!manages() && (editing || !shared_by_all)) return not_allowed();
      if (kind != "account" && kind != "contact" && kind != "word" && kind != "template") {
        return refusal(400, "That kind of entry isn't known.");
      }
      Resource entry{.kind = kind, .name = text_of(body, "name"), .detail = text_of(body, "detail")};
      if (kind == "contact" && !text_of(body, "accountId").empty()) entry.account_id = number_of(body["accountId"]);
      if (editing) {
        auto found = std::find_if(resources_.begin(), resources_.end(),
                                  [&](const Resource& r) { return r.id == number_of(body["id"]); });
        if (found == resources_.end()) return not_found();
        entry.id = found->id;
        entry.version = found->version + 1;
        *found = entry;
      } else {
        entry.id = next_resource_++;
        resources_.push_back(entry);
      }
      return json_answer({{"id", entry.id}});
    }
    if (method == "DELETE" && path.size() == 2) {
      if (!manages()) return not_allowed();
      std::uint64_t id = 0;
      std::from_chars(path[1].data(), path[1].data() + path[1].size(), id);
      const auto removed = std::erase_if(resources_, [&](const Resource& r) { return r.id == id; });
      return removed ? json_answer(nlohmann::json::object()) : not_found();
    }
  }

  if (method == "POST" && path.size() == 1 && (what == "invites" || what == "revoke-invite")) {
    if (!manages()) return not_allowed();
    const std::string email = text_of(body, "email");
    if (what == "revoke-invite") {
      std::erase(invites_, email);
      return json_answer(nlohmann::json::object());
    }
    if (email.find('@') == std::string::npos) return refusal(400, "Enter the email address they sign in with.");
    invites_.push_back(email);
    return json_answer({{"url", "https://tirnel.app/join#invite=" + std::to_string(invites_.size())}});
  }

  if (method == "POST" && what == "members" && path.size() == 1) {
    const std::string action = text_of(body, "action");
    const std::uint64_t target_id = number_of(body.value("userId", nlohmann::json()));
    auto target = std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == target_id; });
    if (target == members_.end()) return not_found();
    const std::string& mine = member(user_)->role;
    if (action == "role" || action == "transfer") {
      if (mine != "owner" || target->id == user_) return not_allowed();
      if (action == "transfer") {
        std::find_if(members_.begin(), members_.end(), [&](const Member& m) { return m.id == user_; })->role = "admin";
        target->role = "owner";
      } else {
        const std::string role = text_of(body, "role");
        if (role != "admin" && role != "member") return refusal(400, "That role isn't known.");
        target->role = role;
      }
      return json_answer(nlohmann::json::object());
    }
    if (action == "remove") {
      const bool own = target->id == user_;
      const bool allowed = target->role != "owner" &&
                           (own || mine == "owner" || (mine == "admin" && target->role == "member"));
      if (!allowed) return not_allowed();
      members_.erase(target);
      return json_answer(nlohmann::json::object());
    }
  }
  return not_found();
}

}  // namespace tirnel::peers

#include "calendar/dav_xml.h"

#include <algorithm>
#include <deque>
#include <unordered_map>

#include <fmt/format.h>

#include "text/characters.h"

namespace tirnel::calendar {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The character a reference's body ("#65", "#x41") names; none when it names no number.
// A number that is no character XML allows reads as U+FFFD, so the text around it stays.
std::optional<char32_t> referenced_character(std::string_view body) {
  if (body.size() < 2 || body[0] != '#') return std::nullopt;
  const bool hex = body[1] == 'x';
  const std::string_view digits = body.substr(hex ? 2 : 1);
  if (digits.empty()) return std::nullopt;
  std::uint32_t code = 0;
  for (char c : digits) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    code = std::min<std::uint32_t>(code * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit), 0x110000);
  }
  const bool allowed = code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF) ||
                       (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF);
  return allowed ? code : 0xFFFD;
}

// `raw` with XML's five entities and its character references decoded once; anything else
// after an ampersand (a document type's own entity) stays as written.
std::string decode_references(std::string_view raw) {
  static const std::pair<std::string_view, char> kEntities[] = {
      {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
  std::string decoded;
  decoded.reserve(raw.size());
  std::size_t at = 0;
  for (std::size_t amp = raw.find('&'); amp != std::string_view::npos; amp = raw.find('&', at)) {
    decoded.append(raw, at, amp - at);
    at = amp + 1;
    // The longest reference XML can hold: "#x10FFFF" and its digits, with some zeros in front.
    const std::size_t semicolon = raw.substr(amp + 1, 32).find(';');
    if (semicolon == std::string_view::npos) {
      decoded += '&';
      continue;
    }
    const std::string_view body = raw.substr(amp + 1, semicolon);
    const auto entity = std::find_if(std::begin(kEntities), std::end(kEntities),
                                     [&](const auto& known) { return known.first == body; });
    if (entity != std::end(kEntities)) {
      decoded += entity->second;
    } else if (const std::optional<char32_t> character = referenced_character(body)) {
      text::append_character(decoded, *character);
    } else {
      decoded += '&';
      continue;
    }
    at = amp + 1 + semicolon + 1;
  }
  decoded.append(raw, at);
  return decoded;
}

// The namespaces declared on the elements open at a point of the walk: the innermost
// declaration of each prefix ("" for the default namespace) is the last of its list. A URI
// written with references is decoded into `decoded`, which outlives the walk.
class Scopes {
 public:
  explicit Scopes(std::deque<std::string>& decoded) : decoded_(decoded) { bound_["xml"].push_back(kXmlNamespace); }

  // Declares what `element`'s xmlns attributes say; gives how many declarations it made.
  std::size_t enter(pugi::xml_node element) {
    std::size_t made = 0;
    for (pugi::xml_attribute attribute : element.attributes()) {
      const std::string_view name = attribute.name();
      std::string_view prefix;
      if (name == "xmlns") {
        prefix = "";
      } else if (name.starts_with("xmlns:")) {
        prefix = name.substr(6);
      } else {
        continue;
      }
      std::string_view uri = attribute.value();
      if (uri.find('&') != std::string_view::npos) uri = decoded_.emplace_back(decode_references(uri));
      bound_[prefix].push_back(uri);
      declared_.push_back(prefix);
      ++made;
    }
    return made;
  }
  // Undoes the last `count` declarations.
  void leave(std::size_t count) {
    for (; count > 0; --count) {
      bound_[declared_.back()].pop_back();
      declared_.pop_back();
    }
  }
  // The URI of `prefix`; empty when it is bound to none (the XML of a careless server).
  std::string_view uri(std::string_view prefix) const {
    const auto found = bound_.find(prefix);
    return found == bound_.end() || found->second.empty() ? std::string_view() : found->second.back();
  }

 private:
  std::unordered_map<std::string_view, std::vector<std::string_view>> bound_;
  std::vector<std::string_view> declared_;
  std::deque<std::string>& decoded_;
};

}  // namespace

runtime::Result<DavXml> DavXml::read(std::string_view text) {
  DavXml answer;
  answer.document_ = std::make_unique<pugi::xml_document>();
  answer.decoded_spaces_ = std::make_unique<std::deque<std::string>>();
  // Line ends as XML reads them and a document type passed over; references are decoded here
  // when a text is taken, since the parser's own decoding ends a text at a reference to NUL.
  const pugi::xml_parse_result parsed = answer.document_->load_buffer(
      text.data(), text.size(), pugi::parse_default & ~pugi::parse_escapes, pugi::encoding_utf8);
  if (!parsed) return runtime::fail(fmt::format("{} at byte {}", parsed.description(), parsed.offset));

  // One walk in document order, without recursion (an answer may nest hundreds of thousands
  // deep): each element's names are resolved with the declarations in scope there, and its
  // descendants are the entries up to its `end`.
  struct Open {
    Element entry;
    std::size_t declarations;
  };
  std::vector<Open> open;
  Scopes scopes(*answer.decoded_spaces_);
  auto enter = [&](pugi::xml_node element) {
    const std::string_view name = element.name();
    const std::size_t colon = name.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
    const std::size_t declarations = scopes.enter(element);
    const std::string_view local = colon == std::string_view::npos ? name : name.substr(colon + 1);
    open.push_back({answer.entries_.size(), declarations});
    answer.entries_.push_back({element, scopes.uri(prefix), local, 0});
  };
  auto leave = [&] {
    answer.entries_[open.back().entry].end = answer.entries_.size();
    scopes.leave(open.back().declarations);
    open.pop_back();
  };
  pugi::xml_node node = answer.document_->first_child();
  while (node) {
    if (node.type() == pugi::node_element) {
      enter(node);
      if (pugi::xml_node child = node.first_child()) {
        node = child;
        continue;
      }
      leave();
    }
    // On to the next sibling, closing each element whose children are all done.
    while (!node.next_sibling() && node.parent() && node.parent().type() == pugi::node_element) {
      node = node.parent();
      leave();
    }
    node = node.next_sibling();
  }
  return answer;
}

bool DavXml::named(Element at, XmlName name) const {
  return entries_[at].local == name.local && entries_[at].space == name.space;
}

std::vector<DavXml::Element> DavXml::elements_between(XmlName name, Element from, Element end) const {
  std::vector<Element> found;
  for (Element at = from; at < end;) {
    if (named(at, name)) {
      found.push_back(at);
      at = entries_[at].end;  // its own descendants of the name are its content, not more of them
    } else {
      ++at;
    }
  }
  return found;
}

std::optional<DavXml::Element> DavXml::first_between(XmlName name, Element from, Element end) const {
  for (Element at = from; at < end; ++at) {
    if (named(at, name)) return at;
  }
  return std::nullopt;
}

std::vector<DavXml::Element> DavXml::elements(XmlName name) const { return elements_between(name, 0, entries_.size()); }

std::vector<DavXml::Element> DavXml::elements(XmlName name, Element within) const {
  return elements_between(name, within + 1, entries_[within].end);
}

std::optional<DavXml::Element> DavXml::first(XmlName name) const { return first_between(name, 0, entries_.size()); }

std::optional<DavXml::Element> DavXml::first(XmlName name, Element within) const {
  return first_between(name, within + 1, entries_[within].end);
}

std::optional<std::string_view> DavXml::other_space(XmlName name) const {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& entry) {
    return entry.local == name.local && entry.space != name.space;
  });
  return found == entries_.end() ? std::nullopt : std::optional<std::string_view>(found->space);
}

std::string DavXml::text(Element element) const {
  std::string gathered;
  for (pugi::xml_node child : entries_[element].node.children()) {
    if (child.type() == pugi::node_pcdata) gathered += decode_references(child.value());
    if (child.type() == pugi::node_cdata) gathered += child.value();
  }
  return gathered;
}

std::optional<std::string> DavXml::attribute(Element element, std::string_view name) const {
  for (pugi::xml_attribute attribute : entries_[element].node.attributes()) {
    if (attribute.name() == name) return decode_references(attribute.value());
  }
  return std::nullopt;
}

}  // namespace tirnel::calendar

#include "calendar/dav_xml.h"

#include <unordered_map>

#include <fmt/format.h>

namespace tirnel::calendar {
namespace {

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// The namespaces declared on the elements open at a point of the walk: the innermost
// declaration of each prefix ("" for the default namespace) is the last of its list.
class Scopes {
 public:
  Scopes() { bound_["xml"].push_back(kXmlNamespace); }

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
      bound_[prefix].push_back(attribute.value());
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
};

}  // namespace

runtime::Result<DavXml> DavXml::read(std::string_view text) {
  DavXml answer;
  answer.document_ = std::make_unique<pugi::xml_document>();
  // The default reading: entities and CDATA decoded, line ends as XML reads them, a document
  // type passed over.
  const pugi::xml_parse_result parsed =
      answer.document_->load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) return runtime::fail(fmt::format("{} at byte {}", parsed.description(), parsed.offset));

  // One walk in document order, without recursion (an answer may nest hundreds of thousands
  // deep): each element's names are resolved with the declarations in scope there, and its
  // descendants are the entries up to its `end`.
  struct Open {
    Element entry;
    std::size_t declarations;
  };
  std::vector<Open> open;
  Scopes scopes;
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
  for (Element at = from; at < end; ++at) {
    if (named(at, name)) found.push_back(at);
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

std::string DavXml::text(Element element) const {
  std::string gathered;
  const pugi::xml_node top = entries_[element].node;
  pugi::xml_node node = top.first_child();
  while (node) {
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) gathered += node.value();
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      continue;
    }
    while (!node.next_sibling() && node.parent() != top) node = node.parent();
    node = node.next_sibling();
  }
  return gathered;
}

std::optional<std::string> DavXml::attribute(Element element, std::string_view name) const {
  for (pugi::xml_attribute attribute : entries_[element].node.attributes()) {
    if (attribute.name() == name) return std::string(attribute.value());
  }
  return std::nullopt;
}

}  // namespace tirnel::calendar

#pragma once
// A CalDAV answer read as XML, its elements named by namespace and local name: servers pick
// their own prefixes, or none with a default namespace, so a prefix as written means nothing.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "runtime/error.h"

namespace tirnel::calendar {

inline constexpr std::string_view kDavNamespace = "DAV:";
inline constexpr std::string_view kCalDavNamespace = "urn:ietf:params:xml:ns:caldav";

struct XmlName {
  std::string_view space;  // the namespace's URI
  std::string_view local;
};

// The element every answer to PROPFIND and REPORT is.
inline constexpr XmlName kMultistatus{kDavNamespace, "multistatus"};

class DavXml {
 public:
  // An element of the answer: its place in document order.
  using Element = std::size_t;

  // `text` read whole, or why it is no XML. A document type is passed over, so no entity of
  // its own is ever expanded or fetched.
  static runtime::Result<DavXml> read(std::string_view text);

  // Whether the answer's outermost element is named `name`.
  bool root_is(XmlName name) const { return !entries_.empty() && named(0, name); }

  // The outermost elements named `name` in document order, of the whole answer or inside
  // `within`: one of the name inside another is part of that one's content.
  std::vector<Element> elements(XmlName name) const;
  std::vector<Element> elements(XmlName name, Element within) const;
  std::optional<Element> first(XmlName name) const;
  std::optional<Element> first(XmlName name, Element within) const;

  // The namespace of the first element that has `name`'s local name in another namespace (empty
  // for none bound); none when there is no such element.
  std::optional<std::string_view> other_space(XmlName name) const;

  // The character data of `element` itself (not of its child elements), in document order,
  // with references decoded.
  std::string text(Element element) const;
  // The value of the attribute written `name` (without prefix) on `element`.
  std::optional<std::string> attribute(Element element, std::string_view name) const;

 private:
  struct Entry {
    pugi::xml_node node;
    std::string_view space;
    std::string_view local;
    Element end;  // the first element after this one's descendants
  };
  bool named(Element at, XmlName name) const;
  std::vector<Element> elements_between(XmlName name, Element from, Element end) const;
  std::optional<Element> first_between(XmlName name, Element from, Element end) const;

  // Held apart so that the entries' nodes and namespaces stay where they are when the answer
  // moves; the namespaces declared with references are decoded into `decoded_spaces_`.
  std::unique_ptr<pugi::xml_document> document_;
  std::unique_ptr<std::deque<std::string>> decoded_spaces_;
  std::vector<Entry> entries_;
};

}  // namespace tirnel::calendar

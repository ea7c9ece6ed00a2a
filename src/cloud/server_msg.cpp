#include "cloud/server_msg.h"

#include "json/reader.h"

namespace tirnel::cloud {
namespace {

template <class Variant>
runtime::Result<ServerMsg> read_variant(const json::Node& object) {
  auto read = json::catch_read_failure([&] { return json::Codec<Variant>::read(object); });
  if (!read) return runtime::fail(read.take_error());
  return ServerMsg{std::move(*read)};
}

}  // namespace

const json::Record<ServerMsg::Transcript>& json_record(const ServerMsg::Transcript*) {
  using T = ServerMsg::Transcript;
  static const json::Record<T> record{"Transcript",
                                      {
                                          json::required("text", &T::text),
                                          json::required("final", &T::final),
                                          json::required("flushed", &T::flushed),
                                      }};
  return record;
}

const json::Record<ServerMsg::Summary>& json_record(const ServerMsg::Summary*) {
  using S = ServerMsg::Summary;
  static const json::Record<S> record{"Summary",
                                      {
                                          json::required("cost", &S::cost),
                                          json::required("turn", &S::turn),
                                          json::optional_field("text", &S::text),
                                          json::optional_field("formatted", &S::formatted),
                                          json::optional_field("instruction", &S::instruction),
                                          json::optional_field("action", &S::action),
                                      }};
  return record;
}

const json::Record<ServerMsg::Error>& json_record(const ServerMsg::Error*) {
  using E = ServerMsg::Error;
  static const json::Record<E> record{"Error", {json::required("message", &E::message)}};
  return record;
}

runtime::Result<ServerMsg> deserialize_server_msg(std::string_view text) {
  auto doc = json::parse_located(text);
  if (!doc) return runtime::fail(doc.take_error());
  const json::Node root(doc->root, *doc);
  if (root.kind() != json::Kind::Object) return runtime::fail("a server message is a JSON object");

  // The variant's record ignores keys it does not list, so "type" is counted here.
  std::size_t types = 0;
  std::string_view type;
  root.for_each_member([&](const json::Member& member) {
    if (member.key != "type") return;
    ++types;
    if (member.value.kind() == json::Kind::String) type = member.value.as_string();
  });
  if (types == 0) return runtime::fail("missing field `type`");
  if (types > 1) return runtime::fail("duplicate field `type`");
  if (type == "transcript") return read_variant<ServerMsg::Transcript>(root);
  if (type == "summary") return read_variant<ServerMsg::Summary>(root);
  if (type == "error") return read_variant<ServerMsg::Error>(root);
  return runtime::fail("unknown message type");
}

}  // namespace tirnel::cloud

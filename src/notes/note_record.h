#pragma once
// The JSON form of a note, a transcript line and a question, declared once: the same
// declaration reads a note (from a meeting file or from the cloud's value) and writes it
// (json::to_text, json::to_value) with every key in declared order.

#include <string_view>

#include "json/record.h"
#include "notes/note.h"
#include "runtime/error.h"

namespace tirnel::notes {

// The fields of a transcript line and of a note, for any struct with members of these
// names: the records that own their texts and the views of note_view.h, which must take
// exactly the same files.
template <class L>
json::Record<L> line_fields() {
  return {"Line",
          {
              json::required("who", &L::who),
              json::required("text", &L::text),
              json::required("at", &L::at),
              json::optional_field("speaker", &L::speaker),
          }};
}

template <class N>
json::Record<N> note_fields() {
  return {"Note",
          {
              json::field("id", &N::id),
              json::field("kind", &N::kind),
              json::field("title", &N::title),
              json::field("template", &N::template_),
              json::field("seconds", &N::seconds),
              json::field("lines", &N::lines),
              json::field("notes", &N::notes),
              json::field("permit", &N::permit),
              json::field("cost", &N::cost),
              json::field("context", &N::context),
              json::field("keep", &N::keep),
              json::field("asks", &N::asks),
              json::field("updated", &N::updated),
              json::field("share", &N::share),
              json::field("followups", &N::followups),
              json::optional_field("untranscribed", &N::untranscribed),
              json::optional_field("untranscribed_me", &N::untranscribed_me),
              json::optional_field("untranscribed_them", &N::untranscribed_them),
              json::optional_field("untranscribed_why", &N::untranscribed_why),
          }};
}

const json::Record<Line>& json_record(const Line*);
const json::Record<Ask>& json_record(const Ask*);
const json::Record<Note>& json_record(const Note*);

// The bytes of one meeting file: exactly one JSON value with only blanks around it.
// Failures name where reading stopped.
runtime::Result<Note> deserialize_note(std::string_view bytes);

// A note that is already parsed (the meeting record the cloud returns).
runtime::Result<Note> note_from_value(const json::Value& value);

}  // namespace tirnel::notes

#include "task/form_thread.h"

#include <chrono>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "platform/accessibility.h"
#include "runtime/thread.h"
#include "task/form_fields.h"

namespace tirnel::task {
namespace {

using namespace std::chrono_literals;

constexpr auto kFieldsPatience = 10s;
constexpr auto kValuesPatience = 60s;
constexpr auto kResultPatience = 30s;

}  // namespace

void form_thread(runtime::Sender<FieldsMessage> fields, runtime::Receiver<FormValues> values,
                 runtime::Sender<FillResult> result) {
  platform::Accessibility& accessibility = platform::accessibility();
  if (!accessibility.available()) {
    fields.send(runtime::fail("The accessibility service can't be reached."));
    return;
  }
  auto found = read_form_fields(accessibility);
  if (!found) {
    fields.send(runtime::fail(found.take_error()));
    return;
  }
  // Sent even when the turn has given up: the wait for the values then ends at once.
  fields.send(form_field_list(*found));
  std::optional<FormValues> map = values.recv_for(kValuesPatience);
  if (!map) return;
  result.send(fill_form_fields(accessibility, *found, *map));
}

runtime::Result<FormSession> spawn_form_thread() {
  auto [fields_sender, fields] = runtime::unbounded<FieldsMessage>();
  auto [values, values_receiver] = runtime::unbounded<FormValues>();
  auto [result_sender, result] = runtime::unbounded<FillResult>();
  // Moved into the thread through shared slots: the thread's function must be copyable.
  auto ends = std::make_shared<std::tuple<runtime::Sender<FieldsMessage>, runtime::Receiver<FormValues>,
                                          runtime::Sender<FillResult>>>(
      std::move(fields_sender), std::move(values_receiver), std::move(result_sender));
  auto thread = runtime::spawn_thread({.name = "tirnel-form"}, [ends] {
    auto& [to_turn, from_turn, result_to_turn] = *ends;
    form_thread(std::move(to_turn), std::move(from_turn), std::move(result_to_turn));
  });
  if (!thread) return runtime::fail(thread.error().message());
  thread->detach();

  std::optional<FieldsMessage> message = fields.recv_for(kFieldsPatience);
  if (!message) {
    if (fields.ended()) return runtime::fail("The form reader stopped without an answer.");
    return runtime::fail("Reading the form took too long.");
  }
  if (!*message) return runtime::fail(message->take_error());
  return FormSession{std::move(message->value()), std::move(values), std::move(result)};
}

FillResult send_form_values(FormSession session, FormValues values) {
  if (!session.values.send(std::move(values))) return runtime::fail("The form filler has stopped.");
  std::optional<FillResult> filled = session.result.recv_for(kResultPatience);
  if (filled) return std::move(*filled);
  if (session.result.ended()) return runtime::fail("The form filler stopped without an answer.");
  return runtime::fail("Filling the form took too long.");
}

}  // namespace tirnel::task

#pragma once
// One form fill on a thread of its own, "tirnel-form", which alone touches the form's
// accessibility elements: it reads the fields, waits for their values and fills them. The
// dictation turn talks to it over three channels of one message each; dropping the session
// ends the thread.

#include <cstddef>
#include <vector>

#include "runtime/channel.h"
#include "runtime/error.h"
#include "task/form_field.h"
#include "task/form_fill.h"

namespace tirnel::task {

using FieldsMessage = runtime::Result<std::vector<FormField>>;
using FillResult = runtime::Result<std::size_t>;

struct FormSession {
  std::vector<FormField> fields;  // in reading order
  runtime::Sender<FormValues> values;
  runtime::Receiver<FillResult> result;
};

// Starts the thread and waits up to 10 s for the fields. Blocking.
runtime::Result<FormSession> spawn_form_thread();

// The thread's body: reads the fields, sends them, waits up to 60 s for the values, fills.
void form_thread(runtime::Sender<FieldsMessage> fields, runtime::Receiver<FormValues> values,
                 runtime::Sender<FillResult> result);

// Hands the values to the thread and waits up to 30 s for the number of fields filled; the
// session's ends are dropped afterwards. Blocking.
FillResult send_form_values(FormSession session, FormValues values);

}  // namespace tirnel::task

#pragma once
// The values the cloud service picked for the fields of a form.

#include "json/node.h"
#include "task/form_fill.h"

namespace tirnel::turn {

// The members of the answer's "values" object whose key is a field id in decimal (digits,
// optionally after "+", fitting 64 bits) and whose value is a string, in the order of their
// key texts, so that of "01" and "1" the later wins. Empty when "values" is not an object.
task::FormValues form_values(const json::Value& answer);

}  // namespace tirnel::turn

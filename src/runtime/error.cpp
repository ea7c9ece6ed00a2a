/*
 * Turns failures into text: an errno value becomes the standard library's generic message, and an
 * error's causes are joined in a loop.
 */
#include "runtime/error.h"

#include <system_error>

namespace tirnel::runtime {

Failure<std::string> system_failure(int error_number) {
  return fail(std::generic_category().message(error_number));
}

std::string Error::chain() const {
  std::string text = message_;
  for (const Error* cause = cause_.get(); cause != nullptr; cause = cause->cause()) {
    text += ": ";
    text += cause->message();
  }
  return text;
}

}  // namespace tirnel::runtime

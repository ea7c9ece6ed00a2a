/*
 * Lower-cases a text once and keeps two tables that lead from each lowered byte back to the text
 * as written. ICU reports the conversion as a series of spans, changed and unchanged, and the
 * constructor fills both tables from them. The cutting methods then only look up an offset and
 * return a view into the stored original, so a view must not outlive its object.
 */
#include "text/lower_cased.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/edits.h>

#include <cstdint>

namespace tirnel::text {

LowerCased::LowerCased(std::string_view original) : original_(original) {
  icu::Edits edits;
  UErrorCode status = U_ZERO_ERROR;
  icu::StringByteSink<std::string> sink(&lower_);
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(original_.data(), static_cast<std::int32_t>(original_.size())),
                            sink, &edits, status);
  // One entry more than there are lowered bytes, so that the position at the very end can be
  // looked up too.
  starts_.assign(lower_.size() + 1, original_.size());
  ends_.assign(lower_.size() + 1, original_.size());
  if (U_FAILURE(status)) {
    // Lowering cannot fail on a string; should it, the text stands as written.
    lower_ = original_;
    for (std::size_t at = 0; at <= lower_.size(); ++at) starts_[at] = ends_[at] = at;
    return;
  }
  icu::Edits::Iterator span = edits.getFineIterator();
  while (span.next(status)) {
    const auto source = static_cast<std::size_t>(span.sourceIndex());
    const auto destination = static_cast<std::size_t>(span.destinationIndex());
    const auto old_length = static_cast<std::size_t>(span.oldLength());
    const auto new_length = static_cast<std::size_t>(span.newLength());
    for (std::size_t k = 0; k < new_length; ++k) {
      if (span.hasChange()) {
        // Inside a changed character only its whole counts.
        starts_[destination + k] = source;
        // For U+0130 followed by "x", 2 + 1 bytes become 3 + 1: starts_ is 0, 0, 0, 2, 3 and ends_
        // is 0, 2, 2, 2, 3. A cut inside the changed character leaves all of it out on either
        // side.
        ends_[destination + k] = k == 0 ? source : source + old_length;
      } else {
        starts_[destination + k] = ends_[destination + k] = source + k;
      }
    }
  }
}

std::string_view LowerCased::before(std::size_t at) const {
  return std::string_view(original_).substr(0, original_start(at));
}

std::string_view LowerCased::after(std::size_t end) const {
  return std::string_view(original_).substr(original_end(end));
}

}  // namespace tirnel::text

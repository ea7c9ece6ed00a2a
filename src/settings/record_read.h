#pragma once
// What a start found in a record file of the data folder.

namespace tirnel::settings {

template <class T>
struct RecordRead {
  T record;
  // The file could not be read for the moment: `record` is the empty one standing in, and
  // the file is not written over until it reads again.
  bool unread = false;
};

}  // namespace tirnel::settings

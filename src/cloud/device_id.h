#pragma once
// The id that tells the cloud service which PC a request comes from, kept in the
// credential "device".

#include <string>

namespace tirnel::cloud {

// The stored id; on first use a new GUID ("8-4-4-4-12" upper-case hexadecimal digits),
// stored for the next call. Never fails: an id that cannot be stored is still returned.
std::string device_id();

}  // namespace tirnel::cloud

#pragma once
// application/x-www-form-urlencoded, as browsers write and read it: a blank is "+", every
// byte but ASCII letters, digits and "*-._" is percent-encoded.

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tirnel::calendar {

using FormFields = std::vector<std::pair<std::string, std::string>>;

std::string form_encode(const FormFields& fields);

// The pairs of a query; a name given twice keeps its last value, a "%" not followed by two
// hex digits stays as it is.
std::map<std::string, std::string> form_decode(std::string_view query);

}  // namespace tirnel::calendar

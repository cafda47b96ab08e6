#pragma once
// Form bodies and query strings as the service reads them: pairs split at "&" and the first "=",
// percent escapes undone to raw bytes ("+" is a space, as forms send it).

#include <string>

#include "tests/peers/service/testservice.h"

namespace testservice {

std::string PercentDecode(const std::string& text);
FormFields ParseForm(const std::string& body);
// The first value of a field, or nothing.
std::optional<std::string> FormValue(const FormFields& fields, const std::string& key);

}  // namespace testservice

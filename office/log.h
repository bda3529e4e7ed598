// The log callback of the legacy converters: one Chinese line per call; an empty function is silence.
#pragma once

#include <functional>
#include <string>

namespace office {

using LogCallback = std::function<void(const std::string&)>;

}  // namespace office

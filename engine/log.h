// The engine's log: one Chinese line per call; an empty function is silence.
#pragma once

#include <functional>
#include <string>

namespace engine {

using LogCallback = std::function<void(const std::string&)>;

}  // namespace engine

// The engine's failure: its message is Chinese and meant for the user.
#pragma once

#include <stdexcept>

namespace engine {

class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace engine

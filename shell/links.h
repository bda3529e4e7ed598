// Remote links file and update check, as the HTTP service answers them.
#pragma once

#include "text/json.h"

namespace shell {

// Body of GET /api/config.
text::Json api_config();
// Body of GET /api/update.
text::Json api_update();

}  // namespace shell

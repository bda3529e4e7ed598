// Saving and exporting results, as the HTTP service answers them.
#pragma once

#include "text/json.h"

namespace shell {

// Bodies of POST /api/save, /api/zip and /api/open-output, given the request's JSON body.
text::Json api_save(const text::Json& body);
text::Json api_zip(const text::Json& body);
text::Json api_open_output(const text::Json& body);

}  // namespace shell

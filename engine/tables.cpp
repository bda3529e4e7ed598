// Table formatting: not built yet; it leaves the document unchanged.
#include "engine/dravik_core.h"

namespace engine {

void WordProcessor::_format_tables(docx::Document&, bool) const {}

}  // namespace engine

// Punctuation normalisation: not built yet; it changes nothing.
#include "engine/dravik_core.h"

namespace engine {

int WordProcessor::_normalize_document_symbols(docx::Document&) const { return 0; }

}  // namespace engine

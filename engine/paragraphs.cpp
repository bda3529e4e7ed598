// The paragraph pass: not built yet; it leaves the document unchanged.
#include "engine/dravik_core.h"

namespace engine {

void WordProcessor::_format_paragraphs(PassState&) const {}

}  // namespace engine

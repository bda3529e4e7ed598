// The title finder: the title lines and the subtitle lines of a document, or of an attachment
// after its marker. The first title line is the first centred paragraph before any heading (for
// text input: the first non-blank line unless it is a heading); the lines after it that are
// centred in the same font follow it, and so do the subtitle lines, centred in another font after
// blank lines.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "docx/document.h"
#include "engine/format_context.h"
#include "engine/formatting.h"

namespace engine {

// Finds title and subtitle lines in a block list. Facts about each block (kind, centred, begins with
// a level-1/2 heading number) are read once and kept, and so are the links from a block to the next
// block that can decide the first title line. A scanner is therefore meant for one list whose blocks
// at and after each start index have not changed since the scanner first looked at them: true for a
// single call, and for the paragraph pass, which asks from ever later start indices and changes only
// blocks before them. This keeps the attachment title search linear however many markers there are.
class TitleScanner {
  public:
    TitleScanner(const FormatContext& ctx, const std::vector<docx::Block>& blocks);
    // The title lines and the subtitle lines found from `start_index`, with the finder's log lines.
    std::pair<std::vector<size_t>, std::vector<size_t>> find(bool from_text, size_t start_index);

  private:
    enum Kind : uint8_t { Unknown, IsTable, IsBlank, IsText };
    struct Info {
        Kind kind = Unknown;
        bool centred = false;
        bool heading = false;
    };
    const Info& info(size_t k);
    // The first index >= k whose block decides the first title line, or the number of blocks.
    size_t first_stop(size_t k, bool from_text);
    // Further lines from block k on in the font of the first line, appended to `lines`; gives the
    // index at which they ended.
    size_t extend(std::vector<size_t>& lines, size_t k, const FontInfo& font, const char* blank_line,
                  const char* also_line);
    docx::Paragraph paragraph(size_t k) const { return std::get<docx::Paragraph>(blocks_[k]); }

    const FormatContext& ctx_;
    const std::vector<docx::Block>& blocks_;
    std::vector<Info> info_;
    std::vector<size_t> stop_[2];  // memo of first_stop, per mode; kUnknown when not yet known
};

// The title lines and the subtitle lines found in `blocks` from `start_index`, with the finder's log
// lines.
std::pair<std::vector<size_t>, std::vector<size_t>> find_titles(const FormatContext& ctx,
                                                                const std::vector<docx::Block>& blocks,
                                                                bool from_text, size_t start_index = 0);

}  // namespace engine

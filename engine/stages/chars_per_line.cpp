// The chars-per-line stage: full lines of the main text hold the profile's `chars_per_line`
// characters. Every run of a main-text role gets the character spacing that makes its characters one
// pitch of its section's text width; runs after the page setup, whose margins it follows.
#include "engine/stages/chars_per_line.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/formatting.h"

namespace engine::chars_per_line {

namespace {

// Two points at the end of every full line.
constexpr double kLineEndRoomTwips = 40;

}  // namespace

using docx::Paragraph;

void run(FormatContext& ctx) {
    const double per_line = read_float(ctx.profile, "chars_per_line", 28);
    if (per_line <= 0) return;
    std::vector<docx::Section> sections = ctx.doc.sections();
    std::vector<std::optional<long>> widths;
    for (const docx::Section& s : sections) widths.push_back(s.text_width());
    // Each block's section: a paragraph that carries section properties ends its section.
    size_t section = 0;
    for (size_t i = 0; i < ctx.blocks.size() && i < ctx.roles.size(); ++i) {
        const auto* p = std::get_if<Paragraph>(&ctx.blocks[i]);
        if (!p) continue;
        const size_t here = std::min(section, sections.empty() ? 0 : sections.size() - 1);
        if (p->ends_section()) ++section;
        switch (ctx.roles[i]) {
            case Role::Body: case Role::H1: case Role::H2: case Role::H3: case Role::H4: case Role::Addressee:
            case Role::AttachmentNote: case Role::Signature: case Role::Date: case Role::Note: break;
            default: continue;
        }
        if (sections.empty()) continue;
        const auto& width = widths[here];
        if (!width || *width <= 0) continue;
        // Each character takes one pitch of the line: its own size plus the spacing. The pitch
        // leaves the line's end a little room: a closing mark that cannot begin the next line
        // hangs past a full line, and LibreOffice drops it from the print when the line was
        // filled to within about a twip a character.
        p->set_character_pitch_twips((*width - kLineEndRoomTwips) / per_line);
    }
}

}  // namespace engine::chars_per_line

// The page-setup stage: margins and footer distance of every section, A4 paper for text input or
// when the profile asks for it, and the page numbers in the footers.
#pragma once

#include <string>

#include "docx/document.h"
#include "engine/format_context.h"

namespace engine::page_setup {

void run(FormatContext& ctx);

// Appends "— N —" to the paragraph, N the page number's field, in the page-number font.
void create_page_number(const Profile& profile, const docx::Paragraph& paragraph);
// Writes the page number into the footer's page-number paragraph, aligned to `side` (left, right or
// centred) and inset from a left or right edge by `page_number_inset_chars`.
void place_page_number(const Profile& profile, const docx::Footer& footer, docx::Align side);

}  // namespace engine::page_setup

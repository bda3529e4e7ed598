// The punctuation stage (when the profile switches it on): in paragraphs and table cells that
// hold Chinese, half-width and look-alike punctuation becomes the forms of Chinese typography.
#pragma once

#include <string>
#include <string_view>

#include "docx/document.h"
#include "engine/format_context.h"

namespace engine::punctuation {

void run(FormatContext& ctx);

// Normalises every paragraph of the body and of its tables; gives how many changed.
int normalize_document(docx::Document& doc);
// Normalises one paragraph in its runs (a paragraph with fields stays); whether it changed.
bool normalize_paragraph(const docx::Paragraph& para);

// The passes on a text: all of them, and each on its own.
std::string normalize_symbols_in_text(const std::string& text);
std::string normalize_bracket_pairs(const std::string& text);
std::string normalize_ellipsis(const std::string& text);
std::string normalize_quote_pairs(const std::string& text, std::u32string_view quote_chars,
                                  char32_t left_quote, char32_t right_quote, bool skip_inner_latin = false);
std::string normalize_simple_punctuation(const std::string& text);

bool has_chinese(const std::string& text);
bool is_digit_or_latin(char32_t c);  // U+0000 stands for "no character"
// Neighbours skipping Unicode whitespace; U+0000 when the scan runs off the text.
char32_t prev_non_space(const std::u32string& text, size_t index);
char32_t next_non_space(const std::u32string& text, size_t index);
bool is_after_digit_or_latin(const std::u32string& text, size_t index);
bool is_before_digit_or_latin(const std::u32string& text, size_t index);

}  // namespace engine::punctuation

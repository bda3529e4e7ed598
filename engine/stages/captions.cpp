// The captions stage (documents only): a centred paragraph beginning with 图 or 表 right above or
// below a picture or a table, blank paragraphs and claimed blocks passed over, is that one's
// caption and gets the caption font.
#include "engine/stages/captions.h"

#include <limits>
#include <string>

#include "engine/formatting.h"
#include "text/unicode.h"

namespace engine::captions {

using docx::Align;
using docx::Paragraph;
using docx::Table;

namespace {

constexpr size_t kUnknown = std::numeric_limits<size_t>::max();

std::string num(size_t index) { return std::to_string(index + 1); }

// "Nearest block that is not passed over" in one direction, for the caption scan. Passed-over blocks
// (blank paragraphs and claimed captions) are linked to their neighbour, with path compression, so
// that each search is close to constant time however many blank picture paragraphs lie between.
class SkipLinks {
public:
    // Slots 1..n stand for blocks 0..n-1; slot 0 (left) and slot n+1 (right) are the ends.
    explicit SkipLinks(size_t n) : left_(n + 2), right_(n + 2) {
        for (size_t s = 0; s < n + 2; ++s) left_[s] = right_[s] = s;
    }
    void skip(size_t block) {
        left_[block + 1] = block;
        right_[block + 1] = block + 2;
    }
    // The nearest block at or before `block` that is not skipped; kUnknown when none.
    size_t left_of(size_t block) {
        size_t s = root(left_, block + 1);
        return s == 0 ? kUnknown : s - 1;
    }
    // The nearest block at or after `block` that is not skipped; kUnknown when none.
    size_t right_of(size_t block) {
        size_t s = root(right_, block + 1);
        return s == right_.size() - 1 ? kUnknown : s - 1;
    }

private:
    static size_t root(std::vector<size_t>& link, size_t s) {
        size_t r = s;
        while (link[r] != r) r = link[r];
        while (link[s] != r) {
            size_t next = link[s];
            link[s] = r;
            s = next;
        }
        return r;
    }
    std::vector<size_t> left_, right_;
};

}  // namespace

void run(FormatContext& ctx) {
    if (ctx.from_text) return;
    ctx.log("正在扫描图表标题...");
    const auto& blocks = ctx.blocks;
    const size_t n = blocks.size();
    // What a caption needs of each paragraph's stripped text, read once: a byte a block, where
    // the texts themselves would be the whole document again.
    enum Start : unsigned char { Other, Empty, Figure, Tabular };
    std::vector<Start> start(n, Other);
    SkipLinks links(n);
    for (size_t i = 0; i < n; ++i) {
        if (const auto* p = std::get_if<Paragraph>(&blocks[i])) {
            std::string s = trim_text(p->text()).stripped;
            start[i] = s.empty() ? Empty : text::starts_with(s, "图") ? Figure : text::starts_with(s, "表") ? Tabular : Other;
            if (start[i] == Empty) links.skip(i);
        }
        if (ctx.claimed(i)) links.skip(i);
    }
    // The paragraph that decides a direction: a caption when centred and beginning with 图 or 表.
    auto is_caption = [&](size_t i) {
        if (i == kUnknown || std::holds_alternative<Table>(blocks[i])) return false;
        if (start[i] != Figure && start[i] != Tabular) return false;
        return std::get<Paragraph>(blocks[i]).alignment() == Align::Center;
    };
    for (size_t a = 0; a < n; ++a) {
        bool anchor = std::holds_alternative<Table>(blocks[a]) ||
                      std::get<Paragraph>(blocks[a]).has_drawing_or_picture();
        if (!anchor) continue;
        size_t found = kUnknown;
        if (a > 0 && is_caption(links.left_of(a - 1))) found = links.left_of(a - 1);
        if (found == kUnknown && a + 1 < n && is_caption(links.right_of(a + 1))) found = links.right_of(a + 1);
        if (found == kUnknown) continue;
        bool figure = start[found] == Figure;
        std::string kind = figure ? "图" : "表";
        std::string caption = trim_text(std::get<Paragraph>(blocks[found]).text()).stripped;
        ctx.log("  > 发现 " + kind + " 的标题: \"" + text::left(caption, 30) + "...\" (在段落 " + num(found) + ")");
        apply_font_to_runs(ctx.profile, std::get<Paragraph>(blocks[found]),
                           read_text(ctx.profile, figure ? "figure_caption_font" : "table_caption_font"),
                           read_number(ctx.profile, figure ? "figure_caption_size" : "table_caption_size"),
                           ctx.apply_color);
        ctx.set_role(found, Role::Caption);
        links.skip(found);
    }
}

}  // namespace engine::captions

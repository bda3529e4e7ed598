// What the stages of one format_document call share: the document and its body's blocks, the
// profile, the log, the role of every block (the one record of what a stage has claimed), whether
// the input was plain text, and what the recognition and title stages found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "docx/document.h"
#include "engine/log.h"
#include "engine/official_elements.h"
#include "engine/profile.h"
#include "engine/roles.h"

namespace engine {

struct FormatContext {
    // The body's blocks as they are at the start; documents made from plain text get no colour.
    FormatContext(docx::Document& document, const Profile& profile, LogCallback log_callback, bool from_text);
    FormatContext(const FormatContext&) = delete;
    FormatContext& operator=(const FormatContext&) = delete;

    docx::Document& doc;
    const Profile& profile;
    LogCallback log_callback;
    std::vector<docx::Block> blocks;
    // The role of each block, by index: None until a stage claims the block.
    std::vector<Role> roles;
    bool from_text = false;
    bool apply_color = true;
    // The official-document elements the recognition stage found (and formatted).
    OfficialElements official;
    // The title and subtitle lines of the document, in block order.
    std::vector<size_t> titles, subtitles;
    // Blocks that were items of an automatic list, whose numbers (or bullets) are now their text:
    // by index, empty when there were none.
    enum class ListItem : uint8_t { None, Numbered, Bullet };
    std::vector<ListItem> list_items;

    void log(const std::string& line) const {
        if (log_callback) log_callback(line);
    }
    void set_role(size_t i, Role role) {
        if (i < roles.size()) roles[i] = role;
    }
    bool claimed(size_t i) const { return i < roles.size() && roles[i] != Role::None; }
    ListItem list_item(size_t i) const { return i < list_items.size() ? list_items[i] : ListItem::None; }
};

}  // namespace engine

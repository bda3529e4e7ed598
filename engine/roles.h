// What a block of the body is, as the engine decided: the role of every block is the one record of
// what the stages have claimed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace engine {

// None while no stage has decided; after the pipeline every block has one of the others.
enum class Role : uint8_t {
    None, Title, Subtitle, H1, H2, H3, H4, Body, Caption, Attachment,
    CopyNumber, Classification, Urgency, Letterhead, DocNumber, Signatory,
    Addressee, AttachmentNote, Signature, Date, Note, CopyTo, Imprint,
    Blank,  // a paragraph without visible text
    Table,
};
inline constexpr size_t kRoleCount = static_cast<size_t>(Role::Table) + 1;

// The role's name in the worker's preview ("title", "h1", "letterhead", ...); "" for None.
const char* role_name(Role role);

}  // namespace engine

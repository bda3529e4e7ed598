/*
 * Gives each block role its short lowercase name for the worker's preview, one case per enumerator
 * of Role.
 */
#include "engine/roles.h"

namespace engine {

const char* role_name(Role role) {
    switch (role) {
        // None has no name, so a block still undecided shows as an empty string.
        case Role::None: return "";
        case Role::Title: return "title";
        case Role::Subtitle: return "subtitle";
        case Role::H1: return "h1";
        case Role::H2: return "h2";
        case Role::H3: return "h3";
        case Role::H4: return "h4";
        case Role::Body: return "body";
        case Role::Caption: return "caption";
        case Role::Attachment: return "attachment";
        case Role::CopyNumber: return "copynumber";
        case Role::Classification: return "classification";
        case Role::Urgency: return "urgency";
        case Role::Letterhead: return "letterhead";
        case Role::DocNumber: return "docnumber";
        case Role::Signatory: return "signatory";
        case Role::Addressee: return "addressee";
        // The name here is shortened and differs from the enumerator's spelling.
        case Role::AttachmentNote: return "attachnote";
        case Role::Signature: return "signature";
        case Role::Date: return "date";
        case Role::Note: return "note";
        case Role::CopyTo: return "copyto";
        case Role::Imprint: return "imprint";
        case Role::Blank: return "blank";
        case Role::Table: return "table";
    }
    // Reached only by a value outside the enumerators, such as an integer cast to Role, which then
    // gets the same empty name as None.
    return "";
}

}  // namespace engine

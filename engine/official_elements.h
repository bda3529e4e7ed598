// Recognition of the elements of an official document (公文): the heading block at the top (copy
// number, classification, urgency, letterhead, document number, signatory), the addressee, the
// attachment note, signature, date and note at the end of the main text, the end block (抄送 and
// 印发 lines) at the end of the document, and a title typed flush left. The functions here only
// read facts about blocks and decide; the official-elements stage (stages/official_elements.cpp)
// writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {

// What recognition needs to know about one block.
struct BlockFacts {
    enum Kind : uint8_t { Text, Blank, Table } kind = Blank;
    std::string text;      // whitespace removed at both ends
    bool centred = false;  // the paragraph's own alignment is centred
    bool red = false;      // the first run with visible text has a red colour of its own
    bool rule = false;     // holds a drawing, a picture or a paragraph border
};

enum class Element : uint8_t {
    CopyNumber,
    Classification,
    Urgency,
    Letterhead,
    DocNumber,
    Signatory,
    Title,  // a title typed flush left
    Addressee,
    AttachmentNote,  // 附件：1. …
    AttachmentItem,  // 2. … under it
    Signature,
    Date,
    Note,
    CopyTo,
    Imprint,
};

// The facts of a block list, read on demand: recognition looks at the top and the end of a document
// and reads the middle only as far as it must.
class FactSource {
public:
    virtual ~FactSource() = default;
    virtual size_t size() const = 0;
    virtual const BlockFacts& at(size_t i) = 0;
    // Whether block i is text that begins with `prefix` (which holds no blank); a source may answer
    // from the start of a paragraph without reading all of it.
    virtual bool starts_with(size_t i, std::string_view prefix) {
        const BlockFacts& f = at(i);
        return f.kind == BlockFacts::Text && f.text.compare(0, prefix.size(), prefix) == 0;
    }
};

class VectorFacts : public FactSource {
public:
    explicit VectorFacts(std::vector<BlockFacts> facts) : facts_(std::move(facts)) {}
    size_t size() const override { return facts_.size(); }
    const BlockFacts& at(size_t i) override { return facts_.at(i); }

private:
    std::vector<BlockFacts> facts_;
};

struct OfficialElements {
    std::vector<std::pair<size_t, Element>> elements;  // in block order
    size_t heading_end = 0;     // the first block after the heading block (and the blanks after it)
    bool upward = false;        // a signatory: the number goes to the left of the signatory's line
    bool letter_format = false; // a letter: the number goes flush right
    // The paragraph that gets a red rule below it, when the heading block has none drawn.
    std::optional<size_t> rule_below;
    bool empty() const { return elements.empty(); }
    std::optional<Element> element_at(size_t i) const;
};

// Recognises the elements of a block list; `from_text` for plain-text input, whose paragraphs carry
// no alignment or colour.
OfficialElements recognise_official_elements(FactSource& facts, bool from_text);

// The single-paragraph tests, on a text with its whitespace removed at both ends.
bool is_copy_number(std::string_view text);
bool is_classification(std::string_view text);
bool is_urgency(std::string_view text);
bool is_signatory(std::string_view text);
bool is_date_line(std::string_view text);
bool is_note_line(std::string_view text);
// A contact line of the note under the date: 联系人：…, 电话：…, or a name followed by 电话：….
bool is_contact_line(std::string_view text);
bool is_copy_to(std::string_view text);
bool is_imprint(std::string_view text);
bool is_attachment_note(std::string_view text);
bool is_bare_attachment_note(std::string_view text);
bool reads_as_title(std::string_view text);
bool is_addressee(std::string_view text);

// A document number (issuer code, year in brackets, number, 号), possibly followed on its line by the
// signatory. Offsets are in characters of the text.
struct DocNumber {
    size_t open = 0, close = 0;     // the brackets around the year
    size_t end = 0;                 // one past 号
    std::optional<size_t> signatory;  // where 签发人 begins on the same line
};
std::optional<DocNumber> match_doc_number(std::string_view text);

// "Red": R at least 0x99, G and B at most 0x60.
bool is_red(std::string_view rgb);

// The width of a text in characters of its size: CJK and full-width characters count one, others
// (Latin letters, digits, half-width punctuation) one half.
double text_width_chars(std::string_view text);

}  // namespace engine

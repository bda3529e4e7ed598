// Where a new child element goes: the schema's child order of the containers the model writes
// into (paragraph, run, table, row, cell and section properties, borders, tabs, settings), looked
// up through a small open-addressed table, and the insertions that keep it.
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "docx/xml.h"
#include "docx/xml_names.h"

namespace docx::xml {

using names::QName;
using names::split;
using names::uri_eq;

namespace {

// Schema child order of the property containers the engine writes into.
const std::unordered_map<std::string, std::vector<std::string>>& child_order_lists() {
    static const std::unordered_map<std::string, std::vector<std::string>> orders = {
        {"pPr",
         {"pStyle", "keepNext", "keepLines", "pageBreakBefore", "framePr", "widowControl", "numPr",
          "suppressLineNumbers", "pBdr", "shd", "tabs", "suppressAutoHyphens", "kinsoku", "wordWrap",
          "overflowPunct", "topLinePunct", "autoSpaceDE", "autoSpaceDN", "bidi", "adjustRightInd", "snapToGrid",
          "spacing", "ind", "contextualSpacing", "mirrorIndents", "suppressOverlap", "jc", "textDirection",
          "textAlignment", "textboxTightWrap", "outlineLvl", "divId", "cnfStyle", "rPr", "sectPr", "pPrChange"}},
        {"rPr",
         {"ins", "del", "moveFrom", "moveTo", "rStyle", "rFonts", "b", "bCs", "i", "iCs", "caps", "smallCaps",
          "strike", "dstrike", "outline", "shadow", "emboss", "imprint", "noProof", "snapToGrid", "vanish",
          "webHidden", "color", "spacing", "w", "kern", "position", "sz", "szCs", "highlight", "u", "effect", "bdr",
          "shd", "fitText", "vertAlign", "rtl", "cs", "em", "lang", "eastAsianLayout", "specVanish", "oMath",
          "rPrChange"}},
        {"tblPr",
         {"tblStyle", "tblpPr", "tblOverlap", "bidiVisual", "tblStyleRowBandSize", "tblStyleColBandSize", "tblW",
          "jc", "tblCellSpacing", "tblInd", "tblBorders", "shd", "tblLayout", "tblCellMar", "tblLook",
          "tblCaption", "tblDescription", "tblPrChange"}},
        {"tcPr",
         {"cnfStyle", "tcW", "gridSpan", "hMerge", "vMerge", "tcBorders", "shd", "noWrap", "tcMar",
          "textDirection", "tcFitText", "vAlign", "hideMark", "headers", "cellIns", "cellDel", "cellMerge",
          "tcPrChange"}},
        {"trPr",
         {"cnfStyle", "divId", "gridBefore", "gridAfter", "wBefore", "wAfter", "cantSplit", "trHeight", "tblHeader",
          "tblCellSpacing", "jc", "hidden", "ins", "del", "trPrChange"}},
        {"tbl", {"bookmarkStart", "tblPr", "tblGrid"}},
        {"tc", {"tcPr"}},
        {"tr", {"tblPrEx", "trPr"}},
        {"p", {"pPr"}},
        {"r", {"rPr"}},
        {"sectPr",
         {"headerReference", "footerReference", "footnotePr", "endnotePr", "type", "pgSz", "pgMar", "paperSrc",
          "pgBorders", "lnNumType", "pgNumType", "cols", "formProt", "vAlign", "noEndnote", "titlePg",
          "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings", "sectPrChange"}},
        {"pBdr", {"top", "left", "bottom", "right", "between", "bar"}},
        {"tabs", {"tab"}},
        {"tblBorders", {"top", "left", "start", "bottom", "right", "end", "insideH", "insideV"}},
        {"tcBorders", {"top", "left", "start", "bottom", "right", "end", "insideH", "insideV", "tl2br", "tr2bl"}},
        {"tblCellMar", {"top", "left", "start", "bottom", "right", "end"}},
        {"settings",
         {"writeProtection", "view", "zoom", "removePersonalInformation", "removeDateAndTime",
          "doNotDisplayPageBoundaries", "displayBackgroundShape", "printPostScriptOverText",
          "printFractionalCharacterWidth", "printFormsData", "embedTrueTypeFonts", "embedSystemFonts",
          "saveSubsetFonts", "saveFormsData", "mirrorMargins", "alignBordersAndEdges",
          "bordersDoNotSurroundHeader", "bordersDoNotSurroundFooter", "gutterAtTop", "hideSpellingErrors",
          "hideGrammaticalErrors", "activeWritingStyle", "proofState", "formsDesign", "attachedTemplate",
          "linkStyles", "stylePaneFormatFilter", "stylePaneSortMethod", "documentType", "mailMerge",
          "revisionView", "trackRevisions", "doNotTrackMoves", "doNotTrackFormatting", "documentProtection",
          "autoFormatOverride", "styleLockTheme", "styleLockQFSet", "defaultTabStop", "autoHyphenation",
          "consecutiveHyphenLimit", "hyphenationZone", "doNotHyphenateCaps", "showEnvelope", "summaryLength",
          "clickAndTypeStyle", "defaultTableStyle", "evenAndOddHeaders", "bookFoldRevPrinting", "bookFold",
          "bookFoldPrinting", "drawingGridHorizontalSpacing", "drawingGridVerticalSpacing",
          "displayHorizontalDrawingGridEvery", "displayVerticalDrawingGridEvery",
          "doNotUseMarginsForDrawingGridOrigin", "drawingGridHorizontalOrigin", "drawingGridVerticalOrigin",
          "doNotShadeFormData", "noPunctuationKerning", "characterSpacingControl", "printTwoOnOne",
          "strictFirstAndLastChars", "noLineBreaksAfter", "noLineBreaksBefore", "savePreviewPicture",
          "doNotValidateAgainstSchema", "saveInvalidXml", "ignoreMixedContent", "alwaysShowPlaceholderText",
          "doNotDemarcateInvalidXml", "saveXmlDataOnly", "useXSLTWhenSaving", "saveThroughXslt", "showXMLTags",
          "alwaysMergeEmptyNamespace", "updateFields", "hdrShapeDefaults", "footnotePr", "endnotePr", "compat",
          "docVars", "rsids", "mathPr", "attachedSchema", "themeFontLang", "clrSchemeMapping",
          "doNotIncludeSubdocsInStats", "doNotAutoCompressPictures", "forceUpgrade", "captions",
          "readModeInkLockDown", "smartTagType", "schemaLibrary", "shapeDefaults", "doNotEmbedSmartTags",
          "decimalSymbol", "listSeparator"}},
    };
    return orders;
}

// The same orders as position lookups: element name -> place, per parent name. Placing a child
// looks up every sibling, so the lookup is an open-addressed table keyed by a cheap hash of the
// name's length and first and last letters, each slot checked against the name itself.
struct ChildOrder {
    static constexpr size_t kSlots = 256;  // more than twice the longest list
    struct Slot {
        const char* name = nullptr;
        int place = -1;
    };
    size_t size = 0;
    std::array<Slot, kSlots> slots{};

    static size_t hash(const char* name, size_t len) {
        if (len == 0) return 0;
        return (len * 37 + static_cast<unsigned char>(name[0]) * 11 + static_cast<unsigned char>(name[len - 1]) * 3 +
                static_cast<unsigned char>(name[len / 2])) %
               kSlots;
    }
    void add(const std::string& name, int place) {
        for (size_t i = hash(name.c_str(), name.size());; i = (i + 1) % kSlots)
            if (!slots[i].name) {
                slots[i] = {name.c_str(), place};
                return;
            }
    }
    int find(const char* name) const {
        size_t len = std::strlen(name);
        for (size_t i = hash(name, len);; i = (i + 1) % kSlots) {
            const Slot& s = slots[i];
            if (!s.name) return -1;
            if (std::strcmp(s.name, name) == 0) return s.place;
        }
    }
};

const std::unordered_map<std::string_view, ChildOrder>& child_orders() {
    static const std::unordered_map<std::string_view, ChildOrder> orders = [] {
        std::unordered_map<std::string_view, ChildOrder> out;
        for (const auto& [parent, names] : child_order_lists()) {
            ChildOrder& o = out[parent];
            o.size = names.size();
            for (size_t i = 0; i < names.size(); ++i) o.add(names[i], static_cast<int>(i));
        }
        return out;
    }();
    return orders;
}

// The place of `n` among the children of `parent` (-1 for a name the order does not list or an
// element of another namespace). Siblings mostly share their parent's declaration, which settles
// the namespace without comparing its URI.
int order_index(const ChildOrder& order, const xmlNode* parent, const xmlNode* n) {
    if (n->type != XML_ELEMENT_NODE) return -1;
    if (n->ns != parent->ns && !uri_eq(n->ns, W_NS)) return -1;
    return order.find(reinterpret_cast<const char*>(n->name));
}

}  // namespace

void insert_ordered(xmlNode* parent, xmlNode* child) {
    const auto& orders = child_orders();
    auto it = orders.find(w_name(parent));  // a parent outside the namespace has no order
    if (it != orders.end()) {
        int idx = order_index(it->second, parent, child);
        if (idx >= 0) {
            // Before the first known sibling that comes later in the schema order.
            for (xmlNode* c = parent->children; c; c = c->next) {
                int ci = order_index(it->second, parent, c);
                if (ci > idx) {
                    xmlAddPrevSibling(c, child);
                    return;
                }
            }
            // The single-child containers (w:p, w:r, w:tc, w:tr, w:tbl) keep their properties first.
            if (parent->children && it->second.size <= 3) {
                xmlNode* after = nullptr;
                for (xmlNode* c = parent->children; c; c = c->next) {
                    int ci = order_index(it->second, parent, c);
                    if (ci >= 0 && ci <= idx) after = c;
                }
                if (after)
                    xmlAddNextSibling(after, child);
                else
                    xmlAddPrevSibling(parent->children, child);
                return;
            }
        }
    }
    xmlAddChild(parent, child);
}

xmlNode* get_or_add(xmlNode* parent, std::string_view qname) {
    if (xmlNode* c = first_child(parent, qname)) return c;
    QName q = split(qname);
    xmlNode* n = nullptr;
    if (q.uri && uri_eq(parent->ns, q.uri) && parent->ns->prefix) {
        // A child in its parent's namespace (w:jc in w:pPr) takes the parent's declaration.
        std::string local(q.local);
        n = xmlNewDocNode(parent->doc, parent->ns, BAD_CAST local.c_str(), nullptr);
    } else {
        n = new_element(parent->doc, qname);
    }
    insert_ordered(parent, n);
    return n;
}

}  // namespace docx::xml

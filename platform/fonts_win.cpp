// Installed fonts on Windows, from DirectWrite's system font collection: every family with all of
// its localised names, so a Chinese font is found by its Chinese and its English name alike
// (GDI's font enumeration gives only the name of the system's language).
#ifdef _WIN32

#include "platform/fonts.h"
#include "platform/win_text.h"

#include <dwrite.h>

namespace platform {

std::optional<std::vector<std::string>> installed_font_families() {
    win::ComRef<IDWriteFactory> factory;
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory),
                                   reinterpret_cast<IUnknown**>(factory.put()))))
        return std::nullopt;
    win::ComRef<IDWriteFontCollection> collection;
    // TRUE: look again for fonts installed since the factory was made.
    if (FAILED(factory->GetSystemFontCollection(collection.put(), TRUE))) return std::nullopt;
    std::vector<std::string> names;
    for (UINT32 i = 0, n = collection->GetFontFamilyCount(); i < n; ++i) {
        win::ComRef<IDWriteFontFamily> family;
        if (FAILED(collection->GetFontFamily(i, family.put()))) continue;
        win::ComRef<IDWriteLocalizedStrings> strings;
        if (FAILED(family->GetFamilyNames(strings.put()))) continue;
        for (UINT32 j = 0, m = strings->GetCount(); j < m; ++j) {
            UINT32 length = 0;
            if (FAILED(strings->GetStringLength(j, &length))) continue;
            std::wstring name(length + 1, L'\0');
            if (FAILED(strings->GetString(j, name.data(), length + 1))) continue;
            name.resize(length);
            names.push_back(win::narrow(name));
        }
    }
    return names;
}

}  // namespace platform

#endif  // _WIN32

// Installed fonts through fontconfig (opened at run time) or, on macOS, CoreText. Windows:
// fonts_win.cpp.
#include "platform/fonts.h"

#ifndef _WIN32

#include <mutex>

#ifdef __APPLE__
#include <CoreFoundation/CoreFoundation.h>
#include <CoreText/CoreText.h>
#else
#include <dlfcn.h>
#endif

namespace platform {

#ifdef __APPLE__

namespace {

std::optional<std::string> utf8_of(CFTypeRef value) {
    if (!value || CFGetTypeID(value) != CFStringGetTypeID()) return std::nullopt;
    CFStringRef s = static_cast<CFStringRef>(value);
    CFIndex size = CFStringGetMaximumSizeForEncoding(CFStringGetLength(s), kCFStringEncodingUTF8) + 1;
    std::string buf(static_cast<size_t>(size), '\0');
    if (!CFStringGetCString(s, buf.data(), size, kCFStringEncodingUTF8)) return std::nullopt;
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

}  // namespace

std::optional<std::vector<std::string>> installed_font_families() {
    CTFontCollectionRef collection = CTFontCollectionCreateFromAvailableFonts(nullptr);
    if (!collection) return std::nullopt;
    CFArrayRef descriptors = CTFontCollectionCreateMatchingFontDescriptors(collection);
    std::vector<std::string> names;
    if (descriptors) {
        for (CFIndex i = 0, n = CFArrayGetCount(descriptors); i < n; ++i) {
            auto d = static_cast<CTFontDescriptorRef>(CFArrayGetValueAtIndex(descriptors, i));
            // The family's own name and the one shown in the user's language.
            CFTypeRef plain = CTFontDescriptorCopyAttribute(d, kCTFontFamilyNameAttribute);
            CFTypeRef local = CTFontDescriptorCopyLocalizedAttribute(d, kCTFontFamilyNameAttribute, nullptr);
            for (CFTypeRef v : {plain, local}) {
                if (auto s = utf8_of(v)) names.push_back(*s);
                if (v) CFRelease(v);
            }
        }
        CFRelease(descriptors);
    }
    CFRelease(collection);
    return names;
}

}  // namespace platform

#else  // fontconfig

namespace {

// The few fontconfig declarations used here; the library's ABI has kept them since 2.0.
using FcChar8 = unsigned char;
using FcBool = int;
struct FcPattern;
struct FcObjectSet;
struct FcConfig;
struct FcFontSet {
    int nfont;
    int sfont;
    FcPattern** fonts;
};
enum FcResult { FcResultMatch = 0 };

struct Fontconfig {
    FcBool (*init)();
    FcBool (*bring_up_to_date)();
    FcPattern* (*pattern_create)();
    void (*pattern_destroy)(FcPattern*);
    FcObjectSet* (*object_set_create)();
    FcBool (*object_set_add)(FcObjectSet*, const char*);
    void (*object_set_destroy)(FcObjectSet*);
    FcFontSet* (*font_list)(FcConfig*, FcPattern*, FcObjectSet*);
    void (*font_set_destroy)(FcFontSet*);
    FcResult (*pattern_get_string)(const FcPattern*, const char*, int, FcChar8**);
};

template <typename F>
bool resolve(void* lib, const char* name, F& target) {
    void* sym = dlsym(lib, name);
    target = reinterpret_cast<F>(sym);
    return sym != nullptr;
}

// The library, loaded and initialised once; nothing when it is missing or incomplete.
const Fontconfig* fontconfig() {
    static std::once_flag once;
    static Fontconfig api{};
    static bool loaded = false;
    std::call_once(once, [] {
        // Only the ABI-stable sonames.
        void* lib = nullptr;
        for (const char* name : {"libfontconfig.so.1", "libfontconfig.so.1.0"})
            if ((lib = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
        if (!lib) return;
        Fontconfig f{};
        bool ok = resolve(lib, "FcInit", f.init) && resolve(lib, "FcInitBringUptoDate", f.bring_up_to_date) &&
                  resolve(lib, "FcPatternCreate", f.pattern_create) &&
                  resolve(lib, "FcPatternDestroy", f.pattern_destroy) &&
                  resolve(lib, "FcObjectSetCreate", f.object_set_create) &&
                  resolve(lib, "FcObjectSetAdd", f.object_set_add) &&
                  resolve(lib, "FcObjectSetDestroy", f.object_set_destroy) &&
                  resolve(lib, "FcFontList", f.font_list) && resolve(lib, "FcFontSetDestroy", f.font_set_destroy) &&
                  resolve(lib, "FcPatternGetString", f.pattern_get_string);
        // The handle is kept for the life of the process.
        if (!ok || !f.init()) return;
        api = f;
        loaded = true;
    });
    return loaded ? &api : nullptr;
}

}  // namespace

std::optional<std::vector<std::string>> installed_font_families() {
    const Fontconfig* fc = fontconfig();
    if (!fc) return std::nullopt;
    // Calls into fontconfig are serialised: older versions are not safe across threads.
    static std::mutex mu;
    std::lock_guard<std::mutex> lock(mu);
    fc->bring_up_to_date();  // picks up fonts installed since the last call
    FcPattern* pattern = fc->pattern_create();
    FcObjectSet* objects = fc->object_set_create();
    if (!pattern || !objects) {
        if (pattern) fc->pattern_destroy(pattern);
        if (objects) fc->object_set_destroy(objects);
        return std::nullopt;
    }
    fc->object_set_add(objects, "family");
    FcFontSet* set = fc->font_list(nullptr, pattern, objects);
    std::vector<std::string> names;
    if (set) {
        for (int i = 0; i < set->nfont; ++i) {
            // A font lists its family under every language it names it in.
            FcChar8* family = nullptr;
            for (int n = 0; fc->pattern_get_string(set->fonts[i], "family", n, &family) == FcResultMatch; ++n)
                names.emplace_back(reinterpret_cast<const char*>(family));
        }
        fc->font_set_destroy(set);
    }
    fc->object_set_destroy(objects);
    fc->pattern_destroy(pattern);
    if (!set) return std::nullopt;
    return names;
}

}  // namespace platform

#endif  // __APPLE__

#endif  // !_WIN32

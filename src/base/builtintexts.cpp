#include "base/builtintexts.h"

#include "base/session.h"

namespace base {

size_t LanguageIndex(std::string_view languageCode) {
    if (languageCode == "SPA") return 1;
    if (languageCode == "GLG") return 2;
    if (languageCode == "OCI") return 3;
    return 0;
}

std::string ByLanguage(std::string_view catalan, std::string_view spanish, std::string_view galician,
                       std::string_view occitan) {
    const std::string_view texts[] = {catalan, spanish, galician, occitan};
    return std::string(texts[LanguageIndex(SessionSettings.language)]);
}

} // namespace base

// The programs' built-in texts (messages, headings the language file does not hold) exist in the
// four languages of the suite: Catalan, Spanish, Galician and Occitan, chosen by language code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace base {

// The place of a language among the four: 0 Catalan, 1 Spanish ("SPA"), 2 Galician ("GLG"),
// 3 Occitan ("OCI"); any other code counts as Catalan.
size_t LanguageIndex(std::string_view languageCode);

// The one of four built-in texts that belongs to the session language.
std::string ByLanguage(std::string_view catalan, std::string_view spanish, std::string_view galician,
                       std::string_view occitan);

} // namespace base

#include "platform/terminal.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The message names the type as given, in the language asked for, and never passes control
// characters of the environment on to the terminal.
TEST(TerminalRefusalTest, NamesTheTypeInTheSessionLanguage) {
    const struct {
        TerminalRefusal why;
        std::string type;
        std::string language;
        std::string contains;
    } cases[] = {
        {TerminalRefusal::UnknownType, "foot", "CAT",
         "El sistema no coneix el tipus de terminal \xae"
         "foot\xaf. Instal\xfaleu-ne"},
        {TerminalRefusal::UnknownType, "xterm-kitty", "SPA",
         "terminal \xaexterm-kitty\xaf. Instale"},
        {TerminalRefusal::UnknownType, "foot", "XYZ", "El sistema no coneix"}, // Catalan otherwise
        {TerminalRefusal::CannotPlaceCursor, "dumb", "GLG",
         "O terminal \xae"
         "dumb\xaf non pode situar o cursor"},
        {TerminalRefusal::CannotPlaceCursor, "dumb", "OCI",
         "Eth terminau \xae"
         "dumb\xaf non p\x95t"},
        {TerminalRefusal::UnknownType, "x\x1b]0;title\x07y", "CAT", "\xaex?]0;title?y\xaf"},
        {TerminalRefusal::UnknownType, std::string(100, 'a'), "CAT",
         "\xae" + std::string(64, 'a') + "\xaf"},
        {TerminalRefusal::TypeNotSet, "", "SPA", "TERM=xterm-256color"},
        {TerminalRefusal::NotATerminal, "xterm", "CAT", "han de ser un terminal"},
    };
    for (const auto& c : cases) {
        const std::string text = TerminalRefusalText(c.why, c.type, c.language);
        EXPECT_NE(text.find(c.contains), std::string::npos)
            << c.type << " " << c.language << ": " << text;
        for (char ch : text)
            EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << text;
    }
    EXPECT_EQ(TerminalRefusalText(TerminalRefusal::None, "xterm", "CAT"), "");
}

} // namespace

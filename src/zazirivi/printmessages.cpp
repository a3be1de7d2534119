#include "zazirivi/printmessages.h"

#include "base/builtintexts.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/terminal.h"
#include "screen/keys.h"
#include "screen/message.h"
#include "screen/windows.h"

#include <array>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace zazirivi {

namespace {

// One row per message, in the order of PrintMessage: Catalan, Spanish, Galician, Occitan
// (code page 850 bytes).
using Texts = std::array<const char*, 4>;

const Texts kTexts[] = {
        {"No es pot llegir el fitxer d'impressi\xa2 ",
         "No se puede leer el fichero de impresi\xa2n ",
         "Non se pode ler o ficheiro de impresi\xa2n ",
         "Non se p\x95t l\x82ger eth fich\x8ar d'impression "},
        {"El fitxer d'impressi\xa2 no \x82s correcte a la l\xa1nia ",
         "El fichero de impresi\xa2n no es correcto en la l\xa1nea ",
         "O ficheiro de impresi\xa2n non \x82 correcto na li\xa4" "a ",
         "Eth fich\x8ar d'impression non ei corr\x8a" "cte ena linha "},
        {"El llistat no t\x82 cap p\x85gina per imprimir.",
         "El listado no tiene ninguna p\xa0gina para imprimir.",
         "A listaxe non ten ningunha p\xa0xina para imprimir.",
         "Era lista non a cap de pagina ent\x85 imprimir."},
        {"No es pot escriure ",
         "No se puede escribir ",
         "Non se pode escribir ",
         "Non se p\x95t escr\xa1uer "},
        {"La sortida no pot ser el mateix fitxer d'impressi\xa2: ",
         "La salida no puede ser el mismo fichero de impresi\xa2n: ",
         "A sa\xa1" "da non pode ser o mesmo ficheiro de impresi\xa2n: ",
         "Era sortida non p\x95t \x8asser eth madeish fich\x8ar d'impression: "},
        {"Llistat desat a ",
         "Listado guardado en ",
         "Listaxe gardada en ",
         "Lista enregistrada en "},
        {"La impressora no ha acceptat el llistat: ",
         "La impresora no ha aceptado el listado: ",
         "A impresora non aceptou a listaxe: ",
         "Era imprimidora non a acceptat era lista: "},
        {"El sistema d'impressi\xa2 no t\x82 la impressora ",
         "El sistema de impresi\xa2n no tiene la impresora ",
         "O sistema de impresi\xa2n non ten a impresora ",
         "Eth sist\x8ama d'impression non a era imprimidora "},
        {"El sistema d'impressi\xa2 no t\x82 cap impressora per defecte.",
         "El sistema de impresi\xa2n no tiene ninguna impresora predeterminada.",
         "O sistema de impresi\xa2n non ten ningunha impresora predeterminada.",
         "Eth sist\x8ama d'impression non a cap d'imprimidora per defaut."},
        {"La impressora est\x85 aturada i no imprimiria el llistat: ",
         "La impresora est\xa0 detenida y no imprimir\xa1" "a el listado: ",
         "A impresora est\xa0 detida e non imprimir\xa1" "a a listaxe: ",
         "Era imprimidora ei arturada e non imprimirie era lista: "},
        {"El sistema d'impressi\xa2 no t\x82 cap impressora.",
         "El sistema de impresi\xa2n no tiene ninguna impresora.",
         "O sistema de impresi\xa2n non ten ningunha impresora.",
         "Eth sist\x8ama d'impression non a cap d'imprimidora."},
        {"Llistat enviat a la impressora ",
         "Listado enviado a la impresora ",
         "Listaxe enviada \xa0 impresora ",
         "Lista enviada ara imprimidora "},
        {"P\x85gines: ",
         "P\xa0ginas: ",
         "P\xa0xinas: ",
         "Pagines: "},
        {"Files",
         "Filas",
         "Filas",
         "Ringleres"},
        {"Premeu una tecla",
         "Pulse una tecla",
         "Prema unha tecla",
         "Premetz ua tecla"},
        {"P\x85gina",
         "P\xa0gina",
         "P\xa0xina",
         "Pagina"},
        {"L\xa1nia",
         "L\xa1nea",
         "Li\xa4" "a",
         "Linha"},
        {"Columna",
         "Columna",
         "Columna",
         "Colomna"},
        {"F2 Destinaci\xa2  Ctrl+F Cerca  F3 Seg\x81" "ent  Ctrl+G P\x85gina  Esc Surt",
         "F2 Destino  Ctrl+F Buscar  F3 Siguiente  Ctrl+G P\xa0gina  Esc Salir",
         "F2 Destino  Ctrl+F Buscar  F3 Seguinte  Ctrl+G P\xa0xina  Esc Sa\xa1r",
         "F2 Destinacion  Ctrl+F Cercar  F3 Seguent  Ctrl+G Pagina  Esc G\x82sser"},
        {"Cerca:",
         "Buscar:",
         "Buscar:",
         "Cercar:"},
        {"No s'ha trobat el text ",
         "No se ha encontrado el texto ",
         "Non se atopou o texto ",
         "Non s'a trobat eth t\x8axte "},
        {"Ves a la p\x85gina ",
         "Ir a la p\xa0gina ",
         "Ir \xa0 p\xa0xina ",
         "Anar ara pagina "},
        {"El llistat no t\x82 la p\x85gina ",
         "El listado no tiene la p\xa0gina ",
         "A listaxe non ten a p\xa0xina ",
         "Era lista non a era pagina "},
        {"On voleu el llistat?",
         "\xa8" "D\xa2nde quiere el listado?",
         "Onde quere a listaxe?",
         "A on voletz era lista?"},
        {"Impressora",
         "Impresora",
         "Impresora",
         "Imprimidora"},
        {"Fitxer PDF",
         "Fichero PDF",
         "Ficheiro PDF",
         "Fich\x8ar PDF"},
        {"Fitxer de text",
         "Fichero de texto",
         "Ficheiro de texto",
         "Fich\x8ar de t\x8axte"},
        {"Full de c\x85lcul (.xlsx)",
         "Hoja de c\xa0lculo (.xlsx)",
         "Folla de c\xa0lculo (.xlsx)",
         "Huelha de calcul (.xlsx)"},
        {"CSV per a full de c\x85lcul",
         "CSV para hoja de c\xa0lculo",
         "CSV para folla de c\xa0lculo",
         "CSV ent\x85 huelha de calcul"},
        {"Quina impressora?",
         "\xa8Qu\x82 impresora?",
         "Que impresora?",
         "Quina imprimidora?"},
        {"per defecte",
         "predeterminada",
         "predeterminada",
         "per defaut"},
        {"Desa com a:",
         "Guardar como:",
         "Gardar como:",
         "Enregistrar coma:"},
        {"El fitxer ja existeix. El voleu substituir? (S/N) ",
         "El fichero ya existe. \xa8" "Desea sustituirlo? (S/N) ",
         "O ficheiro xa existe. Quere substitu\xa1lo? (S/N) ",
         "Eth fich\x8ar ja exist\xa1s. Lo voletz rempla\x87" "ar? (O/N) "},
        {"S",
         "S",
         "S",
         "O"},
        {"llistat",
         "listado",
         "listaxe",
         "lista"},
        {"Sense operador el llistat no es pot mostrar en pantalla: doneu un fitxer o una impressora com a sortida.",
         "Sin operador el listado no se puede mostrar en pantalla: indique un fichero o una impresora como salida.",
         "Sen operador a listaxe non se pode amosar en pantalla: indique un ficheiro ou unha impresora como sa\xa1" "da.",
         "Sense operador era lista non se p\x95t mostrar en pantalha: balhatz un fich\x8ar o ua imprimidora coma sortida."},
};

const Texts& TextsOf(PrintMessage message) {
    static_assert(std::size(kTexts) == static_cast<size_t>(PrintMessage::NeedsOperator) + 1);
    return kTexts[static_cast<size_t>(message)];
}

} // namespace

std::string MessageText(PrintMessage message, std::string_view language, std::string_view detail) {
    return std::string(TextsOf(message)[base::LanguageIndex(language)]) + std::string(detail);
}

void WaitForKey() {
    if (!::isatty(STDIN_FILENO)) return;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    // A blocking read: the key arrives without the processor being kept busy.
    char keys[16];
    [[maybe_unused]] ssize_t got = ::read(STDIN_FILENO, keys, sizeof keys);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
}

namespace {

// Without a terminal for the message box, the lines go to the standard output.
void WriteAndWait(std::string_view lines, std::string_view language) {
    std::string out = platform::Cp850ToUserText(lines);
    if (::isatty(STDIN_FILENO))
        out += "\n" + platform::Cp850ToUserText(MessageText(PrintMessage::PressKey, language));
    out += "\n";
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    WaitForKey();
}

} // namespace

void ShowAndWait(std::string_view lines, std::string_view language) {
    const bool started = !platform::TerminalActive() && platform::StartTerminal(language);
    if (!platform::TerminalActive()) {
        WriteAndWait(lines, language);
        return;
    }
    // The message box holds one paragraph: the lines follow each other, then the key prompt.
    std::string text;
    size_t start = 0;
    while (start <= lines.size()) {
        size_t end = lines.find('\n', start);
        if (end == std::string_view::npos) end = lines.size();
        std::string_view piece = lines.substr(start, end - start);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\r'))
            piece.remove_suffix(1);
        if (!piece.empty()) text += (text.empty() ? "" : "  ") + std::string(piece);
        start = end + 1;
    }
    text += "  " + MessageText(PrintMessage::PressKey, language);
    screen::ShowMessage(static_cast<int16_t>(platform::ConsoleRows() / 2), text);
    platform::FlushConsole();
    screen::KeyCode key = screen::kKeyNone;
    while (key == screen::kKeyNone || key == screen::kKeyMouse)
        key = screen::TakeKeyCode();
    screen::PopWindow();
    if (started) platform::EndTerminal();
}

} // namespace zazirivi

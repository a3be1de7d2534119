// The listing without an operator: ORBICADE --month MM/AAAA [--from P/F] [--to P/F]
// --output FILE [--wait SECONDS], for a scheduled job. The same session, form values, listing
// and print file as at the terminal; nothing is drawn and nothing waits for a key.
#include "app/run.h"

#include "base/builtintexts.h"
#include "base/exitstatus.h"
#include "base/session.h"
#include "data/datafiles.h"
#include "forms/fields.h"
#include "forms/formdef.h"
#include "forms/hooks.h"
#include "platform/codepage.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "print/printrun.h"
#include "report/listing.h"
#include "text/calendar.h"
#include "text/dateformat.h"

#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

namespace {

constexpr int32_t kDefaultWaitSeconds = 60;
constexpr int32_t kLongestWaitSeconds = 86400;

// The options as given (CP850 texts); an empty value: not given.
struct ListingOptions {
    std::string month, from, to, output, wait;
};

// A command line that cannot be used: the reason in the session language, and where to look.
int UsageError(const std::string& reason) {
    platform::WriteErrorLines("ORBICADE", reason + " (ORBICADE --help)");
    return base::kExitUsage;
}

std::string UnknownOptionText(const std::string& option) {
    return base::ByLanguage("OPCI\xE0 DESCONEGUDA: ", "OPCI\xE0N DESCONOCIDA: ",
                            "OPCI\xE0N DESCO\xA5"
                            "ECIDA: ",
                            "OPCION DESCONEGUDA: ") +
           option;
}

std::string MissingValueText(const std::string& option) {
    return base::ByLanguage("FALTA EL VALOR DE L'OPCI\xE0 ", "FALTA EL VALOR DE LA OPCI\xE0N ",
                            "FALTA O VALOR DA OPCI\xE0N ", "MANCA ERA VALOR DERA OPCION ") +
           option;
}

std::string MissingOptionText(const std::string& option) {
    return base::ByLanguage("FALTA L'OPCI\xE0 ", "FALTA LA OPCI\xE0N ", "FALTA A OPCI\xE0N ",
                            "MANCA ERA OPCION ") +
           option;
}

// A value that is not what the option takes, with the form it takes.
std::string BadValueText(const std::string& option, const std::string& value,
                         const std::string& form) {
    return base::ByLanguage("VALOR INCORRECTE DE ", "VALOR INCORRECTO DE ", "VALOR INCORRECTO DE ",
                            "VALOR INCORR\xD4"
                            "CTE DE ") +
           option + ": " + value + " (" + form + ")";
}

std::string MonthForm() {
    return "MM/AAAA";
}
std::string RangeForm() {
    return base::ByLanguage("FINCA/PIS", "FINCA/PISO", "FINCA/PISO", "FINCA/APART.");
}
std::string WaitForm() {
    return base::ByLanguage("SEGONS, FINS A ", "SEGUNDOS, HASTA ", "SEGUNDOS, ATA ",
                            "SEGONS, ENQUIA ") +
           std::to_string(kLongestWaitSeconds);
}

std::string EmptyRangeText() {
    return base::ByLanguage("L'INTERVAL \x90S BUIT: --to \x90S ABANS DE --from",
                            "EL INTERVALO EST\xB5 VAC\xD6O: --to ES ANTERIOR A --from",
                            "O INTERVALO EST\xB5 BALEIRO: --to \x90 ANTERIOR A --from",
                            "ER INTERVAL ES VUEIT: --to ES ABANS DE --from");
}

bool AllDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// "MM/AAAA" (or "M/AAAA") to the text the form's date field takes for the first day of that
// month; false when it is not a month.
bool MonthEntryText(std::string_view month, std::string& entry) {
    const size_t slash = month.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view mm = month.substr(0, slash), yyyy = month.substr(slash + 1);
    if (mm.size() > 2 || !AllDigits(mm) || yyyy.size() != 4 || !AllDigits(yyyy)) return false;
    const int m = std::stoi(std::string(mm)), y = std::stoi(std::string(yyyy));
    if (m < 1 || m > 12 || y < 1) return false;
    entry = text::DateToEntryText(text::MakeDate(y, m, 1));
    return true;
}

// "P/F" (or "P" alone: the flat keeps the form's starting value) into fields propertyField and
// propertyField + 1 of form 1, each a number of at most its field's length; false when the
// value is not such a pair or a field refuses it.
bool StoreRangeEnd(std::string_view value, int16_t propertyField) {
    const size_t slash = value.find('/');
    const std::string_view property = value.substr(0, slash);
    const std::string_view flat =
        slash == std::string_view::npos ? std::string_view() : value.substr(slash + 1);
    const auto fits = [](std::string_view number, int16_t field) {
        return AllDigits(number) &&
               number.size() <= static_cast<size_t>(forms::Field(1, field).length);
    };
    if (!fits(property, propertyField)) return false;
    if (slash != std::string_view::npos && !fits(flat, static_cast<int16_t>(propertyField + 1)))
        return false;
    if (forms::StoreFieldUnseen(1, std::string(property), propertyField) != 0) return false;
    return slash == std::string_view::npos ||
           forms::StoreFieldUnseen(1, std::string(flat), static_cast<int16_t>(propertyField + 1)) ==
               0;
}

// Reads the options; 0, or the exit status after the message.
int ReadOptions(const std::vector<std::string>& args, ListingOptions& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        std::string option = platform::Utf8ToCp850(args[i]);
        std::string value;
        bool inlineValue = false;
        if (const size_t eq = option.find('=');
            option.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = option.substr(eq + 1);
            option.resize(eq);
            inlineValue = true;
        }
        std::string* target = option == "--month"    ? &o.month
                              : option == "--from"   ? &o.from
                              : option == "--to"     ? &o.to
                              : option == "--output" ? &o.output
                              : option == "--wait"   ? &o.wait
                                                     : nullptr;
        if (!target) return UsageError(UnknownOptionText(option));
        if (!inlineValue) {
            if (i + 1 >= args.size()) return UsageError(MissingValueText(option));
            value = platform::Utf8ToCp850(args[++i]);
        }
        if (value.empty()) return UsageError(MissingValueText(option));
        *target = value;
    }
    if (o.month.empty()) return UsageError(MissingOptionText("--month"));
    if (o.output.empty()) return UsageError(MissingOptionText("--output"));
    return 0;
}

} // namespace

int RunWithoutOperator(const std::vector<std::string>& args) {
    // The locale the terminal would take: messages in the user's character set.
    std::setlocale(LC_ALL, "");
    // The session settings, as at the terminal (language, working date, directories).
    base::LoadSession();
    base::SessionSettings.programName = "ORBICADE";

    ListingOptions o;
    if (const int status = ReadOptions(args, o); status != 0) return status;
    std::string monthEntry;
    if (!MonthEntryText(o.month, monthEntry))
        return UsageError(BadValueText("--month", o.month, MonthForm()));
    int32_t waitSeconds = kDefaultWaitSeconds;
    if (!o.wait.empty()) {
        if (!AllDigits(o.wait) || o.wait.size() > 6 || std::stol(o.wait) > kLongestWaitSeconds)
            return UsageError(BadValueText("--wait", o.wait, WaitForm()));
        waitSeconds = static_cast<int32_t>(std::stol(o.wait));
    }
    // A relative output file is taken from the directory the command was given in; a printer
    // (lp:NAME) stays as it is.
    const bool printer = o.output.size() >= 3 && (o.output[0] == 'l' || o.output[0] == 'L') &&
                         (o.output[1] == 'p' || o.output[1] == 'P') && o.output[2] == ':';
    if (!printer && !platform::IsAbsolutePath(o.output))
        o.output = platform::CurrentDirectory() + o.output;

    // The run sequence of the terminal, without the terminal: directories, root, form
    // definition (its fields check the values as they check what the operator types).
    MakeDirectoriesAbsolute();
    if (!base::SessionSettings.rootDir.empty())
        platform::ChangeDirectory(base::SessionSettings.rootDir);
    std::string failure;
    if (forms::ReadFormDefinitionFile(failure, false) != 0) {
        platform::WriteErrorLines("ORBICADE", failure);
        return base::kExitCannotOpen;
    }
    if (forms::StoreFieldUnseen(1, monthEntry, 1) != 0)
        return UsageError(BadValueText("--month", o.month, MonthForm()));
    if (!o.from.empty() && !StoreRangeEnd(o.from, 2))
        return UsageError(BadValueText("--from", o.from, RangeForm()));
    if (!o.to.empty() && !StoreRangeEnd(o.to, 4))
        return UsageError(BadValueText("--to", o.to, RangeForm()));
    if (forms::TakeReportParameters() != 0) return UsageError(EmptyRangeText());

    // The data files: a file that cannot be opened, or one held exclusively past the wait,
    // ends the program inside the data layer with its message and status.
    data::RunWithoutOperator(waitSeconds);
    report::OpenReportFiles();
    const int status = print::MakeListingWithoutOperator(o.output);
    report::CloseReportFiles();
    return status;
}

} // namespace app

#include "app/run.h"

#include "base/session.h"
#include "forms/formdef.h"
#include "platform/console.h"
#include "platform/system.h"
#include "platform/terminal.h"
#include "print/printrun.h"
#include "report/listing.h"

namespace app {

namespace {

std::string Absolute(const std::string& dir) {
    return dir.empty() || platform::IsAbsolutePath(dir) ? dir : platform::CurrentDirectory() + dir;
}

} // namespace

void MakeDirectoriesAbsolute() {
    base::SessionRecord& s = base::SessionSettings;
    s.rootDir = Absolute(s.rootDir);
    s.workDir = Absolute(s.workDir);
    s.terminalDir = Absolute(s.terminalDir);
    platform::SetTerminalDirectory(s.terminalDir);
    for (const char* name : {"ARXROOT", "ARXTMP", "ARXTERM"}) {
        const std::string value = platform::GetEnvironment(name);
        if (!value.empty() && !platform::IsAbsolutePath(value))
            platform::SetEnvironment(name, Absolute(value));
    }
}

int RunOrbicade() {
    // 1. The cursor stays hidden until a field is edited.
    platform::SetCursorSize(0);
    // 2. The session settings; nothing before this reads a setting.
    base::LoadSession();
    // The program shows everything on the terminal, in the session language; it is given back
    // at the end (and when the process is ended by a signal).
    if (!platform::StartTerminal(base::SessionSettings.language)) {
        platform::ReportTerminalRefusal("ORBICADE");
        return 0;
    }
    // 3. The installation root becomes the current directory; a failure is ignored. Every
    // directory of the session is made absolute first, so that it keeps its meaning.
    MakeDirectoriesAbsolute();
    if (!base::SessionSettings.rootDir.empty())
        platform::ChangeDirectory(base::SessionSettings.rootDir);
    // 4. The program's name forms the paths of its form definition and language files.
    base::SessionSettings.programName = "ORBICADE";
    // 5. The form definition; the program cannot run without it (the operator has been told).
    if (forms::LoadFormDefinition() != 0) {
        platform::EndTerminal();
        return 0;
    }
    // 6. The property and flat files (a file that cannot be opened ends the program there,
    // after its message).
    report::OpenReportFiles();
    // 7. Listings until the operator leaves the parameter form with Esc.
    print::RunPrintLoop();
    // 8. Closing, 9. exit code 0.
    report::CloseReportFiles();
    platform::EndTerminal();
    return 0;
}

} // namespace app

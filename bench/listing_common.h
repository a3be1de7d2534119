// Shared by the listing benchmarks (listing_bench.cpp: local files; server_bench.cpp: files on
// a database server; export_bench.cpp: the listing exported): generated installations (made
// once into bench-data/<flats>/ of the build directory, or $ORB_BENCH_DIR, and kept), the
// listing as the print run does it, and the peer's page layout, so every variant writes its
// print file with the same writer.
#pragma once

#include "base/session.h"
#include "data/datafiles.h"
#include "print/printfile.h"
#include "report/listing.h"
#include "report/records.h"
#include "text/calendar.h"
#include "text/dateformat.h"
#include "text/numberformat.h"
#include "text/texthelpers.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;


namespace benchlisting {

namespace fs = std::filesystem;

// The sizes measured; ORB_BENCH_SIZES (e.g. "10000,100000") measures fewer.
inline std::vector<long> Sizes(std::vector<long> sizes = {10000, 100000, 1000000}) {
    const char* list = std::getenv("ORB_BENCH_SIZES");
    if (!list || !*list) return sizes;
    sizes.clear();
    for (const char* p = list; *p;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p) break;
        if (n > 0) sizes.push_back(n);
        p = *end == ',' ? end + 1 : end;
    }
    return sizes;
}
inline const std::string kCompany = "ADMINISTRACI\xE0 DE FINQUES MONTSENY, S.L.";
// Listings of May 2025: the generated data has a third of its contracts expiring before June 2025.
inline const char* kListingDate = "20250501";

inline fs::path BuildDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

inline fs::path DataRoot() {
    const char* dir = std::getenv("ORB_BENCH_DIR");
    return dir && *dir ? fs::path(dir) : BuildDir() / "bench-data";
}

inline void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

inline std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

inline void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

inline int64_t Number(std::string_view packed) {
    return std::atoll(text::UnpackDigits(packed).c_str());
}

// The peer's tables: the same records with their fields as SQL values (codes as numbers, dates
// as ISO texts, texts as their code page 850 bytes).
inline void LoadPeer(const fs::path& dir) {
    fs::remove(dir / "peer.db");
    sqlite3* db = nullptr;
    sqlite3_open((dir / "peer.db").c_str(), &db);
    Exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
             "CREATE TABLE properties(code INTEGER PRIMARY KEY, address BLOB, kind TEXT);"
             "CREATE TABLE flats(code INTEGER PRIMARY KEY, holder BLOB, name BLOB, address BLOB,"
             " start TEXT, months INTEGER); BEGIN;");
    sqlite3_stmt* property = nullptr;
    sqlite3_stmt* flat = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO properties VALUES(?,?,?)", -1, &property, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO flats VALUES(?,?,?,?,?,?)", -1, &flat, nullptr);
    const std::string properties = ReadAll(dir / "properties.raw");
    for (size_t at = 0; at + sizeof(report::PropertyRecord) <= properties.size();
         at += sizeof(report::PropertyRecord)) {
        report::PropertyRecord p;
        std::memcpy(&p, properties.data() + at, sizeof p);
        sqlite3_bind_int64(property, 1, Number({p.propertyCode, 2}));
        sqlite3_bind_blob(property, 2, p.propertyAddress, sizeof p.propertyAddress,
                          SQLITE_TRANSIENT);
        sqlite3_bind_text(property, 3, &p.addressKind, 1, SQLITE_TRANSIENT);
        sqlite3_step(property);
        sqlite3_reset(property);
    }
    const std::string flats = ReadAll(dir / "flats.raw");
    for (size_t at = 0; at + sizeof(report::FlatRecord) <= flats.size();
         at += sizeof(report::FlatRecord)) {
        report::FlatRecord f;
        std::memcpy(&f, flats.data() + at, sizeof f);
        sqlite3_bind_int64(flat, 1, Number({f.flatCode, 4}));
        sqlite3_bind_blob(flat, 2, f.holderName, sizeof f.holderName, SQLITE_TRANSIENT);
        sqlite3_bind_blob(flat, 3, f.flatName, sizeof f.flatName, SQLITE_TRANSIENT);
        sqlite3_bind_blob(flat, 4, f.flatAddress, sizeof f.flatAddress, SQLITE_TRANSIENT);
        const std::string start(f.contractStart, 4);
        if (start == text::kZeroDate) {
            sqlite3_bind_null(flat, 5);
        } else {
            const std::string iso = text::FormatDate(start, -1, "dma");
            sqlite3_bind_text(flat, 5, iso.c_str(), -1, SQLITE_TRANSIENT);
        }
        sqlite3_bind_int(flat, 6, report::ContractMonths(f));
        sqlite3_step(flat);
        sqlite3_reset(flat);
    }
    sqlite3_finalize(property);
    sqlite3_finalize(flat);
    Exec(db, "COMMIT;");
    sqlite3_close(db);
}

// Generates the installation of a size once: raw records, the two data files loaded through
// the record manager, the SQLite copy for the peer, Nuvo.ini.
inline fs::path Installation(long flats) {
    const fs::path dir = DataRoot() / std::to_string(flats);
    if (fs::exists(dir / "ready")) return dir;
    fs::remove_all(dir);
    fs::create_directories(dir / "root" / "DADES");
    fs::create_directories(dir / "root" / "ddf");
    fs::create_directories(dir / "ours");
    fs::create_directories(dir / "peer");
    for (const char* name : {"FinquesV.xdf", "DepartaV.xdf"})
        fs::copy_file(fs::path(ORB_SOURCE_DIR) / "demo" / "ddf" / name,
                      dir / "root" / "ddf" / name);
    const fs::path build = BuildDir();
    std::fprintf(stderr, "generating %ld flats in %s\n", flats, dir.c_str());
    Run(Quoted(build / "orbicade-gendata") + " bench " + std::to_string(flats) + " " +
        Quoted(dir / "properties.raw") + " " + Quoted(dir / "flats.raw"));
    const fs::path recman = build / "recman";
    const struct {
        const char* file;
        const char* raw;
    } files[] = {{"FinquesV", "properties.raw"}, {"DepartaV", "flats.raw"}};
    for (const auto& f : files) {
        const fs::path data = dir / "root" / "DADES" / (std::string(f.file) + ".dat");
        Run(Quoted(recman) + " create " + Quoted(data) + " " +
            Quoted(dir / "root" / "ddf" / (std::string(f.file) + ".xdf")) + " >/dev/null");
        Run(Quoted(recman) + " load " + Quoted(data) + " < " + Quoted(dir / f.raw) + " >/dev/null");
    }
    LoadPeer(dir);
    std::ofstream(dir / "root" / "Nuvo.ini", std::ios::binary)
        << "[Usuari]\r\nDatCaracter=/\r\nDatOrdre=DMA\r\n[Empresa]\r\nNom=" << kCompany << "\r\n";
    std::ofstream(dir / "ready") << "ready\n";
    return dir;
}

// The session of a listing: the installation root and the work directory (print file).
inline void UseInstallation(const fs::path& root, const fs::path& work) {
    fs::create_directories(work);
    base::SessionSettings = {};
    base::SessionSettings.rootDir = root.string() + "/";
    base::SessionSettings.workDir = work.string() + "/";
    base::SessionSettings.language = "CAT";
    base::SessionSettings.programName = "ORBICADE";
    base::SessionSettings.outputDevice = "LPT1";
    ::setenv("ARXROOT", base::SessionSettings.rootDir.c_str(), 1);
    text::ForgetDateSettings();
    text::ForgetNumberSettings();
    report::ListingDate = text::PackDigits(kListingDate);
    report::FromFlatKey = text::PackDigits("00000000");
    report::ToFlatKey = text::PackDigits("99999999");
}

// Ours: what the print run does for one listing, files opened and closed around it.
inline void OurListing(const fs::path& root, const fs::path& work) {
    UseInstallation(root, work);
    report::OpenReportFiles();
    print::OpenPrintFile(base::SessionSettings.outputDevice);
    report::PrintExpiryListing();
    report::CloseReportFiles();
}

void PeerHeader(int16_t page, const std::string& title) {
    print::StartPage(66);
    print::PrintControl("@e");
    print::PrintText(1, kCompany, 0);
    print::SetAlignment("D");
    char pageText[32];
    std::snprintf(pageText, sizeof pageText, "P\xB7GINA%4d", page);
    print::PrintText(85, pageText, 2);
    print::PrintText(static_cast<int16_t>((96 - static_cast<int>(title.size())) / 2), title, 2);
    print::PrintControl("q");
    print::PrintText(1, "REBUT", 0);
    print::PrintText(13,
                     "ADRE\x80"
                     "A",
                     0);
    print::PrintText(48, "DEPART.", 0);
    print::PrintText(64, "TITULAR", 0);
    print::PrintText(100, "CONTRACTE", 0);
    print::SetAlignment("D");
    print::PrintText(116, "DUR.", 0);
    print::SetAlignment("E");
    print::PrintText(126, "VENCIMENT", 1);
    print::PrintText(1, std::string(135, '-'), 1);
}

// Writes the peer's print file from its query's rows: `next` fills the seven columns of the
// next line (number, address, flat, holder, start, months, expiry) and returns false after
// the last.
template <typename NextRow> void WritePeerListing(NextRow next) {
    const std::string title = "RELACI\xE0 DE CONTRACTES QUE VENCEN DURANT " +
                              text::FoldCapitals(text::FormatDate(report::ListingDate, 2, "ma"));
    print::OpenPrintFile(base::SessionSettings.outputDevice);
    std::string_view column[7];
    int16_t page = 0;
    int lines = 0;
    while (next(column)) {
        if (lines++ % 55 == 0) PeerHeader(++page, title);
        print::PrintText(1, column[0], 0);
        print::PrintText(13, column[1], 0);
        print::PrintText(48, column[2], 0);
        print::PrintText(64, column[3], 0);
        print::PrintText(100, column[4], 0);
        print::SetAlignment("D");
        print::PrintText(116, column[5], 0);
        print::SetAlignment("E");
        print::PrintText(126, column[6], 1);
    }
    print::ClosePrintFile();
}

// Collects the time per iteration of each run for the closing ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
                cpuSeconds[run.benchmark_name()] =
                    run.cpu_accumulated_time / static_cast<double>(run.iterations);
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds, cpuSeconds;
};

} // namespace benchlisting

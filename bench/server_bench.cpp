// Data files on a database server, over a Unix socket and over TCP loopback, against what a
// user would write instead on the same server, each ratio measured in the same run:
//
// - listing/<flats>/<link>: the contract expiry listing end to end (open the two server
//   files, write the print file, close), against server_peer/<flats>/<link>: one SQL query in
//   PostgreSQL over the same records in plain tables that selects, orders and formats the
//   lines, written with the same print-file writer. Both print files are compared byte for
//   byte before timing. Sizes: ORB_BENCH_SIZES (default 100000,1000000).
// - getnext/<link>: Get Next in key order over 1 000 000 records of 64 bytes, against a raw
//   libpq cursor (FETCH 4096 at a time, binary) over the same index, copying the same bytes.
// - getequal/<link>: Get Equal on random keys against a raw prepared SELECT, one round trip
//   each.
// - concurrent: 20 listings at once, each a process with its own installation root reaching
//   the server over TCP, while a writer loads flats (without contracts, so the listings stay
//   the same) into the flats file; every print file must equal the single listing's.
//
// The program starts a throwaway cluster (tests/recman/pg_cluster.sh, shared_buffers 1 GB) and
// removes it at the end. The local installations come from listing_bench's generator
// (bench-data/ of the build directory or ORB_BENCH_DIR, kept between runs).
#include "listing_common.h"
#include "recman/btrcall.h"
#include "recman/locator.h"
#include "recman_records.h"

#include <libpq-fe.h>

#include <chrono>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace benchlisting;

// ---- The cluster ----

struct ClusterRun {
    fs::path env;
    std::string socket, port, user;
    ClusterRun() {
        char name[] = "/tmp/server-bench-XXXXXX";
        env = fs::path(mkdtemp(name)) / "pg.env";
        Run("PG_CLUSTER_OPTIONS='-c shared_buffers=1GB -c max_wal_size=4GB' bash " +
            Quoted(fs::path(ORB_SOURCE_DIR) / "tests/recman/pg_cluster.sh") + " start " +
            Quoted(env) + " >/dev/null");
        std::ifstream in(env);
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind("socket=", 0) == 0) socket = line.substr(7);
            if (line.rfind("port=", 0) == 0) port = line.substr(5);
            if (line.rfind("user=", 0) == 0) user = line.substr(5);
        }
    }
    ~ClusterRun() {
        std::system(("bash " + Quoted(fs::path(ORB_SOURCE_DIR) / "tests/recman/pg_cluster.sh") +
                     " stop " + Quoted(env) + " >/dev/null 2>&1")
                        .c_str());
        fs::remove_all(env.parent_path());
    }
    std::string Connect(bool tcp) const {
        return "host=" + (tcp ? std::string("127.0.0.1") : socket) + " port=" + port +
               " dbname=recman user=" + user;
    }
};

ClusterRun* cluster = nullptr;
const char* LinkName(bool tcp) {
    return tcp ? "tcp" : "socket";
}

PGconn* Raw(bool tcp) {
    PGconn* c = PQconnectdb(cluster->Connect(tcp).c_str());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    PQsetNoticeProcessor(c, [](void*, const char*) {}, nullptr);
    return c;
}

void RawExec(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    ExecStatusType st = PQresultStatus(r);
    std::string error = PQresultErrorMessage(r);
    PQclear(r);
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK) throw std::runtime_error(error);
}

void WriteLocatorFile(const fs::path& path, bool tcp, const std::string& table) {
    std::ofstream(path, std::ios::binary)
        << recman::LocatorText(recman::Locator{cluster->Connect(tcp), table});
}

// ---- Installations on the server ----

struct ServerInstallation {
    fs::path local;  // the generated local installation (listing_bench's)
    fs::path socket; // installation roots whose data files are locators
    fs::path tcp;
};
std::map<long, ServerInstallation> installations;

// A root like the local one, its data files locators of the tables.
void MakeRoot(const fs::path& root, const fs::path& localRoot, bool tcp, long flats) {
    fs::remove_all(root);
    fs::create_directories(root / "DADES");
    fs::copy(localRoot / "ddf", root / "ddf", fs::copy_options::recursive);
    fs::copy_file(localRoot / "Nuvo.ini", root / "Nuvo.ini");
    WriteLocatorFile(root / "DADES" / "FinquesV.dat", tcp, "finques" + std::to_string(flats));
    WriteLocatorFile(root / "DADES" / "DepartaV.dat", tcp, "departa" + std::to_string(flats));
}

std::string Hex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "\\\\x";
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// The peer's tables on the server: the same records with their fields as SQL values, as
// listing_bench's SQLite peer has them.
void LoadServerPeer(const fs::path& dir, long flats) {
    PGconn* c = Raw(false);
    const std::string n = std::to_string(flats);
    RawExec(c, "DROP TABLE IF EXISTS peer_properties_" + n + ", peer_flats_" + n);
    RawExec(c, "CREATE TABLE peer_properties_" + n +
                   " (code integer PRIMARY KEY, address bytea, kind text)");
    RawExec(c, "CREATE TABLE peer_flats_" + n +
                   " (code integer PRIMARY KEY, holder bytea, name bytea, address bytea, start "
                   "date, months integer)");
    auto copy = [&](const std::string& table, const std::string& text) {
        PGresult* start = PQexec(c, ("COPY " + table + " FROM STDIN").c_str());
        const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
        PQclear(start);
        if (!copying) throw std::runtime_error("copy " + table + ": " + PQerrorMessage(c));
        if (PQputCopyData(c, text.data(), static_cast<int>(text.size())) != 1 ||
            PQputCopyEnd(c, nullptr) != 1)
            throw std::runtime_error("copy");
        PGresult* r = PQgetResult(c);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        while ((r = PQgetResult(c)))
            PQclear(r);
        if (!ok) throw std::runtime_error("copy " + table);
    };
    std::string text;
    const std::string properties = ReadAll(dir / "properties.raw");
    for (size_t at = 0; at + sizeof(report::PropertyRecord) <= properties.size();
         at += sizeof(report::PropertyRecord)) {
        report::PropertyRecord p;
        std::memcpy(&p, properties.data() + at, sizeof p);
        text += std::to_string(Number({p.propertyCode, 2})) + "\t" +
                Hex({p.propertyAddress, sizeof p.propertyAddress}) + "\t" +
                std::string(1, p.addressKind) + "\n";
    }
    copy("peer_properties_" + n, text);
    text.clear();
    const std::string flatsRaw = ReadAll(dir / "flats.raw");
    for (size_t at = 0; at + sizeof(report::FlatRecord) <= flatsRaw.size();
         at += sizeof(report::FlatRecord)) {
        report::FlatRecord f;
        std::memcpy(&f, flatsRaw.data() + at, sizeof f);
        const std::string start(f.contractStart, 4);
        text += std::to_string(Number({f.flatCode, 4})) + "\t" +
                Hex({f.holderName, sizeof f.holderName}) + "\t" +
                Hex({f.flatName, sizeof f.flatName}) + "\t" +
                Hex({f.flatAddress, sizeof f.flatAddress}) + "\t" +
                (start == text::kZeroDate ? std::string("\\N")
                                          : text::FormatDate(start, -1, "dma")) +
                "\t" + std::to_string(report::ContractMonths(f)) + "\n";
        if (text.size() > (64 << 20)) {
            copy("peer_flats_" + n, text);
            text.clear();
        }
    }
    copy("peer_flats_" + n, text);
    RawExec(c, "ANALYZE peer_properties_" + n + "; ANALYZE peer_flats_" + n);
    PQfinish(c);
}

ServerInstallation ServerInstall(long flats) {
    ServerInstallation s;
    s.local = Installation(flats);
    const fs::path base = s.local / "server";
    s.socket = base / "socket";
    s.tcp = base / "tcp";
    // The local data files, copied and moved to the server with recman move.
    const fs::path staging = base / "staging";
    fs::remove_all(staging);
    fs::create_directories(staging);
    const fs::path recman = BuildDir() / "recman";
    for (const char* file : {"FinquesV", "DepartaV"}) {
        fs::copy_file(s.local / "root" / "DADES" / (std::string(file) + ".dat"),
                      staging / (std::string(file) + ".dat"));
        std::string table = (std::string(file) == "FinquesV" ? "finques" : "departa") +
                            std::to_string(flats);
        Run(Quoted(recman) + " move " + Quoted(staging / (std::string(file) + ".dat")) + " '" +
            cluster->Connect(false) + "' --table " + table + " >/dev/null");
    }
    fs::remove_all(staging);
    PGconn* c = Raw(false);
    RawExec(c, "VACUUM ANALYZE");
    PQfinish(c);
    MakeRoot(s.socket, s.local / "root", false, flats);
    MakeRoot(s.tcp, s.local / "root", true, flats);
    LoadServerPeer(s.local, flats);
    return s;
}

// ---- The listing and its peer ----

const char* kServerPeerQuery = R"(
WITH selected AS (
  SELECT f.code, f.holder, f.name, f.start, f.months,
         CASE WHEN p.kind = 'P' THEN f.address ELSE p.address END AS address,
         (f.start + make_interval(months => f.months))::date - 1 AS expiry
  FROM peer_flats_%1$s f JOIN peer_properties_%1$s p ON p.code = f.code / 10000
  WHERE f.code BETWEEN $1::int AND $2::int AND f.start IS NOT NULL AND f.months > 0)
SELECT lpad((code / 10000 %% 1000)::text, 3, '0') || lpad((code %% 1000)::text, 3, '0'),
       address, name, holder,
       rpad(extract(day FROM start)::int || '/' || extract(month FROM start)::int || '/' ||
            extract(year FROM start)::int, 10),
       lpad(months::text, 4),
       rpad(extract(day FROM expiry)::int || '/' || extract(month FROM expiry)::int || '/' ||
            extract(year FROM expiry)::int, 10)
FROM selected WHERE to_char(expiry, 'YYYY-MM') <= $3::text ORDER BY code)";

void ServerPeerListing(long flats, bool tcp, const fs::path& work) {
    UseInstallation(installations.at(flats).socket, work);
    PGconn* c = Raw(tcp);
    char sql[4096];
    std::snprintf(sql, sizeof sql, kServerPeerQuery, std::to_string(flats).c_str());
    const char* values[3] = {"0", "99999999", "2025-05"};
    PGresult* r = PQexecParams(c, sql, 3, nullptr, values, nullptr, nullptr, 1);
    if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r));
    int row = 0;
    const int rows = PQntuples(r);
    WritePeerListing([&](std::string_view* column) {
        if (row == rows) return false;
        for (int i = 0; i < 7; ++i)
            column[i] = std::string_view(PQgetvalue(r, row, i),
                                         static_cast<size_t>(PQgetlength(r, row, i)));
        ++row;
        return true;
    });
    PQclear(r);
    PQfinish(c);
}

fs::path WorkDir(const std::string& name) {
    return DataRoot() / "server-work" / name;
}

void BM_Listing(benchmark::State& state) {
    const long flats = state.range(0);
    const bool tcp = state.range(1);
    const ServerInstallation& s = installations.at(flats);
    for (auto _ : state)
        OurListing(tcp ? s.tcp : s.socket, WorkDir("ours"));
    state.counters["flats/s"] = benchmark::Counter(static_cast<double>(flats),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ServerPeer(benchmark::State& state) {
    const long flats = state.range(0);
    const bool tcp = state.range(1);
    for (auto _ : state)
        ServerPeerListing(flats, tcp, WorkDir("peer"));
    state.counters["flats/s"] = benchmark::Counter(static_cast<double>(flats),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

// ---- Get Next and Get Equal against raw libpq ----

struct WalkFile {
    fs::path dir;
    std::string socketPath, tcpPath;
    WalkFile() {
        dir = DataRoot() / "server-walk";
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string local = (dir / "walk.dat").string();
        const std::string dict = benchrecords::Dictionary(dir.string());
        {
            std::ofstream raw(dir / "records.raw", std::ios::binary);
            for (uint32_t i = 0; i < benchrecords::kRecords; ++i)
                raw << benchrecords::Record(static_cast<uint32_t>(
                    (uint64_t{i} * 2654435761u) % benchrecords::kRecords));
        }
        const fs::path recman = BuildDir() / "recman";
        Run(Quoted(recman) + " create " + Quoted(local) + " " + Quoted(dict) + " >/dev/null");
        Run(Quoted(recman) + " load " + Quoted(local) + " < " + Quoted(dir / "records.raw") +
            " 2>/dev/null");
        Run(Quoted(recman) + " move " + Quoted(local) + " '" + cluster->Connect(false) +
            "' --table walk >/dev/null");
        fs::remove(dir / "records.raw");
        socketPath = local;
        tcpPath = (dir / "walk-tcp.dat").string();
        WriteLocatorFile(tcpPath, true, "walk");
        PGconn* c = Raw(false);
        RawExec(c, "VACUUM ANALYZE recman_walk");
        PQfinish(c);
    }
};
// Made on first use, so that a run filtered to the listings does not build it.
WalkFile& Walk() {
    static WalkFile file;
    return file;
}

struct Opened {
    uint8_t block[128] = {};
    explicit Opened(const std::string& path) {
        std::string owner(1, '\0'), p = path;
        int32_t length = 1;
        if (recman::BTRCALL(recman::kOpOpen, block, owner.data(), &length, p.data(),
                            static_cast<uint8_t>(p.size()), 0) != 0)
            throw std::runtime_error("open " + path);
    }
    ~Opened() { recman::BTRCALL(recman::kOpClose, block, nullptr, nullptr, nullptr, 0, 0); }
};

uint32_t WalkOurs(Opened& f) {
    std::string data(1536, ' ');
    char keyBuf[256] = {};
    int32_t length = 1536;
    uint32_t n = 0;
    int16_t st = recman::BTRCALL(recman::kOpGetFirst, f.block, data.data(), &length, keyBuf, 255, 0);
    while (st == 0) {
        ++n;
        benchmark::DoNotOptimize(data.data());
        length = 1536;
        st = recman::BTRCALL(recman::kOpGetNext, f.block, data.data(), &length, keyBuf, 255, 0);
    }
    return n;
}

// The same walk through a server-side cursor on the key's index, 4096 rows a fetch (the
// longest run we read ahead), binary rows, the record copied as we do.
uint32_t WalkRaw(PGconn* c) {
    RawExec(c, "BEGIN");
    RawExec(c, "DECLARE w NO SCROLL CURSOR FOR SELECT pos, ver, data, k0, q0 FROM recman_walk "
               "WHERE k0 IS NOT NULL ORDER BY k0, q0");
    std::string data(1536, ' ');
    uint32_t n = 0;
    for (;;) {
        PGresult* r = PQexecParams(c, "FETCH 4096 FROM w", 0, nullptr, nullptr, nullptr, nullptr, 1);
        const int rows = PQntuples(r);
        for (int i = 0; i < rows; ++i) {
            std::memcpy(data.data(), PQgetvalue(r, i, 2), static_cast<size_t>(PQgetlength(r, i, 2)));
            benchmark::DoNotOptimize(PQgetvalue(r, i, 3));
            benchmark::DoNotOptimize(data.data());
            ++n;
        }
        PQclear(r);
        if (rows == 0) break;
    }
    RawExec(c, "CLOSE w");
    RawExec(c, "COMMIT");
    return n;
}

void BM_GetNext(benchmark::State& state) {
    const bool tcp = state.range(0);
    Opened f(tcp ? Walk().tcpPath : Walk().socketPath);
    PGconn* c = Raw(tcp);
    double ours = 0, raw = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        uint32_t a = WalkRaw(c);
        auto t1 = std::chrono::steady_clock::now();
        uint32_t b = WalkOurs(f);
        auto t2 = std::chrono::steady_clock::now();
        if (a != benchrecords::kRecords || b != benchrecords::kRecords)
            state.SkipWithError("record count differs");
        raw += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    PQfinish(c);
    const double n = static_cast<double>(benchrecords::kRecords) * state.iterations();
    state.counters["ours_per_s"] = n / ours;
    state.counters["raw_per_s"] = n / raw;
    state.counters["ratio"] = raw / ours;
}

void BM_GetEqual(benchmark::State& state) {
    const bool tcp = state.range(0);
    Opened f(tcp ? Walk().tcpPath : Walk().socketPath);
    PGconn* c = Raw(tcp);
    PGresult* prep = PQprepare(c, "eq",
                               "SELECT pos, ver, data, k0, q0 FROM recman_walk WHERE k0 = $1::bytea "
                               "ORDER BY k0, q0 LIMIT 1",
                               0, nullptr);
    PQclear(prep);
    std::mt19937 rng(5);
    std::string data(1536, ' ');
    char keyBuf[256] = {};
    double ours = 0, raw = 0;
    const int each = 2000;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < each; ++i) {
            uint32_t id = rng() % benchrecords::kRecords;
            char form[4] = {static_cast<char>(id >> 24), static_cast<char>(id >> 16),
                            static_cast<char>(id >> 8), static_cast<char>(id)};
            const char* values[1] = {form};
            int lengths[1] = {4}, formats[1] = {1};
            PGresult* r = PQexecPrepared(c, "eq", 1, values, lengths, formats, 1);
            if (PQntuples(r) != 1) state.SkipWithError("raw: record not found");
            else std::memcpy(data.data(), PQgetvalue(r, 0, 2), static_cast<size_t>(PQgetlength(r, 0, 2)));
            PQclear(r);
        }
        auto t1 = std::chrono::steady_clock::now();
        for (int i = 0; i < each; ++i) {
            uint32_t id = rng() % benchrecords::kRecords;
            std::memcpy(keyBuf, &id, 4);
            int32_t length = 1536;
            if (recman::BTRCALL(recman::kOpGetEqual, f.block, data.data(), &length, keyBuf, 4, 0))
                state.SkipWithError("record not found");
        }
        auto t2 = std::chrono::steady_clock::now();
        raw += std::chrono::duration<double>(t1 - t0).count();
        ours += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    PQfinish(c);
    const double n = static_cast<double>(each) * state.iterations();
    state.counters["ours_per_s"] = n / ours;
    state.counters["raw_per_s"] = n / raw;
    state.counters["ratio"] = raw / ours;
}

// ---- 20 listings at once and a writer ----

void BM_Concurrent(benchmark::State& state) {
    const long flats = state.range(0);
    const int listings = 20;
    const ServerInstallation& s = installations.at(flats);
    OurListing(s.tcp, WorkDir("reference"));
    const std::string expected = ReadAll(WorkDir("reference") / "zazirivi.tmp");
    // The writer's flats: copies of existing flats under flat numbers 9000 and up, without a
    // contract, so no listing selects them whenever they arrive.
    const fs::path extra = WorkDir("writer") / "flats.raw";
    fs::create_directories(extra.parent_path());
    {
        const std::string flatsRaw = ReadAll(s.local / "flats.raw");
        std::ofstream out(extra, std::ios::binary);
        const size_t count = std::min<size_t>(flatsRaw.size() / sizeof(report::FlatRecord), 5000);
        for (size_t i = 0; i < count; ++i) {
            report::FlatRecord f;
            std::memcpy(&f, flatsRaw.data() + i * sizeof f, sizeof f);
            std::string code = text::UnpackDigits({f.flatCode, 4});
            code = code.substr(0, 4) + std::to_string(9000 + i % 1000);
            std::memcpy(f.flatCode, text::PackDigits(code).data(), 4);
            std::memcpy(f.contractStart, text::kZeroDate.data(), 4);
            f.contractMonths[0] = f.contractMonths[1] = 0;
            out.write(reinterpret_cast<const char*>(&f), sizeof f);
        }
    }
    std::vector<fs::path> roots;
    for (int i = 0; i < listings; ++i) {
        fs::path root = DataRoot() / "server-roots" / std::to_string(i);
        MakeRoot(root, s.local / "root", true, flats);
        roots.push_back(root);
    }
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        pid_t writer = fork();
        if (writer == 0) {
            const std::string cmd = Quoted(BuildDir() / "recman") + " load " +
                                    Quoted(s.tcp / "DADES" / "DepartaV.dat") + " < " +
                                    Quoted(extra) + " >/dev/null 2>&1";
            _exit(std::system(cmd.c_str()) == 0 ? 0 : 1);
        }
        std::vector<pid_t> children;
        for (int i = 0; i < listings; ++i) {
            pid_t pid = fork();
            if (pid == 0) {
                try {
                    OurListing(roots[i], WorkDir("c" + std::to_string(i)));
                } catch (...) {
                    _exit(2);
                }
                _exit(ReadAll(WorkDir("c" + std::to_string(i)) / "zazirivi.tmp") == expected ? 0
                                                                                            : 3);
            }
            children.push_back(pid);
        }
        int failed = 0;
        for (pid_t pid : children) {
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
        }
        auto t1 = std::chrono::steady_clock::now();
        int wstatus = 0;
        waitpid(writer, &wstatus, 0);
        auto t2 = std::chrono::steady_clock::now();
        if (failed) state.SkipWithError("a listing's print file differs");
        if (!WIFEXITED(wstatus) || WEXITSTATUS(wstatus) != 0) state.SkipWithError("the writer failed");
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);
        state.counters["flats/s (all listings)"] = listings * static_cast<double>(flats) / seconds;
        state.counters["writer flats/s"] =
            static_cast<double>(fs::file_size(extra) / sizeof(report::FlatRecord)) /
            std::chrono::duration<double>(t2 - t0).count();
    }
}

} // namespace

int Measure(const std::vector<long>& sizes);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const char* list = std::getenv("ORB_BENCH_SIZES");
    if (!list || !*list) ::setenv("ORB_BENCH_SIZES", "100000,1000000", 1);
    const std::vector<long> sizes = Sizes();
    ClusterRun run;
    cluster = &run;
    // A failure on the way ends the program through here, so the cluster is removed.
    try {
        return Measure(sizes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_bench: %s\n", e.what());
        return 1;
    }
}

int Measure(const std::vector<long>& sizes) {
    for (long size : sizes) {
        installations[size] = ServerInstall(size);
        for (bool tcp : {false, true}) {
            OurListing(tcp ? installations[size].tcp : installations[size].socket,
                       WorkDir("ours"));
            ServerPeerListing(size, tcp, WorkDir("peer"));
            const std::string ours = ReadAll(WorkDir("ours") / "zazirivi.tmp");
            const std::string peer = ReadAll(WorkDir("peer") / "zazirivi.tmp");
            const std::string local = [&] {
                benchlisting::OurListing(installations[size].local / "root", WorkDir("local"));
                return ReadAll(WorkDir("local") / "zazirivi.tmp");
            }();
            if (ours != peer || ours != local || ours.size() < 1000) {
                std::fprintf(stderr, "%ld flats (%s): listing, SQL peer and local listing differ "
                                     "(%zu, %zu, %zu bytes)\n",
                             size, LinkName(tcp), ours.size(), peer.size(), local.size());
                return 1;
            }
        }
        for (bool tcp : {false, true}) {
            for (auto* bm : {benchmark::RegisterBenchmark("listing", BM_Listing),
                             benchmark::RegisterBenchmark("server_peer", BM_ServerPeer)})
                bm->Args({size, tcp})
                    ->Unit(benchmark::kMillisecond)
                    ->MinTime(size >= 1000000 ? 0.1 : 1.0)
                    ->UseRealTime();
        }
    }
    for (bool tcp : {false, true}) {
        benchmark::RegisterBenchmark("getnext", BM_GetNext)
            ->Arg(tcp)
            ->UseManualTime()
            ->Iterations(3)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("getequal", BM_GetEqual)
            ->Arg(tcp)
            ->UseManualTime()
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("concurrent", BM_Concurrent)
        ->Arg(sizes.front())
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ours as a fraction of the peer's flats per second, by elapsed time (goal: at least 0.5).
    std::printf("\n%10s %8s %14s %14s %12s\n", "flats", "link", "listing/s", "peer/s",
                "ours/peer");
    for (long size : sizes)
        for (int tcp = 0; tcp < 2; ++tcp) {
            const std::string arg = "/" + std::to_string(size) + "/" + std::to_string(tcp) + "/";
            double ours = 0, peer = 0;
            for (const auto& [name, s] : reporter.seconds) {
                if (name.rfind("listing" + arg, 0) == 0) ours = s;
                if (name.rfind("server_peer" + arg, 0) == 0) peer = s;
            }
            if (ours > 0 && peer > 0)
                std::printf("%10ld %8s %14.0f %14.0f %12.2f\n", size, LinkName(tcp), size / ours,
                            size / peer, peer / ours);
        }
    benchmark::Shutdown();
    return 0;
}

// The contract expiry listing end to end (open the data files, write the listing into the
// print file, close everything) over installations of 10 000, 100 000 and 1 000 000 flats,
// against the baseline a user would write instead, measured in the same run on the same data:
// one SQL query over the same records loaded into plain SQLite tables, its rows written as
// the same print-file lines with the same writer. Before timing, both print files are checked
// to be byte for byte the same.
//
// The installations are generated once into bench-data/<flats>/ of the build directory (or
// $ORB_BENCH_DIR) with orbicade-gendata and `recman load`, and kept for later runs.
// ORB_BENCH_SIZES=10000,100000 limits the sizes. Afterwards a table gives flats per second of both
// and the ratio ours/peer for each size.
#include "listing_common.h"

namespace {

using namespace benchlisting;

// The peer: one query selects, orders and formats the lines; the program only writes them.
const char* kPeerQuery = R"(
WITH selected AS (
  SELECT f.code, f.holder, f.name, f.start, f.months,
         CASE WHEN p.kind = 'P' THEN f.address ELSE p.address END AS address,
         date(f.start, '+' || f.months || ' months', '-1 day') AS expiry
  FROM flats f JOIN properties p ON p.code = f.code / 10000
  WHERE f.code BETWEEN ?1 AND ?2 AND f.start IS NOT NULL AND f.months > 0)
SELECT printf('%03d%03d', code / 10000 % 1000, code % 1000), address, name, holder,
       printf('%-10s', CAST(strftime('%d', start) AS INTEGER) || '/' ||
                       CAST(strftime('%m', start) AS INTEGER) || '/' || strftime('%Y', start)),
       printf('%4d', months),
       printf('%-10s', CAST(strftime('%d', expiry) AS INTEGER) || '/' ||
                       CAST(strftime('%m', expiry) AS INTEGER) || '/' || strftime('%Y', expiry))
FROM selected WHERE substr(expiry, 1, 7) <= ?3 ORDER BY code)";

void PeerListing(const fs::path& dir) {
    UseInstallation(dir / "root", dir / "peer");
    sqlite3* db = nullptr;
    sqlite3_open_v2((dir / "peer.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, kPeerQuery, -1, &query, nullptr);
    sqlite3_bind_int64(query, 1, 0);
    sqlite3_bind_int64(query, 2, 99999999);
    sqlite3_bind_text(query, 3, "2025-05", -1, SQLITE_STATIC);
    WritePeerListing([&](std::string_view* column) {
        if (sqlite3_step(query) != SQLITE_ROW) return false;
        for (int i = 0; i < 7; ++i)
            column[i] = std::string_view(static_cast<const char*>(sqlite3_column_blob(query, i)),
                                         static_cast<size_t>(sqlite3_column_bytes(query, i)));
        return true;
    });
    sqlite3_finalize(query);
    sqlite3_close(db);
}

void OurListing(const fs::path& dir) {
    benchlisting::OurListing(dir / "root", dir / "ours");
}

std::map<long, fs::path> installations;

void BM_Listing(benchmark::State& state) {
    const fs::path& dir = installations.at(state.range(0));
    for (auto _ : state)
        OurListing(dir);
    state.counters["flats/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SqlPeer(benchmark::State& state) {
    const fs::path& dir = installations.at(state.range(0));
    for (auto _ : state)
        PeerListing(dir);
    state.counters["flats/s"] = benchmark::Counter(static_cast<double>(state.range(0)),
                                                   benchmark::Counter::kIsIterationInvariantRate);
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<long> sizes = Sizes();
    for (long size : sizes) {
        installations[size] = Installation(size);
        // Both produce the same print file, or the comparison means nothing.
        OurListing(installations[size]);
        PeerListing(installations[size]);
        const std::string ours = ReadAll(installations[size] / "ours" / "zazirivi.tmp");
        const std::string peer = ReadAll(installations[size] / "peer" / "zazirivi.tmp");
        if (ours != peer || ours.size() < 1000) {
            std::fprintf(stderr,
                         "%ld flats: the listing and the SQL peer differ (%zu and %zu bytes)\n",
                         size, ours.size(), peer.size());
            return 1;
        }
        for (auto* bm : {benchmark::RegisterBenchmark("listing", BM_Listing),
                         benchmark::RegisterBenchmark("sql_peer", BM_SqlPeer)})
            bm->Arg(size)
                ->Unit(benchmark::kMillisecond)
                ->MinTime(size >= 1000000 ? 0.1 : 1.0)
                ->UseRealTime();
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Rates and ratios by elapsed time, and the ratio by processor time (steadier on a
    // machine shared with other work).
    std::printf("\n%10s %14s %14s %12s %12s\n", "flats", "listing/s", "sql peer/s", "ours/peer",
                "cpu ratio");
    for (long size : sizes) {
        const std::string arg = "/" + std::to_string(size) + "/min_time:";
        double ours = 0, peer = 0, oursCpu = 0, peerCpu = 0;
        for (const auto& [name, s] : reporter.seconds) {
            if (name.rfind("listing" + arg, 0) == 0) ours = s, oursCpu = reporter.cpuSeconds[name];
            if (name.rfind("sql_peer" + arg, 0) == 0) peer = s, peerCpu = reporter.cpuSeconds[name];
        }
        if (ours > 0 && peer > 0)
            std::printf("%10ld %14.0f %14.0f %12.2f %12.2f\n", size, size / ours, size / peer,
                        ours / peer, peerCpu > 0 ? oursCpu / peerCpu : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
// Exporting the contract expiry listing as the print program does, over the listings of the
// generated installations of 100 000 and 1 000 000 flats (listing_common.h; a third of the
// contracts selected): the print file read and saved as a workbook (.xlsx) and as CSV, against
// the baseline measured in the same run on the same print file: the print program saving the
// listing as a text file (read whole, laid out, written). Afterwards a table gives each format's
// time, its ratio to the text file, and the peak memory of each, measured in a process of its
// own (what it adds to the process): the exports read the print file as they go, so their
// memory does not grow with the number of rows, while the text file is made from the whole
// listing in memory. ORB_BENCH_SIZES=100000 measures fewer sizes.
#include "listing_common.h"
#include "zazirivi/exports.h"
#include "zazirivi/printdevices.h"
#include "zazirivi/printlayout.h"
#include "zazirivi/printreader.h"
#include "zazirivi/printtable.h"

#include <benchmark/benchmark.h>

#include <map>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace benchlisting;

namespace {

struct Listing {
    fs::path printFile;
    fs::path out;
    int64_t rows = 0;
};
std::map<long, Listing> listings;

enum Format { kText, kWorkbook, kCsv };
const char* const kFormatNames[] = {"text", "xlsx", "csv"};

// One save, as the print program makes it for a device line naming that format.
void Save(const Listing& listing, Format format) {
    const std::string printFile = listing.printFile.string();
    if (format == kText) {
        zazirivi::PrintDocument document;
        int32_t badLine = 0;
        if (zazirivi::ReadPrintFile(printFile, document, badLine) != zazirivi::kReadOk)
            throw std::runtime_error("unreadable print file");
        if (zazirivi::WriteTextFile(zazirivi::LayOutPages(document),
                                    (listing.out / "listing.txt").string()) != 0)
            throw std::runtime_error("text not written");
        return;
    }
    const zazirivi::PageWalk walk = zazirivi::FileWalk(printFile);
    zazirivi::PrintTable table;
    if (zazirivi::FindTable(walk, table) != zazirivi::kReadOk || table.rows != listing.rows)
        throw std::runtime_error("table not found");
    const int16_t written =
        format == kWorkbook
            ? zazirivi::WriteWorkbook(walk, table, (listing.out / "listing.xlsx").string())
            : zazirivi::WriteCsv(walk, table, (listing.out / "listing.csv").string());
    if (written != 0) throw std::runtime_error("export not written");
}

// A figure of /proc/self/status, in kilobytes.
long StatusKilobytes(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(name, 0) == 0) return std::atol(line.c_str() + std::strlen(name));
    return -1;
}

// The memory one save takes beyond what the process held before it, in megabytes: measured in
// a process of its own, whose peak resident size is reset before the save (the pages it shares
// with the benchmark program do not count).
double PeakMegabytes(const Listing& listing, Format format) {
    std::fflush(nullptr);
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) throw std::runtime_error("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::ofstream("/proc/self/clear_refs") << "5"; // resets the peak resident size
        const long before = StatusKilobytes("VmRSS:");
        long grown = -1;
        try {
            Save(listing, format);
            grown = StatusKilobytes("VmHWM:") - before;
        } catch (...) {
        }
        const ssize_t written = ::write(pipeEnds[1], &grown, sizeof grown);
        ::_exit(written == sizeof grown && grown >= 0 ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    long grown = -1;
    const ssize_t got = ::read(pipeEnds[0], &grown, sizeof grown);
    ::close(pipeEnds[0]);
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) ||
        got != sizeof grown)
        throw std::runtime_error("the measured save failed");
    return static_cast<double>(grown) / 1024.0;
}

void BM_Save(benchmark::State& state) {
    const Listing& listing = listings.at(state.range(0));
    const auto format = static_cast<Format>(state.range(1));
    for (auto _ : state)
        Save(listing, format);
    state.counters["rows/s"] = benchmark::Counter(static_cast<double>(listing.rows),
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

class TimeReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                seconds[run.benchmark_name()] =
                    run.real_accumulated_time / static_cast<double>(run.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    const std::vector<long> sizes = Sizes({100000, 1000000});
    for (long size : sizes) {
        const fs::path dir = Installation(size);
        OurListing(dir / "root", dir / "ours");
        Listing listing;
        listing.out = dir / "export";
        fs::create_directories(listing.out);
        listing.printFile = listing.out / "zazirivi.tmp";
        fs::copy_file(dir / "ours" / "zazirivi.tmp", listing.printFile,
                      fs::copy_options::overwrite_existing);
        zazirivi::PrintTable table;
        if (zazirivi::FindTable(zazirivi::FileWalk(listing.printFile.string()), table) !=
                zazirivi::kReadOk ||
            table.columns.size() != 7 || table.heading.empty()) {
            std::fprintf(stderr, "%ld flats: the listing's table was not found\n", size);
            return 1;
        }
        listing.rows = table.rows;
        listings[size] = listing;
        for (int format : {kText, kWorkbook, kCsv})
            benchmark::RegisterBenchmark(kFormatNames[format], BM_Save)
                ->Args({size, format})
                ->Unit(benchmark::kMillisecond)
                ->Iterations(size >= 1000000 ? 1 : 3)
                ->UseRealTime();
    }
    // Memory first, while the benchmark program holds nothing of an earlier save that a
    // measured process could reuse.
    std::map<std::pair<long, int>, double> memory;
    for (long size : sizes)
        for (int format : {kText, kWorkbook, kCsv})
            memory[{size, format}] = PeakMegabytes(listings[size], static_cast<Format>(format));
    TimeReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\n%10s %8s %8s %10s %10s %12s\n", "flats", "rows", "format", "seconds",
                "vs text", "memory MB");
    for (long size : sizes) {
        const Listing& listing = listings[size];
        double text = 0;
        for (int format : {kText, kWorkbook, kCsv}) {
            const std::string name = std::string(kFormatNames[format]) + "/" +
                                     std::to_string(size) + "/" + std::to_string(format);
            double seconds = 0;
            for (const auto& [n, s] : reporter.seconds)
                if (n.rfind(name, 0) == 0) seconds = s;
            if (format == kText) text = seconds;
            std::printf("%10ld %8lld %8s %10.2f %10.2f %12.1f\n", size,
                        static_cast<long long>(listing.rows), kFormatNames[format], seconds,
                        text > 0 ? seconds / text : 0.0, memory[{size, format}]);
        }
    }
    benchmark::Shutdown();
    return 0;
}

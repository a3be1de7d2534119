// Loading from an unload file: `recman load FILE --unload SAVEFILE` of 1 000 000 records
// against `recman load FILE` of the same records as raw bytes, both measured in the same run
// on files made from the same dictionary (the baseline is the plain load).
#include "recman/unload.h"
#include "recman_records.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace benchrecords;

// Runs the tool with standard input from a file; the seconds it took. Aborts when it fails.
double TimeTool(const std::vector<std::string>& args, const std::string& input) {
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(input.c_str(), "rb", stdin)) _exit(126);
        std::vector<char*> argv;
        std::string tool = ToolPath();
        argv.push_back(tool.data());
        std::vector<std::string> copy = args;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Loads {
    double raw = 0, unload = 0; // seconds
    Loads() {
        char name[] = "/tmp/recman-unload-bench-XXXXXX";
        const std::string dir = mkdtemp(name);
        const std::string dict = Dictionary(dir);
        const std::string rawFile = dir + "/records.raw", unloadFile = dir + "/records.unl";
        FILE* raw = std::fopen(rawFile.c_str(), "wb");
        FILE* unl = std::fopen(unloadFile.c_str(), "wb");
        // Ids in a scrambled order, as in the record manager's benchmark.
        for (uint32_t i = 0; i < kRecords; ++i) {
            const std::string r =
                Record(static_cast<uint32_t>((uint64_t{i} * 2654435761u) % kRecords));
            if (std::fwrite(r.data(), 1, r.size(), raw) != r.size() ||
                !recman::WriteUnloadRecord(unl, r))
                std::abort();
        }
        if (!recman::WriteUnloadEnd(unl) || std::fclose(unl) != 0 || std::fclose(raw) != 0)
            std::abort();
        const std::string plain = dir + "/plain.dat", fromUnload = dir + "/unload.dat";
        TimeTool({"create", plain, dict}, "/dev/null");
        TimeTool({"create", fromUnload, dict}, "/dev/null");
        this->raw = TimeTool({"load", plain}, rawFile);
        unload = TimeTool({"load", fromUnload, "--unload", unloadFile}, "/dev/null");
        std::filesystem::remove_all(dir);
    }
};

Loads& Measured() {
    static Loads loads;
    return loads;
}

void BM_LoadRawRecords(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(Measured().raw);
    state.counters["records_per_s"] = kRecords / Measured().raw;
}
BENCHMARK(BM_LoadRawRecords)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

void BM_LoadUnloadFile(benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(Measured().unload);
    state.counters["records_per_s"] = kRecords / Measured().unload;
    state.counters["rate_vs_raw_load"] = Measured().raw / Measured().unload;
}
BENCHMARK(BM_LoadUnloadFile)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();

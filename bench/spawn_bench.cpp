// Spawning and reaping a child through the process layer, against plain posix_spawn + waitpid
// measured in the same run. Prints both and their ratio.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "platform/process.hpp"
#include "results.hpp"

// Times the same child launch two ways, through the process layer and through bare posix_spawn,
// each iteration spawning a child and waiting for it to exit. The benchmark library passes each
// finished run to the reporter, which keeps its time by function name. Once all runs are over, the
// reporter prints both times with their ratio and records them as one result.
extern char** environ;

namespace {

constexpr const char* kProgram = "/bin/true";

void BM_ProcessLayer(benchmark::State& state) {
    for (auto _ : state) {
        tavro::platform::SpawnOptions o;
        o.program = kProgram;
        o.out = tavro::platform::Stdio::Null;
        o.err = tavro::platform::Stdio::Null;
        auto child = tavro::platform::spawn(std::move(o));
        if (!child) {
            state.SkipWithError(child.error().c_str());
            return;
        }
        (void)child->wait();
    }
}

void BM_PosixSpawn(benchmark::State& state) {
    // posix_spawn wants a null-terminated array of non-const pointers but leaves the strings
    // alone, hence the cast.
    char* argv[] = {const_cast<char*>(kProgram), nullptr};
    for (auto _ : state) {
        pid_t pid;
        if (posix_spawn(&pid, kProgram, nullptr, nullptr, argv, environ) != 0) {
            state.SkipWithError("posix_spawn failed");
            return;
        }
        int status;
        // Reaping inside the loop keeps zombies from piling up until the process limit stops
        // further spawns.
        waitpid(pid, &status, 0);
    }
}

// Wall time counts here, since this process mostly sleeps while the child runs and CPU time would
// miss that.
BENCHMARK(BM_ProcessLayer)->UseRealTime()->MinTime(1.0);
BENCHMARK(BM_PosixSpawn)->UseRealTime()->MinTime(1.0);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // function_name lacks suffixes such as "/real_time", so the plain lookups in Finalize
        // match. Times are in nanoseconds, the default unit: 850000 prints as 850.0 us.
        for (const auto& r : runs) times_[r.run_name.function_name] = r.GetAdjustedRealTime();
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A benchmark filter can leave one side out; then there is no ratio to report.
        if (times_.count("BM_ProcessLayer") && times_.count("BM_PosixSpawn")) {
            std::printf("spawn+reap: process layer %.1f us, posix_spawn %.1f us, ratio %.2f\n",
                        times_["BM_ProcessLayer"] / 1000.0, times_["BM_PosixSpawn"] / 1000.0,
                        times_["BM_ProcessLayer"] / times_["BM_PosixSpawn"]);
            tavro::bench::record(
                {.id = "spawn",
                 .figure = "spawn and reap /bin/true",
                 .tavro = times_["BM_ProcessLayer"] / 1000.0,
                 .unit = "us",
                 .ref = tavro::bench::Reference{.name = "posix_spawn + waitpid",
                                                .value = times_["BM_PosixSpawn"] / 1000.0}});
        }
    }

  private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}

// The round trip of `wyx live` as a feed sees it: a line written into the tool's standard input
// until its answer is read from its standard output, through pipes, one line at a time. The
// feed is the bundled daily sample with every fifth bar sent twice (the forming bar re-sent):
// 3,000 bars in 3,600 lines. Reports the median and the 99th percentile in microseconds.
//
//   build/tests/bench/wyx_live_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Feed() {
    std::ifstream in(WYX_SAMPLE_DAILY);
    std::vector<std::string> lines;
    std::string line;
    for (int i = 0; std::getline(in, line); ++i) {
        lines.push_back(line + "\n");
        if (i > 0 && i % 5 == 0) lines.push_back(line + "\n");
    }
    return lines;
}

struct Tool {
    pid_t pid = -1;
    int in = -1;
    int out = -1;
    std::string pending;
};

Tool Start(const std::string& home) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) std::abort();
    Tool tool;
    tool.pid = fork();
    if (tool.pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
        setenv("QEN_WYX_HOME", home.c_str(), 1);
        execl(WYX_EXECUTABLE, "wyx", "live", "--symbol", "BENCH", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    tool.in = in[1];
    tool.out = out[0];
    return tool;
}

bool RoundTrip(Tool& tool, const std::string& line) {
    if (write(tool.in, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    char buffer[4096];
    while (tool.pending.find('\n') == std::string::npos) {
        ssize_t n = read(tool.out, buffer, sizeof buffer);
        if (n <= 0) return false;
        tool.pending.append(buffer, static_cast<std::size_t>(n));
    }
    tool.pending.erase(0, tool.pending.find('\n') + 1);
    return true;
}

void BM_LiveRoundTrip(benchmark::State& state) {
    std::vector<std::string> feed = Feed();
    char folder[] = "/tmp/wyx_live_bench_XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    std::vector<double> micros;
    for (auto _ : state) {
        Tool tool = Start(folder);
        for (const std::string& line : feed) {
            auto start = std::chrono::steady_clock::now();
            if (!RoundTrip(tool, line)) {
                state.SkipWithError("wyx live gave no answer");
                break;
            }
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                    .count());
        }
        close(tool.in);
        close(tool.out);
        waitpid(tool.pid, nullptr, 0);
    }
    std::string remove = std::string("rm -rf ") + folder;
    if (std::system(remove.c_str()) != 0) state.SkipWithError("cannot remove the home folder");
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    state.counters["lines"] = static_cast<double>(micros.size());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[micros.size() * 99 / 100];
    state.counters["max_us"] = micros.back();
}
BENCHMARK(BM_LiveRoundTrip)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();

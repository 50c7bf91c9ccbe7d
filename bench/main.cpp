// Benchmark entry point. Every benchmark is named "<family>/<kernel>/<form>"
// (form: plain, mmx, mmxext, sse2, or any other peer label); after the run a
// table gives each form's time and its speed-up over the "plain" run of the same
// family and kernel measured in this run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      std::string name = r.benchmark_name();
      // Wall-clock runs (threaded work) carry a "/real_time" suffix: compare
      // them by real time under the plain name.
      const std::string suffix = "/real_time";
      const bool real = name.size() > suffix.size() &&
                        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
      if (real) name.resize(name.size() - suffix.size());
      results_.push_back({name, real ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime()});
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::map<std::string, double> plain;
    for (const auto& [name, t] : results_) {
      auto slash = name.rfind('/');
      if (slash != std::string::npos && name.compare(slash + 1, std::string::npos, "plain") == 0)
        plain[name.substr(0, slash)] = t;
    }
    std::printf("\n%-60s %14s %10s\n", "kernel/form", "time", "vs plain");
    for (const auto& [name, t] : results_) {
      auto slash = name.rfind('/');
      std::string key = slash == std::string::npos ? name : name.substr(0, slash);
      auto it = plain.find(key);
      if (it != plain.end() && t > 0)
        std::printf("%-60s %14.2f %9.2fx\n", name.c_str(), t, it->second / t);
      else
        std::printf("%-60s %14.2f %10s\n", name.c_str(), t, "-");
    }
  }

 private:
  std::vector<std::pair<std::string, double>> results_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

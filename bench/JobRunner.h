#pragma once

// Runs the benchmark jobs and reports them: the contenders of a job take turns within each
// round (each round starting with another), every figure is the median of the rounds with its
// spread, and each goal is judged on the median of the ratios of the runs made side by side in
// one round. A goal is a benchmark's: met or MISSED is printed, never a failure of the run.

#include "bench/Stats.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pondmark {

namespace bench {

struct Contender {
    std::string name;
    std::function<double()> run;  // one run: the figure in the job's unit
};

// A contender whose one run gives the figures of several jobs at once, in the jobs' order:
// a costly set-up (thousands of connections, say) measured in more than one way.
struct SharedContender {
    std::string name;
    std::function<std::vector<double>()> run;
};

// What a goal compares: the job's own figure, or the processor time that a run took.
enum class Measure { Figure, Cpu };

struct Goal {
    std::string contender;
    std::string reference;
    double limit;
    bool atLeast;  // the ratio contender/reference must be >= limit (else <= limit)
    bool strict { false };  // > or < rather than >= or <=
    Measure measure { Measure::Figure };
};

struct Job {
    std::string key;
    std::string title;
    std::string unit;
    Better better;
    int decimals;
    std::vector<Contender> contenders;  // empty for the jobs of RunTogether
    std::vector<Goal> goals;
    // When not 0, the processor time of each run (every thread of the process, user and
    // system) is shown per this many units of work, named by cpuUnit.
    double cpuWork { 0.0 };
    std::string cpuUnit {};
};

class JobRunner {
public:
    // `contenderFilter`: when not empty, only contenders whose name contains one of these run.
    JobRunner(int rounds, std::vector<std::string> contenderFilter);

    // The rounds of the jobs run from now on.
    void SetRounds(int rounds) noexcept { m_rounds = rounds; }
    [[nodiscard]] int Rounds() const noexcept { return m_rounds; }

    void Run(const Job& job);
    // Jobs whose figures come from the same runs: `contenders` run once per round, and each run
    // gives one figure per job. `heading` is printed before the runs start.
    void RunTogether(const std::string& heading, const std::vector<Job>& jobs,
                     const std::vector<SharedContender>& contenders);
    // A ratio taken outside the jobs (the start-up's memory), for the summary.
    void NoteRatio(const std::string& job, const std::string& comparison, double ratio, double limit, bool atLeast,
                   std::size_t rounds);
    void PrintSummary() const;

private:
    struct Summary {
        std::string job;
        std::string comparison;
        double ratio;
        std::string goal;
        bool met;
        std::size_t rounds { 0 };  // the paired rounds behind the ratio
    };
    struct Collected;

    [[nodiscard]] bool Selected(const std::string& name) const;
    [[nodiscard]] Collected Collect(const std::vector<SharedContender>& contenders, std::size_t figuresPerRun) const;
    void Report(const Job& job, const Collected& collected, std::size_t figure, const std::vector<std::string>& names);

    int m_rounds;
    std::vector<std::string> m_contenderFilter;
    std::vector<Summary> m_summary;
};

// `value` with `decimals` decimals.
[[nodiscard]] std::string Format(double value, int decimals);

}

}  // namespace pondmark

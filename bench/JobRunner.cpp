/*
 * Runs contenders in rounds, pairs their results by round and prints tables, ratios and a closing
 * summary to standard output. Run and RunTogether both let Collect make all the runs first, then
 * have Report print a job's figures and judge its goals. In between, the results sit in a
 * Collected, keyed by figure index, contender name and round number. Report and NoteRatio add rows
 * to m_summary, so PrintSummary belongs after the last job.
 */
#include "bench/JobRunner.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <stdexcept>
#include <utility>

namespace pondmark {

namespace bench {

namespace {

// A goal is judged on the paired ratios of at least this many rounds.
constexpr std::size_t kRoundsForAGoal = 5;

// Processor time of the whole process, every thread, user and system.
double ProcessCpuSeconds()
{
    timespec now {};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Whole seconds plus nanoseconds: 2 s and 500000000 ns give 2.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string GoalSign(bool atLeast, bool strict)
{
    return atLeast ? (strict ? ">" : ">=") : (strict ? "<" : "<=");
}

}

std::string Format(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The runs of one set of contenders: for each figure that a run gives, each contender's runs,
// and the same by round, for the ratios of runs made side by side. The processor time is the
// run's, whatever the number of figures it gave.
struct JobRunner::Collected {
    std::vector<std::map<std::string, Figure>> figures;
    std::map<std::string, Figure> cpuSeconds;
    std::vector<std::map<std::string, std::map<int, double>>> byRound;
    std::map<std::string, std::map<int, double>> cpuByRound;
    std::map<std::string, std::string> failures;
};

JobRunner::JobRunner(int rounds, std::vector<std::string> contenderFilter)
    : m_rounds(rounds)
    , m_contenderFilter(std::move(contenderFilter))
{
}

bool JobRunner::Selected(const std::string& name) const
{
    if (m_contenderFilter.empty())
        return true;
    // A case-sensitive substring test: the part "pol" selects "epoll".
    return std::any_of(m_contenderFilter.begin(), m_contenderFilter.end(),
                       [&](const std::string& part) { return name.find(part) != std::string::npos; });
}

// Rounds are the outer loop, so that runs to be compared happen close together in time. An
// exception that is not a std::exception passes through and ends the whole collection.
JobRunner::Collected JobRunner::Collect(const std::vector<SharedContender>& contenders, std::size_t figuresPerRun) const
{
    Collected collected;
    collected.figures.resize(figuresPerRun);
    collected.byRound.resize(figuresPerRun);
    const std::size_t count = contenders.size();
    for (int round = 0; round < m_rounds; ++round) {
        // With three contenders, round 0 runs 0, 1, 2, round 1 runs 1, 2, 0 and round 2 runs 2, 0,
        // 1.
        for (std::size_t turn = 0; turn < count; ++turn) {
            // Each round starts with another contender, so none always runs first.
            const SharedContender& contender = contenders[(turn + static_cast<std::size_t>(round)) % count];
            // A contender that failed once sits out the remaining rounds; the others keep their
            // turns.
            if (collected.failures.contains(contender.name) || !Selected(contender.name))
                continue;
            try {
                const double cpuBefore = ProcessCpuSeconds();
                const std::vector<double> figures = contender.run();
                const double cpu = ProcessCpuSeconds() - cpuBefore;
                // Checked before anything is stored, so a run is kept whole or not at all, and the
                // loop below stays within the vector.
                if (figures.size() != figuresPerRun)
                    throw std::runtime_error("a run gave " + std::to_string(figures.size()) + " figures instead of " +
                                             std::to_string(figuresPerRun));
                for (std::size_t figure = 0; figure < figuresPerRun; ++figure) {
                    collected.figures[figure][contender.name].runs.push_back(figures[figure]);
                    collected.byRound[figure][contender.name][round] = figures[figure];
                }
                collected.cpuSeconds[contender.name].runs.push_back(cpu);
                collected.cpuByRound[contender.name][round] = cpu;
            } catch (const std::exception& error) {
                // Rounds finished before the failure stay collected and can still be paired for
                // the goals, though Report prints the error in place of the figures.
                collected.failures[contender.name] = error.what();
            }
        }
    }
    return collected;
}

void JobRunner::Run(const Job& job)
{
    std::cout << "\n== " << job.title << " (" << job.unit << ", "
              << (job.better == Better::Higher ? "higher" : "lower") << " is better)\n" << std::flush;
    std::vector<SharedContender> contenders;
    std::vector<std::string> names;
    for (const Contender& contender : job.contenders) {
        // Wrapped as a shared contender with one figure, so that Collect deals with a single
        // shape.
        contenders.push_back({ contender.name, [run = contender.run] { return std::vector<double> { run() }; } });
        names.push_back(contender.name);
    }
    Report(job, Collect(contenders, 1), 0, names);
}

void JobRunner::RunTogether(const std::string& heading, const std::vector<Job>& jobs,
                            const std::vector<SharedContender>& contenders)
{
    std::cout << "\n-- " << heading << "\n" << std::flush;
    std::vector<std::string> names;
    for (const SharedContender& contender : contenders)
        names.push_back(contender.name);
    // One figure per job is demanded of each run, and a job's place in the list is the index of
    // its figure.
    const Collected collected = Collect(contenders, jobs.size());
    for (std::size_t figure = 0; figure < jobs.size(); ++figure) {
        const Job& job = jobs[figure];
        std::cout << "\n== " << job.title << " (" << job.unit << ", "
                  << (job.better == Better::Higher ? "higher" : "lower") << " is better)\n";
        Report(job, collected, figure, names);
    }
}

void JobRunner::Report(const Job& job, const Collected& collected, std::size_t figure, const std::vector<std::string>& names)
{
    const auto& figures = collected.figures[figure];
    for (const std::string& name : names) {
        std::cout << "  " << name;
        for (std::size_t pad = name.size(); pad < 28; ++pad)
            std::cout << ' ';
        // Tested before the figures, since a contender that failed in a later round has figures as
        // well.
        if (const auto failed = collected.failures.find(name); failed != collected.failures.end()) {
            std::cout << "FAILED: " << failed->second << "\n";
            continue;
        }
        const auto found = figures.find(name);
        if (found == figures.end()) {
            std::cout << "-\n";  // left out by --contender
            continue;
        }
        std::cout << FormatFigure(found->second, job.decimals);
        if (job.cpuWork != 0.0) {
            // A copy, because the jobs of RunTogether share the collected seconds and each divides
            // by its own cpuWork. A run of 3 s with a cpuWork of 2 shows as 1.50.
            Figure cpu = collected.cpuSeconds.at(name);
            for (double& run : cpu.runs)
                run /= job.cpuWork;
            std::cout << "   " << FormatFigure(cpu, 2) << ' ' << job.cpuUnit;
        }
        std::cout << "   runs:";
        for (double run : found->second.runs)
            std::cout << ' ' << Format(run, job.decimals);
        std::cout << "\n";
    }
    // Contender over reference, in the job's own unit: the median of the ratios of the two
    // runs of each round, which were made side by side under the same load.
    for (const Goal& goal : job.goals) {
        // Processor seconds go in undivided: both sides would be divided by the same cpuWork,
        // which cancels out in the ratio.
        const auto& sideBySide = goal.measure == Measure::Cpu ? collected.cpuByRound : collected.byRound[figure];
        Figure paired;
        const auto contender = sideBySide.find(goal.contender);
        const auto reference = sideBySide.find(goal.reference);
        if (contender != sideBySide.end() && reference != sideBySide.end()) {
            // Matched on the round number, so a round that either side lacks adds nothing, and a
            // zero reference is skipped rather than divided by. Contender 6, 9 and reference 3, 3
            // give the ratios 2 and 3.
            for (const auto& [round, value] : contender->second) {
                const auto other = reference->second.find(round);
                if (other != reference->second.end() && other->second != 0.0)
                    paired.runs.push_back(value / other->second);
            }
        }
        const std::string comparison =
            goal.contender + " / " + goal.reference + (goal.measure == Measure::Cpu ? ", " + job.cpuUnit : "");
        const std::string sign = GoalSign(goal.atLeast, goal.strict);
        // No usable pair, for instance because the filter left one side out: no ratio line is
        // printed, and the summary gets 0.00, missed, with 0 rounds.
        if (paired.Empty()) {
            m_summary.push_back({ job.key, comparison, 0.0, sign + " " + Format(goal.limit, 2), false });
            continue;
        }
        const double ratio = paired.Median();
        // The unrounded ratio is compared: 1.996 prints as 2.00 and still misses ">= 2". A ratio
        // equal to the limit meets the goal unless the goal is strict.
        const bool met = goal.atLeast ? (goal.strict ? ratio > goal.limit : ratio >= goal.limit)
                                      : (goal.strict ? ratio < goal.limit : ratio <= goal.limit);
        std::cout << "  ratio " << comparison << " = " << Format(ratio, 2) << " (" << paired.runs.size()
                  << " rounds)   goal " << sign << ' ' << Format(goal.limit, 2) << "   " << (met ? "met" : "MISSED") << "\n";
        m_summary.push_back({ job.key, comparison, ratio, sign + " " + Format(goal.limit, 2), met, paired.runs.size() });
    }
    std::cout << std::flush;
}

void JobRunner::NoteRatio(const std::string& job, const std::string& comparison, double ratio, double limit, bool atLeast,
                          std::size_t rounds)
{
    // A ratio equal to the limit counts as met; there is no strict form here.
    const bool met = atLeast ? ratio >= limit : ratio <= limit;
    m_summary.push_back({ job, comparison, ratio, GoalSign(atLeast, false) + " " + Format(limit, 2), met, rounds });
}

void JobRunner::PrintSummary() const
{
    std::cout << "\n== Summary: ratios (contender / reference in each job's unit, the median of the ratios of the runs "
                 "made side by side in each round)\n";
    for (const auto& row : m_summary) {
        // Padded to columns, with a space at least between them.
        std::string line = "  " + row.job + ' ';
        // The max keeps resize from cutting a long line: 7 characters grow to 20, while 25 stay
        // 25.
        line.resize(std::max<std::size_t>(line.size(), 20), ' ');
        line += row.comparison + ' ';
        line.resize(std::max<std::size_t>(line.size(), 80), ' ');
        std::cout << line << Format(row.ratio, 2) << "   goal " << row.goal << "   " << (row.met ? "met" : "MISSED");
        // A row with 0 rounds, such as a goal without a pair, gets no note. The note leaves the
        // verdict beside it unchanged.
        if (row.rounds > 0 && row.rounds < kRoundsForAGoal)
            std::cout << "   (" << row.rounds << " rounds: too few to judge)";
        std::cout << "\n";
    }
}

}

}  // namespace pondmark

#pragma once

// The scale jobs as the benchmark runs them: which servers take part, what each job is called,
// and the goals. Keys for --only: idle, pingpong, storm.

#include "bench/JobRunner.h"
#include "bench/ScaleJobs.h"

#include <functional>
#include <string>

namespace pondmark {

namespace bench::scale {

// Runs the scale jobs that `wanted` accepts by their key, with their threads on the processors
// that `cpus` asks for (as ProcessorPin reads it).
void RunScaleJobs(JobRunner& runner, const ScaleSizes& sizes, const std::function<bool(const std::string&)>& wanted,
                  const std::string& cpus);

}

}  // namespace pondmark

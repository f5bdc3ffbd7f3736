#pragma once

#include <functional>
#include <optional>
#include <string>

#include "editor/services/BatchExport.h"

namespace tessaly::cli {

// A variable of the environment, or none when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
// The process's own environment.
std::optional<std::string> processEnvironment(const char* name);

// The shard a value of --shard names: "K/N"; "slurm", the task of a Slurm array job (from
// SLURM_ARRAY_TASK_ID, _MIN, _STEP, _MAX and _COUNT, so --array=1-32 and --array=0-62:2 work as
// well as 0-31); or "kubernetes/N", the pod of an Indexed Job of N completions (from
// JOB_COMPLETION_INDEX). Throws UsageError naming what is missing or wrong.
ExportShard resolveShard(const std::string& value, const EnvironmentLookup& environment = processEnvironment);

// `path` with "{shard}" replaced by the shard's number, zero-padded to the width of the largest:
// one manifest per task from one command line.
std::string withShardNumber(const std::string& path, ExportShard shard);

}  // namespace tessaly::cli

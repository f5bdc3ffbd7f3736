/*
 * Turns a value of --shard into an ExportShard (index and count) and stamps the shard number into
 * output paths. resolveShard dispatches on the value: "slurm" reads the array-job variables,
 * "kubernetes/N" reads the completion index, and anything else goes to parseExportShard as K/N.
 * Variables are read only through the EnvironmentLookup passed in, so a caller can supply any
 * lookup in place of the process's own environment. Each missing or malformed input ends in a
 * UsageError that names the option and the variable concerned.
 */
#include "SchedulerShard.h"

#include <charconv>
#include <cstdlib>

#include <QString>

#include "CliOptions.h"

namespace tessaly::cli {

namespace {

// A whole number, digits only: "07" is 7, "-1", "1.0" and " 1" are none.
std::optional<long long> wholeNumber(const std::string& text) {
    long long value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // from_chars accepts a leading '-' but never '+', so both signs are refused here. Trailing
    // characters leave stop short of end, and values too large for long long report an error, so
    // both are refused too.
    if (text.empty() || text[0] == '-' || text[0] == '+' || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

// Reads a required variable as a whole number. An unset variable throws with `hint` appended; a
// non-numeric one throws quoting its text.
long long variable(const EnvironmentLookup& environment, const char* name, const std::string& option,
                   const std::string& hint) {
    const std::optional<std::string> text = environment(name);
    if (!text) throw UsageError(option + ": " + name + " is not set; " + hint);
    const std::optional<long long> value = wholeNumber(*text);
    if (!value) throw UsageError(option + ": " + name + " is \"" + *text + "\", not a whole number");
    return *value;
}

ExportShard slurmShard(const EnvironmentLookup& environment) {
    const std::string option = "--shard slurm";
    const std::string hint = "run it as a task of a Slurm array job (sbatch --array=0-31)";
    const long long id = variable(environment, "SLURM_ARRAY_TASK_ID", option, hint);
    const long long low = variable(environment, "SLURM_ARRAY_TASK_MIN", option, hint);
    const long long high = variable(environment, "SLURM_ARRAY_TASK_MAX", option, hint);
    const long long count = variable(environment, "SLURM_ARRAY_TASK_COUNT", option, hint);
    // STEP may be unset, in which case consecutive ids (step 1) are assumed; when it is set, it
    // must parse like the others.
    const long long step = environment("SLURM_ARRAY_TASK_STEP")
                               ? variable(environment, "SLURM_ARRAY_TASK_STEP", option, hint)
                               : 1;
    // The task ids must be low, low + step, … high, each once: a list such as 1,3,6 or a range
    // some of whose tasks are missing cannot be numbered 0 to count - 1 from them.
    const bool evenlySpaced = step >= 1 && count >= 1 && count <= (1 << 30) && low <= id && id <= high &&
                              (id - low) % step == 0 && low + (count - 1) * step == high;
    if (!evenlySpaced) {
        throw UsageError(option + ": the array's task ids (" + std::to_string(low) + " to " +
                         std::to_string(high) + ", " + std::to_string(count) + " tasks, step " +
                         std::to_string(step) +
                         ") are not one evenly spaced range; submit it as --array=0-N or --array=A-B:S");
    }
    // Example: --array=0-62:2 gives low 0, high 62, step 2 and count 32, and 0 + 31 * 2 = 62
    // holds, so task id 10 becomes shard 5 of 32. Because count is at most 2^30 and id lies in
    // range, both values fit in int.
    return {static_cast<int>((id - low) / step), static_cast<int>(count)};
}

// `count` is the text after "kubernetes/". It must be a whole number from 1 to 2^30, so the int
// casts below cannot overflow.
ExportShard kubernetesShard(const std::string& count, const EnvironmentLookup& environment) {
    const std::string option = "--shard kubernetes/" + count;
    const std::optional<long long> total = wholeNumber(count);
    if (!total || *total < 1 || *total > (1 << 30))
        throw UsageError("--shard kubernetes/N takes the Job's completions as N, not \"" + count + "\"");
    const long long index = variable(environment, "JOB_COMPLETION_INDEX", option,
                                     "run it in a Kubernetes Job with completionMode: Indexed");
    // The index is never negative because wholeNumber refuses a sign, so only the upper bound is
    // checked. With kubernetes/4, index 3 is shard 3 of 4 and index 4 throws.
    if (index >= *total) {
        throw UsageError(option + ": JOB_COMPLETION_INDEX is " + std::to_string(index) + ", beyond the " +
                         count + " completions");
    }
    return {static_cast<int>(index), static_cast<int>(*total)};
}

}  // namespace

// An unset variable gives nullopt. A variable set to empty text gives an empty string, which
// wholeNumber then refuses.
std::optional<std::string> processEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The two keywords are tried before the K/N parser, so "slurm" and "kubernetes/…" never reach it.
ExportShard resolveShard(const std::string& value, const EnvironmentLookup& environment) {
    if (value == "slurm") return slurmShard(environment);
    const std::string kubernetes = "kubernetes/";
    if (value.starts_with(kubernetes)) return kubernetesShard(value.substr(kubernetes.size()), environment);
    const std::optional<ExportShard> shard = parseExportShard(QString::fromStdString(value));
    if (!shard) {
        throw UsageError("--shard takes K/N with 0 <= K < N, slurm or kubernetes/N, not \"" + value + "\"");
    }
    return *shard;
}

// The index is padded to the digit count of the largest index, count - 1. Example: shard 7 of 100
// gives width 2 and "07", so "out-{shard}.json" becomes "out-07.json". With a count of 1 the width
// is 1 and the number is "0".
std::string withShardNumber(const std::string& path, ExportShard shard) {
    const std::string field = "{shard}";
    std::string number = std::to_string(shard.index);
    const std::size_t width = std::to_string(shard.count - 1).size();
    if (number.size() < width) number.insert(0, width - number.size(), '0');
    std::string result = path;
    // Each search resumes just past the inserted number, so every occurrence is replaced and the
    // digits just inserted are never searched again.
    for (std::size_t at = result.find(field); at != std::string::npos;
         at = result.find(field, at + number.size()))
        result.replace(at, field.size(), number);
    return result;
}

}  // namespace tessaly::cli

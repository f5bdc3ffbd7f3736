#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tessaly::cli {

// The exit status of an export that wrote every output, though an edit of the job is in none of
// them (a picture edit with only PSDs of editable text).
constexpr int kEditsNotWritten = 3;

// `export FILE (--job JOB.json | --data TABLE) --out DIR [--targets png,jpeg,webp,psd]
// [--quality Q] [--scale S] [--background B] [--psd-mode editable|pixels] [--shard K/N]
// [--skip-existing]`: the window's batch export of every
// group of the job or table, or of part K of N of them. Notices go to `out` one per line; errors to
// `err`, prefixed with "error: ". Returns 0 when every output was written, kEditsNotWritten as said
// there, 1 when one failed or nothing could start, 2 for a usage error.
int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tessaly::cli

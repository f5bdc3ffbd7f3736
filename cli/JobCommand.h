#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace tessaly::cli {

// `job FILE --data TABLE -o JOB.json`: writes the job file that makes the same groups as the
// table (pictures by path). Returns 0 when written, 1 when the table or a file failed, 2 for a
// usage error.
int runJob(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace tessaly::cli

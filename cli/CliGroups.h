#pragma once

#include <iosfwd>
#include <string>

namespace tessaly {
class EditorSession;
}

namespace tessaly::cli {

// Adds the groups of a job file (`job`) or of a data table (`table`), whichever is given, to the
// session. A refused file adds nothing: the reasons go to `err` and the result is false.
bool addGroupsFrom(const std::string& job, const std::string& table, EditorSession& session,
                   std::ostream& err);

}  // namespace tessaly::cli

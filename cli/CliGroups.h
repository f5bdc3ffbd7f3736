#pragma once

#include <iosfwd>
#include <string>

#include <QStringList>

#include "editor/services/JobFile.h"

namespace tessaly {
class EditorSession;
}

namespace tessaly::cli {

// Adds the groups of a job file (`job`) or of a data table (`table`), whichever is given, to the
// session. A refused file adds nothing: the reasons go to `err` and the result is false. A table
// column that names no layer is refused unless `dataColumns` holds its header.
// Pictures are read as `pictures` says.
bool addGroupsFrom(const std::string& job, const std::string& table, EditorSession& session,
                   std::ostream& err, const QStringList& dataColumns = {},
                   PictureLoading pictures = PictureLoading::decode);

}  // namespace tessaly::cli

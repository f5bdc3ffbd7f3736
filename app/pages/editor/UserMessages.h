#pragma once

#include <QString>
#include <QStringList>

namespace tessaly {

// A problem of a job file or data table as the window says it: a Chinese sentence that names
// the place, with the reason the command line gives in parentheses. The command line keeps
// its English framing ("data table: row 2, column 3 …"), which scripts may read; a message of
// another shape comes back unchanged.
QString chineseProblem(const QString& message);

// The first `limit` problems in Chinese, one a line, and how many more there are.
QString chineseProblemList(const QStringList& problems, int limit);

}  // namespace tessaly

/*
 * Loads job groups into a session from either a data table or a job file. Refused input is
 * reported as prefixed lines on the error stream, and the caller gets false.
 */
#include "CliGroups.h"

#include <new>

#include "Printable.h"

#include <iostream>

#include "editor/services/DataTable.h"
#include "editor/services/JobFile.h"

namespace tessaly::cli {

namespace {

// Enough to fix a column that is wrong in every row without scrolling past a thousand lines.
constexpr int kProblemsShown = 20;

}  // namespace

bool addGroupsFrom(const std::string& job, const std::string& table, EditorSession& session,
                   std::ostream& err, const QStringList& dataColumns, PictureLoading pictures) {
    // A non-empty table wins, and the job path is then ignored.
    if (!table.empty()) {
        DataTableImport import = loadDataTable(QString::fromStdString(table), session,
                                               DataColumns{.names = dataColumns}, pictures);
        // Any problem refuses the whole table, so no group is added. At most kProblemsShown
        // problems are summarized, and each line of the summary gets its own prefix.
        if (!import.problems.isEmpty()) {
            for (const QString& line : summarizeProblems(import.problems, kProblemsShown).split(u'\n'))
                err << "tessaly-cli: " << printable(line) << '\n';
            return false;
        }
        addJobGroups(session, std::move(import.groups));
        return true;
    }
    try {
        addJobGroups(session, loadJobFile(job, session, pictures));
    } catch (const JobFileException& e) {
        err << "tessaly-cli: " << printable(e.message()) << '\n';
        return false;
    } catch (const std::bad_alloc&) {
        // This branch runs only with an empty table, so the message names the job file.
        err << "tessaly-cli: not enough memory to read " << printable(table.empty() ? job : table) << '\n';
        return false;
    }
    return true;
}

}  // namespace tessaly::cli

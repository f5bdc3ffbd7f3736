/*
 * Implements the job command. It parses the command line, opens the document, adds the groups
 * described by a data table, and saves them as a job file, printing the group count on success.
 * Unlike grid, the session is opened outside runReportingFailure and disposed explicitly after
 * that call returns.
 */
#include "JobCommand.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "CliEventLoop.h"
#include "CliFailure.h"
#include "CliFiles.h"
#include "CliGroups.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "Printable.h"
#include "editor/services/FileService.h"
#include "editor/services/JobFileWriter.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const CliCommand& jobCommand() {
    return *findCliCommand("job");
}

struct JobOptions {
    std::string file;
    std::string data;
    std::string output;
};

// The reason the command line cannot be run, or nothing.
std::optional<std::string> parseOptions(const std::vector<std::string>& args, JobOptions& options) {
    try {
        const ParsedCommandLine line = parseCommandLine(jobCommand(), args);
        // Every option other than -o is taken as the data table, so this relies on the job command
        // declaring only -o and --data. A repeated option overwrites the earlier value.
        for (const auto& [name, value] : line.options) (name == "-o" ? options.output : options.data) = value;
        if (line.arguments.size() > 1) return "unexpected argument \"" + line.arguments[1] + "\"";
        if (!line.arguments.empty()) options.file = line.arguments[0];
    } catch (const UsageError& e) {
        // A UsageError from parsing becomes the returned reason instead of propagating.
        return e.what();
    }
    if (options.file.empty()) return "no input file";
    if (options.data.empty()) return "no data table (--data TABLE)";
    if (options.output.empty()) return "no output file (-o JOB.json)";
    return std::nullopt;
}

}  // namespace

int runJob(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    JobOptions options;
    if (const std::optional<std::string> problem = parseOptions(args, options)) {
        err << "tessaly-cli job: " << printable(*problem) << '\n' << commandUsage(jobCommand());
        return 2;
    }
    const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
    const std::unique_ptr<EditorSession> session = openSession(options.file, err);
    if (!session) return 1;
    const int status = runReportingFailure(err, "write " + options.output, [&] {
        // The empty first argument means no job file, so the groups come from the table alone.
        if (!addGroupsFrom({}, options.data, *session, err)) return 1;
        try {
            saveJobFile(QString::fromStdString(options.output), snapshotGroups(*session), *session);
        } catch (const FileServiceException& e) {
            err << "tessaly-cli: " << describeFileFailure(options.output, e) << '\n';
            return 1;
        }
        out << "wrote " << session->groupCount() << " groups to " << options.output << '\n';
        return 0;
    });
    // Runs after runReportingFailure has returned, whatever status it gave.
    session->dispose();
    return status;
}

}  // namespace tessaly::cli

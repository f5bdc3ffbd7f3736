#include "JobCommand.h"

#include <iostream>
#include <memory>

#include "CliEventLoop.h"
#include "CliFailure.h"
#include "CliFiles.h"
#include "CliGroups.h"
#include "CliSession.h"
#include "editor/services/FileService.h"
#include "editor/services/JobFileWriter.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const char* kUsage = "usage: tessaly-cli job FILE --data TABLE -o JOB.json\n";

struct JobOptions {
    std::string file;
    std::string data;
    std::string output;
};

bool parseOptions(const std::vector<std::string>& args, JobOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--data" || arg == "-o") {
            if (i + 1 == args.size()) return false;
            (arg == "-o" ? options.output : options.data) = args[++i];
        } else if (arg.starts_with("-") || !options.file.empty()) {
            return false;
        } else {
            options.file = arg;
        }
    }
    return !options.file.empty() && !options.data.empty() && !options.output.empty();
}

}  // namespace

int runJob(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    JobOptions options;
    if (!parseOptions(args, options)) {
        err << kUsage;
        return 2;
    }
    const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
    const std::unique_ptr<EditorSession> session = openSession(options.file, err);
    if (!session) return 1;
    const int status = runReportingFailure(err, "write " + options.output, [&] {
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
    session->dispose();
    return status;
}

}  // namespace tessaly::cli

#include "ExportCommand.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>

#include "CliEventLoop.h"
#include "CliGroups.h"
#include "CliSession.h"
#include "Printable.h"
#include "editor/services/PngExport.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const char* kUsage =
    "usage: tessaly-cli export FILE (--job JOB.json | --data TABLE) --out DIR [--targets png,psd]\n"
    "                          [--scale S] [--background transparent|white|black]\n"
    "                          [--psd-mode editable|pixels] [--shard K/N]\n";

struct ExportOptions {
    std::string file;
    std::string job;
    std::string data;
    ExportShard shard;
    BatchExportSettings settings;
};

// A command line that cannot be run: the reason, printed before the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void parseTargets(const std::string& value, BatchExportSettings& settings) {
    settings.exportImage = settings.exportPsd = false;
    for (const QString& target : QString::fromStdString(value).split(u',')) {
        if (target == u"png")
            settings.exportImage = true;
        else if (target == u"psd")
            settings.exportPsd = true;
        else
            throw UsageError("--targets takes png, psd or both separated by a comma, not \"" + value + "\"");
    }
}

void parseOption(const std::string& name, const std::string& value, ExportOptions& options) {
    BatchExportSettings& settings = options.settings;
    if (name == "--job") {
        options.job = value;
    } else if (name == "--data") {
        options.data = value;
    } else if (name == "--shard") {
        const std::optional<ExportShard> shard = parseExportShard(QString::fromStdString(value));
        if (!shard) throw UsageError("--shard takes K/N with 0 <= K < N, not \"" + value + "\"");
        options.shard = *shard;
    } else if (name == "--out") {
        settings.directory = QString::fromStdString(value);
    } else if (name == "--targets") {
        parseTargets(value, settings);
    } else if (name == "--scale") {
        bool ok = false;
        settings.imageScale = QString::fromStdString(value).toDouble(&ok);
        if (!ok || !std::isfinite(settings.imageScale) || settings.imageScale <= 0)
            throw UsageError("--scale needs a positive number, not \"" + value + "\"");
    } else if (name == "--background") {
        const auto background = pngBackgroundFromName(value);
        if (!background)
            throw UsageError("--background is transparent, white or black, not \"" + value + "\"");
        settings.background = *background;
    } else if (name == "--psd-mode") {
        if (value != "editable" && value != "pixels")
            throw UsageError("--psd-mode is editable or pixels, not \"" + value + "\"");
        settings.psdSaveMode = value == "pixels" ? PsdSaveMode::updatePixels : PsdSaveMode::editableDataOnly;
    } else {
        throw UsageError("unknown option \"" + name + "\"");
    }
}

ExportOptions parseOptions(const std::vector<std::string>& args) {
    ExportOptions options;
    options.settings.exportImage = options.settings.exportPsd = true;
    options.settings.updatePixelsHint = QStringLiteral("如需写入请使用选项 --psd-mode pixels。");
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--")) {
            if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a value");
            parseOption(args[i], args[i + 1], options);
            ++i;
        } else if (options.file.empty()) {
            options.file = args[i];
        } else {
            throw UsageError("unexpected argument \"" + args[i] + "\"");
        }
    }
    if (options.file.empty()) throw UsageError("no input file");
    if (options.job.empty() == options.data.empty())
        throw UsageError("give either a job file (--job JOB.json) or a data table (--data TABLE)");
    if (options.settings.directory.isEmpty()) throw UsageError("no output folder (--out DIR)");
    if (!options.settings.exportImage && !options.settings.exportPsd)
        throw UsageError("no target (--targets)");
    return options;
}

// Notices on standard output, one a line; errors (a failed output, a write that ended the run)
// on standard error.
BatchExportSteps printingSteps(std::ostream& out, std::ostream& err) {
    BatchExportSteps steps;
    steps.notify = [&out, &err](const EditorNotice& notice) {
        if (notice.level == EditorNoticeLevel::error)
            err << "error: " << printable(notice.message) << '\n';
        else
            out << printable(notice.message) << '\n';
    };
    return steps;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    ExportOptions options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& e) {
        err << "tessaly-cli export: " << printable(std::string_view(e.what())) << '\n' << kUsage;
        return 2;
    }
    const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
    const std::unique_ptr<EditorSession> session = openSession(options.file, err);
    if (!session) return 1;
    if (!addGroupsFrom(options.job, options.data, *session, err)) {
        session->dispose();
        return 1;
    }
    int status = 1;
    try {
        const BatchExportResult result =
            awaitFuture(exportSessionGroups(*session, selectShard(snapshotGroups(*session), options.shard),
                                            options.settings, printingSteps(out, err)));
        if (result.aborted || !result.failures.empty())
            status = 1;
        else
            status = result.unwrittenEdits > 0 ? kEditsNotWritten : 0;
    } catch (const std::bad_alloc&) {
        err << "tessaly-cli: export stopped: not enough memory\n";
    } catch (const std::exception& e) {
        // Such as engine data too malformed to take the new text.
        err << "tessaly-cli: export stopped: " << printable(std::string_view(e.what())) << '\n';
    }
    session->dispose();
    return status;
}

}  // namespace tessaly::cli

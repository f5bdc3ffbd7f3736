#include "ExportCommand.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>

#include "CliEventLoop.h"
#include "CliGroups.h"
#include "CliSession.h"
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

bool parseTargets(const std::string& value, BatchExportSettings& settings) {
    settings.exportImage = settings.exportPsd = false;
    for (const QString& target : QString::fromStdString(value).split(u',')) {
        if (target == u"png")
            settings.exportImage = true;
        else if (target == u"psd")
            settings.exportPsd = true;
        else
            return false;
    }
    return true;
}

bool parseOption(const std::string& name, const std::string& value, ExportOptions& options) {
    BatchExportSettings& settings = options.settings;
    if (name == "--job") {
        options.job = value;
    } else if (name == "--data") {
        options.data = value;
    } else if (name == "--shard") {
        const std::optional<ExportShard> shard = parseExportShard(QString::fromStdString(value));
        if (!shard) return false;
        options.shard = *shard;
    } else if (name == "--out") {
        settings.directory = QString::fromStdString(value);
    } else if (name == "--targets") {
        return parseTargets(value, settings);
    } else if (name == "--scale") {
        bool ok = false;
        settings.imageScale = QString::fromStdString(value).toDouble(&ok);
        return ok && std::isfinite(settings.imageScale) && settings.imageScale > 0;
    } else if (name == "--background") {
        const auto background = pngBackgroundFromName(value);
        if (!background) return false;
        settings.background = *background;
    } else if (name == "--psd-mode") {
        if (value != "editable" && value != "pixels") return false;
        settings.psdSaveMode = value == "pixels" ? PsdSaveMode::updatePixels : PsdSaveMode::editableDataOnly;
    } else {
        return false;
    }
    return true;
}

std::optional<ExportOptions> parseOptions(const std::vector<std::string>& args, std::string& problem) {
    ExportOptions options;
    options.settings.exportImage = options.settings.exportPsd = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].starts_with("--")) {
            if (i + 1 >= args.size()) return std::nullopt;
            if (!parseOption(args[i], args[i + 1], options)) {
                problem = args[i] + " does not take \"" + args[i + 1] + "\"";
                if (args[i] == "--shard") problem += ": it is K/N with 0 <= K < N";
                return std::nullopt;
            }
            ++i;
        } else if (options.file.empty()) {
            options.file = args[i];
        } else {
            return std::nullopt;
        }
    }
    const bool complete = !options.file.empty() && options.job.empty() != options.data.empty() &&
                          !options.settings.directory.isEmpty();
    if (!complete || !(options.settings.exportImage || options.settings.exportPsd)) return std::nullopt;
    return options;
}

BatchExportSteps printingSteps(std::ostream& out) {
    BatchExportSteps steps;
    steps.notify = [&out](const EditorNotice& notice) {
        if (notice.level == EditorNoticeLevel::error) out << "error: ";
        out << notice.message.toStdString() << '\n';
    };
    return steps;
}

}  // namespace

int runExport(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string problem;
    const std::optional<ExportOptions> options = parseOptions(args, problem);
    if (!options) {
        if (!problem.empty()) err << "tessaly-cli: " << problem << '\n';
        err << kUsage;
        return 2;
    }
    const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
    const std::unique_ptr<EditorSession> session = openSession(options->file, err);
    if (!session) return 1;
    if (!addGroupsFrom(options->job, options->data, *session, err)) {
        session->dispose();
        return 1;
    }
    int status = 1;
    try {
        const BatchExportResult result =
            awaitFuture(exportSessionGroups(*session, selectShard(snapshotGroups(*session), options->shard),
                                            options->settings, printingSteps(out)));
        status = result.aborted || !result.failures.empty() ? 1 : 0;
    } catch (const std::exception& e) {
        // Such as engine data too malformed to take the new text.
        err << "tessaly-cli: export stopped: " << e.what() << '\n';
    }
    session->dispose();
    return status;
}

}  // namespace tessaly::cli

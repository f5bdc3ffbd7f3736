#include "ExportCommand.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include <QFile>

#include "CliEventLoop.h"
#include "CliFailure.h"
#include "CliGroups.h"
#include "CliSession.h"
#include "Printable.h"
#include "editor/services/DataTable.h"
#include "editor/services/ImageFormat.h"
#include "editor/services/PngExport.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const char* kUsage =
    "usage: tessaly-cli export FILE (--job JOB.json | --data TABLE) --out DIR\n"
    "                          [--targets png,jpeg,webp,psd] [--quality 1-100] [--max-kb N]\n"
    "                          [--scale S[,S...]] [--background transparent|white|black]\n"
    "                          [--psd-mode editable|pixels] [--name PATTERN] [--shard K/N]\n"
    "                          [--skip-existing]\n"
    "  --targets        files of each group (default png,psd); JPEG has no transparency and\n"
    "                   shows a transparent background as white\n"
    "  --quality        JPEG and WebP quality (default 90)\n"
    "  --max-kb         most KiB per JPEG or WebP file: the highest quality up to --quality that\n"
    "                   fits; a file too large even at quality 1 is written so and reported\n"
    "  --scale          picture sizes: factors (1, 2, 1.5) or widths in pixels (w800); sizes\n"
    "                   after the first get a suffix such as @2x unless --name has {scale}\n"
    "  --name           folder/file names of the outputs, default {group}/{group}; fields\n"
    "                   {document} {group} {index} {scale} and any --data column {header}\n"
    "  --shard          write only part K of N of the batch, named as the whole batch\n"
    "  --skip-existing  leave outputs whose file exists (a stopped batch writes only the rest)\n";

struct ExportOptions {
    std::string file;
    std::string job;
    std::string data;
    BatchExportSettings settings;
};

// A command line that cannot be run: the reason, printed before the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void parseTargets(const std::string& value, BatchExportSettings& settings) {
    settings.exportImage = settings.exportPsd = false;
    settings.imageFormats.clear();
    for (const QString& target : QString::fromStdString(value).split(u',')) {
        const std::optional<ImageFormat> format = imageFormatFromName(target.toStdString());
        if (format) {
            settings.exportImage = true;
            if (std::find(settings.imageFormats.begin(), settings.imageFormats.end(), *format) ==
                settings.imageFormats.end())
                settings.imageFormats.push_back(*format);
        } else if (target == u"psd") {
            settings.exportPsd = true;
        } else {
            throw UsageError("--targets takes png, jpeg, webp and psd separated by commas, not \"" + value +
                             "\"");
        }
    }
}

int parseWholeNumber(const std::string& name, const std::string& value, int lowest, int highest) {
    bool ok = false;
    const int number = QString::fromStdString(value).toInt(&ok);
    if (!ok || number < lowest || number > highest) {
        throw UsageError(name + " takes a whole number from " + std::to_string(lowest) + " to " +
                         std::to_string(highest) + ", not \"" + value + "\"");
    }
    return number;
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
        options.settings.shard = *shard;
    } else if (name == "--out") {
        settings.directory = QString::fromStdString(value);
    } else if (name == "--targets") {
        parseTargets(value, settings);
    } else if (name == "--quality") {
        settings.quality = parseWholeNumber(name, value, 1, 100);
    } else if (name == "--max-kb") {
        settings.maxKilobytes = parseWholeNumber(name, value, 1, 1 << 20);
    } else if (name == "--scale") {
        std::optional<std::vector<ExportScale>> scales = parseExportScales(QString::fromStdString(value));
        if (!scales) {
            throw UsageError(
                "--scale needs a positive factor or a width (w800), or several separated by "
                "commas, not \"" +
                value + "\"");
        }
        settings.scales = std::move(*scales);
    } else if (name == "--name") {
        settings.namePattern = QString::fromStdString(value);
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
        if (args[i] == "--skip-existing") {
            options.settings.skipExisting = true;
        } else if (args[i].starts_with("--")) {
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
    // The pattern's form now; whether the groups have its column fields once they are read.
    const QString& pattern = options.settings.namePattern;
    if (const std::optional<QString> problem = namePatternProblem(pattern, namePatternColumns(pattern)))
        throw UsageError("--name: " + problem->toStdString());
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
    // A column the pattern names may name no layer: its cells only name files.
    if (!addGroupsFrom(options.job, options.data, *session, err,
                       namePatternColumns(options.settings.namePattern))) {
        session->dispose();
        return 1;
    }
    std::vector<ReplacementGroupSnapshot> groups = snapshotGroups(*session);
    // The columns of the groups' table rows (from a data table, or kept in a job file).
    if (const std::optional<QString> problem =
            namePatternProblem(options.settings.namePattern, columnHeaders(groups))) {
        err << "tessaly-cli export: --name: " << printable(*problem) << '\n' << kUsage;
        session->dispose();
        return 2;
    }
    const int status = runReportingFailure(err, "export", [&] {
        const BatchExportResult result = awaitFuture(
            exportSessionGroups(*session, std::move(groups), options.settings, printingSteps(out, err)));
        if (result.aborted || !result.failures.empty()) return 1;
        return result.unwrittenEdits > 0 ? kEditsNotWritten : 0;
    });
    session->dispose();
    return status;
}

}  // namespace tessaly::cli

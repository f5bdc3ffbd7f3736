/*
 * Implements the grid command. It parses and checks the command line into GridOptions, opens the
 * document in an editor session, and adds the groups from either a job file or a data table. It
 * then renders each group's preview in turn and composes them into one contact sheet, written as a
 * PNG. Usage errors are caught apart from other failures, so only they yield status 2 with the
 * usage text; everything after parsing runs inside runReportingFailure.
 */
#include "GridCommand.h"

#include <charconv>
#include <cmath>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>

#include <QScopeGuard>

#include "CliEventLoop.h"
#include "CliFailure.h"
#include "CliFiles.h"
#include "CliGroups.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "Printable.h"
#include "editor/services/PngEncoder.h"
#include "editor/services/PngExport.h"
#include "editor/services/VariantSheet.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

// Dereferenced without a check, so the command table must hold an entry named "grid".
const CliCommand& gridCommand() {
    return *findCliCommand("grid");
}

constexpr int kDefaultWidth = 1600;
// Wider than any screen a sheet is looked at on, and well inside what a PNG may hold.
constexpr int kMaxWidth = 16000;
// Upper bound for --columns, and also the ceiling that defaultColumns clamps to.
constexpr int kMaxColumns = 100;

// Filled only by parseOptions. columns stays 0 unless --columns is given, and writeSheet reads 0
// as a request to pick the column count from the group count.
struct GridOptions {
    std::string file;
    std::string job;
    std::string data;
    std::string output;
    int columns = 0;
    int width = kDefaultWidth;
};

// Accepts the text only when all of it is a decimal integer in [low, high]. For example, "12px"
// leaves end short of the text's end, and "0" is below the low of 1 for --columns; both throw a
// UsageError naming the option.
int parseCount(const std::string& name, const std::string& text, int low, int high) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(name + " takes a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + text + "\"");
    return value;
}

GridOptions parseOptions(const std::vector<std::string>& args) {
    GridOptions options;
    const ParsedCommandLine line = parseCommandLine(gridCommand(), args);
    // Options are applied in the order given, so a repeated option keeps its last value.
    for (const auto& [name, value] : line.options) {
        if (name == "-o") {
            options.output = value;
        } else if (name == "--job") {
            options.job = value;
        } else if (name == "--data") {
            options.data = value;
        } else if (name == "--columns") {
            options.columns = parseCount(name, value, 1, kMaxColumns);
        } else if (name == "--width") {
            options.width = parseCount(name, value, 64, kMaxWidth);
        } else {
            // Reached only for an option that parseCommandLine accepted for grid but this loop
            // does not handle, so it is raised as a programming error rather than a usage error.
            throw std::logic_error("grid has no handler for " + name);
        }
    }
    if (line.arguments.size() > 1) throw UsageError("unexpected argument \"" + line.arguments[1] + "\"");
    if (!line.arguments.empty()) options.file = line.arguments[0];
    if (options.file.empty()) throw UsageError("no input file");
    // Throws both when neither --job nor --data is given and when both are.
    if (options.job.empty() == options.data.empty())
        throw UsageError("give either a job file (--job JOB.json) or a data table (--data TABLE)");
    if (options.output.empty()) throw UsageError("no output file (-o SHEET.png)");
    return options;
}

// As square as the groups allow.
int defaultColumns(std::size_t groups) {
    // Ceiling of the square root: 10 groups give ceil(3.16) = 4 columns, 16 give 4, and 17 give 5.
    // The clamp keeps the result within 1..kMaxColumns.
    return std::clamp(static_cast<int>(std::ceil(std::sqrt(static_cast<double>(groups)))), 1, kMaxColumns);
}

void writeSheet(EditorSession& session, const GridOptions& options, std::ostream& out) {
    const auto& groups = session.groups();
    if (groups.empty()) throw std::runtime_error("the job has no groups");
    ContactSheetLayout layout;
    layout.columns = options.columns > 0 ? options.columns : defaultColumns(groups.size());
    layout.width = options.width;
    const int tileWidth = contactSheetTileWidth(layout);
    // Each preview is rendered to fit a box one tile wide and twice the tile width tall.
    const QSize size = fittedPreviewSize(session.documentSize().toSize(), QSize(tileWidth, 2 * tileWidth));

    std::vector<ContactSheetTile> tiles;
    tiles.reserve(groups.size());
    // Groups are rendered one after another, each awaited before the next starts, so tiles and
    // warning lines keep the groups' order.
    for (const auto& group : groups) {
        ContactSheetTile tile{group->name(),
                              awaitFuture(renderVariantPreview(session, group->edits(), size))};
        for (const QString& warning : tile.preview.warnings)
            out << printable(tile.name) << ": " << printable(warning) << '\n';
        tiles.push_back(std::move(tile));
    }
    const QImage sheet = composeContactSheet(tiles, layout);
    // Height can only be checked after composing, since it depends on the row count and the
    // previews' heights; width is already bounded by kMaxWidth.
    if (sheet.height() > kPngMaxEdge)
        throw std::runtime_error("the sheet would be " + std::to_string(sheet.height()) +
                                 " pixels tall; give more --columns or a smaller --width");
    // The sheet is composed and encoded completely in memory before anything is written, so a
    // throw from an earlier step writes no output.
    writeFileAtomically(options.output, encodePng(sheet).span());
}

}  // namespace

int runGrid(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    GridOptions options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& e) {
        err << "tessaly-cli grid: " << printable(std::string_view(e.what())) << '\n'
            << commandUsage(gridCommand());
        return 2;
    }
    // runGrid returns whatever runReportingFailure returns for this lambda; exceptions thrown
    // inside it are handled there under the action "draw the sheet".
    return runReportingFailure(err, "draw the sheet", [&] {
        // Checked before any GUI or session is started.
        refuseToReplaceInput(options.file, options.output);
        const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
        const std::unique_ptr<EditorSession> session = openSession(options.file, err);
        if (!session) return 1;
        // Declared after session, so dispose runs before the session is destroyed, both on a
        // normal return and when addGroupsFrom or writeSheet throws. app, declared first, is
        // destroyed last.
        const auto disposal = qScopeGuard([&] { session->dispose(); });
        if (!addGroupsFrom(options.job, options.data, *session, err)) return 1;
        writeSheet(*session, options, out);
        return 0;
    });
}

}  // namespace tessaly::cli

/*
 * Implements the render command. It parses and checks the command line into RenderOptions and
 * opens the document. It can optionally load a job file and pick one group's edits. It then
 * renders the document once to a PNG at the given scale and background. Usage errors give status 2
 * with the usage text; later failures go through runReportingFailure.
 */
#include "RenderCommand.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>

#include <QGuiApplication>

#include "CliEventLoop.h"
#include "CliFailure.h"
#include "CliFiles.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "Printable.h"
#include "editor/psd/PsdLoader.h"
#include "editor/services/JobFile.h"
#include "editor/services/PngExport.h"
#include "editor/services/PngSessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const CliCommand& renderCommand() {
    return *findCliCommand("render");
}

// Defaults are a scale of 1 and a transparent background. After parseOptions, job and group are
// either both set or both empty.
struct RenderOptions {
    std::string input;
    std::string output;
    double scale = 1.0;
    PngBackground background = PngBackground::transparent;
    std::string job;
    std::optional<QString> group;
};

double parseScale(const std::string& text) {
    double scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    // Rejects trailing text ("2x"), non-positive values ("0", "-1"), and the infinities and NaN
    // that from_chars also accepts, so scale ends finite and above zero.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) || scale <= 0)
        throw UsageError("--scale needs a positive number, not \"" + text + "\"");
    return scale;
}

PngBackground parseBackground(const std::string& text) {
    // Any name that pngBackgroundFromName does not recognise becomes a usage error.
    const std::optional<PngBackground> background = pngBackgroundFromName(text);
    if (!background) throw UsageError("--background is transparent, white or black, not \"" + text + "\"");
    return *background;
}

RenderOptions parseOptions(const std::vector<std::string>& args) {
    RenderOptions options;
    const ParsedCommandLine line = parseCommandLine(renderCommand(), args);
    for (const auto& [name, value] : line.options) {
        if (name == "-o") {
            options.output = value;
        } else if (name == "--scale") {
            options.scale = parseScale(value);
        } else if (name == "--background") {
            options.background = parseBackground(value);
        } else if (name == "--job") {
            options.job = value;
        } else if (name == "--group") {
            options.group = QString::fromStdString(value);
        } else {
            throw std::logic_error("render has no handler for " + name);
        }
    }
    if (line.arguments.size() > 1) throw UsageError("unexpected argument \"" + line.arguments[1] + "\"");
    if (!line.arguments.empty()) options.input = line.arguments[0];
    if (options.input.empty()) throw UsageError("no input file");
    if (options.output.empty()) throw UsageError("no output file (-o OUT.png)");
    // job.empty() is compared with the absence of a group, so the check fails exactly when one of
    // --job and --group is given without the other.
    if (options.job.empty() != !options.group) throw UsageError("--job and --group go together");
    return options;
}

void render(EditorSession& session, const RenderOptions& options) {
    std::optional<LayerEditMap> edits;
    if (options.group) {
        // All of the job's groups are added to the session before the lookup, not only the one
        // asked for.
        addJobGroups(session, loadJobFile(options.job, session));
        for (const auto& group : session.groups()) {
            // The first group whose name is exactly equal is taken; later groups with the same
            // name are never reached.
            if (group->name() == *options.group) {
                edits = group->edits();
                break;
            }
        }
        if (!edits)
            throw std::runtime_error("the job has no group named \"" + printable(*options.group) + "\"");
    }
    // With no --group, edits is still nullopt when passed here.
    const PsBytes png = renderSessionPngOnce(session, options.scale, options.background, std::move(edits));
    // The output is written only after the whole PNG is in memory.
    writeFileAtomically(options.output, png.span());
}

}  // namespace

int runRender(const std::vector<std::string>& args) {
    RenderOptions options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& e) {
        // The usage message goes to std::cerr, followed by the command's usage text.
        std::cerr << "tessaly-cli render: " << e.what() << '\n' << commandUsage(renderCommand());
        return 2;
    }
    return runReportingFailure(std::cerr, "render " + options.input, [&] {
        // Checked before the GUI and the session are started.
        refuseToReplaceInput(options.input, options.output);
        const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
        const std::unique_ptr<EditorSession> session = openSession(options.input, std::cerr);
        if (!session) return 1;
        render(*session, options);
        return 0;
    });
}

}  // namespace tessaly::cli

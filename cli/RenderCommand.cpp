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
#include "CliSession.h"
#include "Printable.h"
#include "editor/psd/PsdLoader.h"
#include "editor/services/JobFile.h"
#include "editor/services/PngExport.h"
#include "editor/services/PngSessionExport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

constexpr const char* kUsage =
    "usage: tessaly-cli render FILE -o OUT.png [--scale S] [--background transparent|white|black]\n"
    "                          [--job JOB.json --group NAME]\n";

struct RenderOptions {
    std::string input;
    std::string output;
    double scale = 1.0;
    PngBackground background = PngBackground::transparent;
    std::string job;
    std::optional<QString> group;
};

// A command line that cannot be run: the reason, printed before the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

double parseScale(const std::string& text) {
    double scale = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), scale);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(scale) || scale <= 0)
        throw UsageError("--scale needs a positive number, not \"" + text + "\"");
    return scale;
}

PngBackground parseBackground(const std::string& text) {
    const std::optional<PngBackground> background = pngBackgroundFromName(text);
    if (!background) throw UsageError("--background is transparent, white or black, not \"" + text + "\"");
    return *background;
}

RenderOptions parseOptions(const std::vector<std::string>& args) {
    RenderOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool takesValue =
            arg == "-o" || arg == "--scale" || arg == "--background" || arg == "--job" || arg == "--group";
        if (takesValue && i + 1 == args.size()) throw UsageError(arg + " needs a value");
        if (arg == "-o") {
            options.output = args[++i];
        } else if (arg == "--scale") {
            options.scale = parseScale(args[++i]);
        } else if (arg == "--background") {
            options.background = parseBackground(args[++i]);
        } else if (arg == "--job") {
            options.job = args[++i];
        } else if (arg == "--group") {
            options.group = QString::fromStdString(args[++i]);
        } else if (arg.starts_with("-") || !options.input.empty()) {
            throw UsageError("unexpected argument \"" + arg + "\"");
        } else {
            options.input = arg;
        }
    }
    if (options.input.empty()) throw UsageError("no input file");
    if (options.output.empty()) throw UsageError("no output file (-o OUT.png)");
    if (options.job.empty() != !options.group) throw UsageError("--job and --group go together");
    return options;
}

void render(EditorSession& session, const RenderOptions& options) {
    std::optional<LayerEditMap> edits;
    if (options.group) {
        addJobGroups(session, loadJobFile(options.job, session));
        for (const auto& group : session.groups()) {
            if (group->name() == *options.group) {
                edits = group->edits();
                break;
            }
        }
        if (!edits)
            throw std::runtime_error("the job has no group named \"" + printable(*options.group) + "\"");
    }
    const PsBytes png = renderSessionPngOnce(session, options.scale, options.background, std::move(edits));
    writeFileAtomically(options.output, png.span());
}

}  // namespace

int runRender(const std::vector<std::string>& args) {
    RenderOptions options;
    try {
        options = parseOptions(args);
    } catch (const UsageError& e) {
        std::cerr << "tessaly-cli render: " << e.what() << '\n' << kUsage;
        return 2;
    }
    return runReportingFailure(std::cerr, "render " + options.input, [&] {
        refuseToReplaceInput(options.input, options.output);
        const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
        const std::unique_ptr<EditorSession> session = openSession(options.input, std::cerr);
        if (!session) return 1;
        render(*session, options);
        return 0;
    });
}

}  // namespace tessaly::cli

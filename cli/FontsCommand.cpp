#include "FontsCommand.h"

#include <memory>
#include <ostream>

#include "CliEventLoop.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "Json.h"
#include "Printable.h"
#include "editor/render/FontReport.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const CliCommand& fontsCommand() {
    return *findCliCommand("fonts");
}

JsonValue fontsJson(const std::vector<DocumentFont>& fonts) {
    JsonValue::Array array;
    for (const DocumentFont& font : fonts) {
        JsonValue::Array layers;
        for (const FontUser& layer : font.layers)
            layers.push_back(JsonValue::Object{{"index", layer.index}, {"name", layer.name.toStdString()}});
        const FontAvailability& availability = font.availability;
        array.push_back(JsonValue::Object{
            {"postScriptName", availability.requestedName.toStdString()},
            {"family", availability.family.toStdString()},
            {"drawnFamily", availability.drawnFamily.toStdString()},
            {"installed", availability.installed},
            {"layers", std::move(layers)},
        });
    }
    return JsonValue::Object{{"fonts", std::move(array)}};
}

// One line a font: "NAME: FAMILY (installed)" or "NAME: FAMILY, drawn by OTHER (substituted)",
// then its layers.
void printFonts(const std::vector<DocumentFont>& fonts, std::ostream& out) {
    if (fonts.empty()) out << "no text layer names a font\n";
    for (const DocumentFont& font : fonts) {
        const FontAvailability& availability = font.availability;
        out << printable(availability.requestedName) << ": " << printable(availability.family);
        if (availability.installed)
            out << " (installed)";
        else
            out << ", drawn by " << printable(availability.drawnFamily) << " (substituted)";
        out << "; layers";
        for (const FontUser& layer : font.layers)
            out << ' ' << layer.index << " \"" << printable(layer.name) << '"';
        out << '\n';
    }
}

}  // namespace

int runFonts(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::string file;
    bool json = false;
    try {
        const ParsedCommandLine line = parseCommandLine(fontsCommand(), args);
        json = line.has("--json");
        if (line.arguments.size() > 1) throw UsageError("unexpected argument \"" + line.arguments[1] + "\"");
        if (line.arguments.empty()) throw UsageError("no input file");
        file = line.arguments[0];
    } catch (const UsageError& e) {
        err << "tessaly-cli fonts: " << printable(std::string_view(e.what())) << '\n'
            << commandUsage(fontsCommand());
        return 2;
    }
    // The font database needs the GUI application.
    const std::unique_ptr<QGuiApplication> app = startGuiIfNeeded();
    const std::unique_ptr<EditorSession> session = openSession(file, err);
    if (!session) return 1;
    const std::vector<DocumentFont> fonts = documentFonts(session->roots());
    if (json)
        out << fontsJson(fonts).format() << '\n';
    else
        printFonts(fonts, out);
    session->dispose();
    return 0;
}

}  // namespace tessaly::cli

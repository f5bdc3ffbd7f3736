#include "FontsCommand.h"

#include <memory>
#include <optional>
#include <ostream>

#include "CliEventLoop.h"
#include "CliOptions.h"
#include "CliSession.h"
#include "Json.h"
#include "Printable.h"
#include "editor/render/FontReport.h"
#include "editor/services/PostScriptFontName.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const CliCommand& fontsCommand() {
    return *findCliCommand("fonts");
}

// What a style change to a family writes for this document.
struct FamilyQuery {
    QString family;
    int weight = 400;
    bool italic = false;
};

const char* sourceKey(FontNameSource source) {
    switch (source) {
        case FontNameSource::installed:
            return "installed";
        case FontNameSource::document:
            return "document";
        case FontNameSource::commonTable:
            return "commonTable";
        case FontNameSource::derived:
            break;
    }
    return "derived";
}

PostScriptFontName writtenFace(const FamilyQuery& query, const std::vector<DocumentFont>& fonts) {
    std::vector<QString> names;
    for (const DocumentFont& font : fonts) names.push_back(font.availability.requestedName);
    return postScriptFontName(query.family, query.weight > 599, query.italic, names);
}

JsonValue familyJson(const FamilyQuery& query, const PostScriptFontName& face) {
    return JsonValue::Object{
        {"family", query.family.toStdString()},
        {"weight", query.weight},
        {"italic", query.italic},
        {"postScriptName", face.name.toStdString()},
        {"source", sourceKey(face.source)},
        {"fauxBold", query.weight > 599 && !face.bold},
        {"fauxItalic", query.italic && !face.italic},
    };
}

// "FAMILY weight W [italic]: written as NAME (SOURCE)[, faux bold][, faux italic]"
void printFamily(const FamilyQuery& query, const PostScriptFontName& face, std::ostream& out) {
    out << printable(query.family) << " weight " << query.weight << (query.italic ? " italic" : "")
        << ": written as " << printable(face.name) << " (" << sourceKey(face.source) << ')';
    if (query.weight > 599 && !face.bold) out << ", faux bold";
    if (query.italic && !face.italic) out << ", faux italic";
    out << '\n';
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
    std::optional<FamilyQuery> query;
    try {
        const ParsedCommandLine line = parseCommandLine(fontsCommand(), args);
        if (line.arguments.size() > 1) throw UsageError("unexpected argument \"" + line.arguments[1] + "\"");
        if (line.arguments.empty()) throw UsageError("no input file");
        file = line.arguments[0];
        for (const auto& [name, value] : line.options) {
            if (name == "--json") {
                json = true;
                continue;
            }
            if (!query) query.emplace();
            if (name == "--family") query->family = QString::fromStdString(value);
            if (name == "--italic") query->italic = true;
            if (name == "--weight") {
                bool ok = false;
                query->weight = QString::fromStdString(value).toInt(&ok);
                if (!ok || query->weight < 1 || query->weight > 1000)
                    throw UsageError("--weight takes a number from 1 to 1000");
            }
        }
        if (query && query->family.trimmed().isEmpty()) throw UsageError("--weight and --italic need --family");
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
    if (query) {
        const PostScriptFontName face = writtenFace(*query, fonts);
        if (json)
            out << familyJson(*query, face).format() << '\n';
        else
            printFamily(*query, face, out);
    } else if (json) {
        out << fontsJson(fonts).format() << '\n';
    } else {
        printFonts(fonts, out);
    }
    session->dispose();
    return 0;
}

}  // namespace tessaly::cli

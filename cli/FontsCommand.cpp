#include "FontsCommand.h"

#include <memory>
#include <optional>
#include <ostream>

#include "CliEventLoop.h"
#include "CliSession.h"
#include "Json.h"
#include "Printable.h"
#include "editor/render/FontReport.h"
#include "editor/services/PostScriptFontName.h"
#include "editor/session/EditorSession.h"

namespace tessaly::cli {

namespace {

const char* kUsage = "usage: tessaly-cli fonts FILE [--json] [--family FAMILY [--weight W] [--italic]]\n";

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
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--json") {
            json = true;
        } else if (arg == "--family" && hasValue) {
            if (!query) query.emplace();
            query->family = QString::fromStdString(args[++i]);
        } else if (arg == "--weight" && hasValue) {
            if (!query) query.emplace();
            bool ok = false;
            query->weight = QString::fromStdString(args[++i]).toInt(&ok);
            if (!ok || query->weight < 1 || query->weight > 1000) {
                err << "tessaly-cli fonts: --weight takes a number from 1 to 1000\n" << kUsage;
                return 2;
            }
        } else if (arg == "--italic") {
            if (!query) query.emplace();
            query->italic = true;
        } else if (arg.starts_with("-") || !file.empty()) {
            err << "tessaly-cli fonts: unexpected argument \"" << printable(arg) << "\"\n" << kUsage;
            return 2;
        } else {
            file = arg;
        }
    }
    if (file.empty()) {
        err << "tessaly-cli fonts: no input file\n" << kUsage;
        return 2;
    }
    if (query && query->family.trimmed().isEmpty()) {
        err << "tessaly-cli fonts: --weight and --italic need --family\n" << kUsage;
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

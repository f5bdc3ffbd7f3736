#pragma once

#include <span>

#include <QString>

namespace tessaly {

// Where a written PostScript name came from, most trusted first.
enum class FontNameSource {
    // The face installed here, read from its own name table.
    installed,
    // A name the document already uses for that family and face.
    document,
    // The name the common families' faces carry.
    commonTable,
    // Made from the family the way PostScript names are: no spaces, "-Bold", "-Italic".
    derived
};

// The name a type tool carries for a face, and which face that is: Photoshop takes bold and italic
// from the face, so they are faked only where the name does not give them.
struct PostScriptFontName {
    QString name;
    FontNameSource source = FontNameSource::derived;
    bool bold = false;
    bool italic = false;
};

// The PostScript name of the face of `family` with the weight and slant asked for: the installed
// face first, then a name of `documentNames` (the fonts the document's text already names), then
// the table of common families, else a name made from the family. Never the bare family name of a
// family whose faces have other names.
PostScriptFontName postScriptFontName(const QString& family, bool bold, bool italic,
                                      std::span<const QString> documentNames);

// "本机字体", "文档已用的字体", "常用字体表", "由字体族名推得": how the user is told the source.
QString fontNameSourceLabel(FontNameSource source);

}  // namespace tessaly

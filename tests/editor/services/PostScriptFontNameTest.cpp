#include <gtest/gtest.h>

#include <vector>

#include <QFontDatabase>
#include <QStringList>

#include "editor/services/PostScriptFontName.h"

namespace tessaly {
namespace {

struct FaceCase {
    const char* family;
    bool bold;
    bool italic;
    std::vector<QString> documentNames;
    const char* name;
    // Whether the named face is itself bold; where it is not, the writer fakes the weight.
    bool boldFace;
};

// Families chosen so that the answer is the same whether or not they are installed here: an
// installed Arial or Times New Roman carries the table's names.
TEST(PostScriptFontName, NamesTheFaceNeverTheFamily) {
    const FaceCase cases[] = {
        {"Arial", false, false, {"Arial-BoldMT", "ArialMT"}, "ArialMT", false},
        // "Arial Black" and "Arial Narrow" are other families, whatever their names begin with.
        {"Arial", true, false, {"Arial-Black", "ArialNarrow-Bold"}, "Arial-BoldMT", true},
        {"Times New Roman", true, true, {}, "TimesNewRomanPS-BoldItalicMT", true},
        {"Microsoft YaHei", true, false, {}, "MicrosoftYaHei-Bold", true},
        {"Tessaly Sans", true, false, {"TessalySans-Bold", "TessalySans-Regular"}, "TessalySans-Bold", true},
        {"Tessaly Sans",
         false,
         false,
         {"TessalySans-Bold", "TessalySans-Regular"},
         "TessalySans-Regular",
         false},
        {"Tessaly Sans", false, true, {}, "TessalySans-Italic", false},
        {"Tessaly Sans", false, false, {}, "TessalySans", false},
    };
    for (const FaceCase& c : cases) {
        const PostScriptFontName face =
            postScriptFontName(QString::fromUtf8(c.family), c.bold, c.italic, c.documentNames);
        EXPECT_EQ(face.name, QString::fromUtf8(c.name)) << c.family << " " << c.bold << c.italic;
        EXPECT_EQ(face.bold, c.boldFace) << c.family;
    }
}

TEST(PostScriptFontName, TellsWhereTheNameCameFrom) {
    EXPECT_EQ(postScriptFontName(QStringLiteral("Tessaly Sans"), true, false,
                                 std::vector<QString>{"TessalySans-Bold"})
                  .source,
              FontNameSource::document);
    EXPECT_EQ(postScriptFontName(QStringLiteral("Tessaly Sans"), true, false, {}).source,
              FontNameSource::derived);
    // A family the table knows but without a bold face: its regular face, and the weight is faked.
    const PostScriptFontName simHei = postScriptFontName(QStringLiteral("SimHei"), true, false, {});
    if (simHei.source == FontNameSource::commonTable) {
        EXPECT_EQ(simHei.name, QStringLiteral("SimHei"));
        EXPECT_FALSE(simHei.bold);
    }
}

// The installed face's own name table is read: setup installs the Liberation fonts.
TEST(PostScriptFontName, ReadsTheInstalledFacesName) {
    if (!QFontDatabase::families().contains(QStringLiteral("Liberation Sans")))
        GTEST_SKIP() << "Liberation Sans is not installed";
    const PostScriptFontName face = postScriptFontName(QStringLiteral("Liberation Sans"), true, false, {});
    EXPECT_EQ(face.name, QStringLiteral("LiberationSans-Bold"));
    EXPECT_EQ(face.source, FontNameSource::installed);
    EXPECT_TRUE(face.bold);
}

}  // namespace
}  // namespace tessaly

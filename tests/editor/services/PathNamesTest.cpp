/*
 * Checks that pathFolder, pathFileName and pathBaseName split backslash, slash and mixed paths the
 * same way, and that liesInside accepts a path only when it is strictly below the folder and has
 * no component that a Windows reading would turn into something else.
 */
#include "editor/services/PathNames.h"

#include <gtest/gtest.h>

namespace tessaly {
namespace {

TEST(PathNames, SplitsWindowsAndPosixPathsAlike) {
    struct Case {
        const char16_t* path;
        const char16_t* folder;
        const char16_t* fileName;
        const char16_t* baseName;
    };
    // A root folder keeps its separator ("C:\\", "/", "\\\\server\\share\\"), while any other
    // folder loses it. The base name drops only the last extension, so "海报.final.psd" gives
    // "海报.final", and a name with only a leading dot stays whole. A trailing separator leaves an
    // empty file name: "C:\\dir\\" gives folder "C:\\dir" and name "".
    const Case cases[] = {
        {u"C:\\Users\\me\\海报.final.psd", u"C:\\Users\\me", u"海报.final.psd", u"海报.final"},
        {u"C:/Users/me/poster.psb", u"C:/Users/me", u"poster.psb", u"poster"},
        {u"D:\\mixed/dir\\a.psd", u"D:\\mixed/dir", u"a.psd", u"a"},
        // The root keeps its separator: "C:" alone is the current folder of drive C.
        {u"C:\\poster.psd", u"C:\\", u"poster.psd", u"poster"},
        {u"C:poster.psd", u"C:", u"poster.psd", u"poster"},
        {u"\\\\server\\share\\dir\\poster.psd", u"\\\\server\\share\\dir", u"poster.psd", u"poster"},
        {u"\\\\server\\share\\poster.psd", u"\\\\server\\share\\", u"poster.psd", u"poster"},
        {u"//server/share/poster.psd", u"//server/share/", u"poster.psd", u"poster"},
        {u"/home/me/poster.psd", u"/home/me", u"poster.psd", u"poster"},
        {u"/poster.psd", u"/", u"poster.psd", u"poster"},
        {u"poster.psd", u"", u"poster.psd", u"poster"},
        {u"pics\\photo.png", u"pics", u"photo.png", u"photo"},
        {u"C:\\dir\\", u"C:\\dir", u"", u""},
        {u"/home/me/.hidden", u"/home/me", u".hidden", u".hidden"},
        {u"", u"", u"", u""},
    };
    // Each string is built from UTF-16 so the non-ASCII names compare as QStrings, and the path is
    // streamed so a failure names its case.
    for (const Case& c : cases) {
        const QString path = QString::fromUtf16(c.path);
        EXPECT_EQ(pathFolder(path), QString::fromUtf16(c.folder)) << path.toStdString();
        EXPECT_EQ(pathFileName(path), QString::fromUtf16(c.fileName)) << path.toStdString();
        EXPECT_EQ(pathBaseName(path), QString::fromUtf16(c.baseName)) << path.toStdString();
    }
}

TEST(PathNames, LiesInsideReadsThePathAsWindowsWould) {
    struct Case {
        const char16_t* folder;
        const char16_t* path;
        bool inside;
    };
    // Only names below the folder are accepted, so the folder itself and the prefix sibling
    // "/outside" are refused. Components ".", "..", names ending in a dot or a space, a
    // drive-qualified "C:x" and a trailing separator are all refused. Backslashes count as
    // separators, so "a\\..\\..\\b" climbs out, while a name that only starts with a dot (".a") is
    // fine.
    for (const Case& c : {Case{u"/out", u"/out/a/b.png", true}, Case{u"/out/", u"/out/a", true},
                          Case{u"C:\\out", u"C:\\out\\a\\b", true}, Case{u"/out", u"/out", false},
                          Case{u"/out", u"/outside/a", false}, Case{u"/out", u"/out/../a", false},
                          Case{u"/out", u"/out/a/./b", false}, Case{u"/out", u"/out/.a/b", true},
                          Case{u"/out", u"/out/a/.. /b", false}, Case{u"/out", u"/out/a./b", false},
                          Case{u"/out", u"/out/a\\..\\..\\b", false}, Case{u"/out", u"/out/a/", false},
                          Case{u"/out", u"/out/C:x", false}, Case{u"", u"a", false}}) {
        EXPECT_EQ(liesInside(QString::fromUtf16(c.folder), QString::fromUtf16(c.path)), c.inside)
            << QString::fromUtf16(c.path).toStdString();
    }
}

}  // namespace
}  // namespace tessaly

/*
 * Tests FileService and the file-name helpers: how names are sanitised, checked and compared, how
 * output paths are kept inside an export folder even through symbolic links, and how whole-file
 * reads and writes behave. Writes must replace files without leaving temporaries, refuse read-only
 * targets, keep permissions and touch nothing on failure. Failures surface as exceptions whose
 * messages carry a Chinese prefix followed by a reason. contentOf reads a file back for comparison
 * and failureOf captures a FileServiceException message. Each test works in its own QTemporaryDir,
 * and the last test checks that a terminating signal removes a half-written file.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>

#include <string>
#include <vector>

#include "editor/services/FileService.h"
#include "editor/services/PendingWrites.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// Uses EXPECT rather than ASSERT so it can return a value; a file that fails to open records a
// failure and yields empty content.
std::vector<std::uint8_t> contentOf(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// The message of the FileServiceException that `action` throws.
template <class Action>
std::string failureOf(Action&& action) {
    try {
        action();
    } catch (const FileServiceException& error) {
        return error.message().toStdString();
    }
    return "nothing thrown";
}

// Only the last extension goes ("poster.final"), a leading dot alone is not an extension
// (".hidden"), both slash kinds separate folders, and a trailing dot leaves "trailing".
TEST(OpenedFile, BaseNameIsTheFileNameWithoutItsLastExtension) {
    struct Case {
        const char16_t* path;
        const char16_t* baseName;
    };
    for (auto [path, baseName] :
         {Case{u"C:\\docs\\poster.final.psd", u"poster.final"}, Case{u"/home/u/.hidden", u".hidden"},
          Case{u"/home/u/.config.json", u".config"}, Case{u"/home/u/README", u"README"},
          Case{u"C:\\mixed/dir\\海报.psb", u"海报"}, Case{u"with.dot/folder\\file", u"file"},
          Case{u"trailing.", u"trailing"}, Case{u"name.psd", u"name"}}) {
        // Only the path matters here, so the bytes are left empty.
        const OpenedFile file{QString::fromUtf16(path), {}};
        EXPECT_EQ(file.baseName(), QString::fromUtf16(baseName));
    }
}

// Each forbidden character becomes one underscore and surrounding whitespace, tabs included, is
// trimmed. Blank input becomes "untitled". Names made only of dots have each dot replaced ("..",
// "..."), while ".hidden" and "a..b" stay; " . " trims to "." and becomes "_".
TEST(FileNames, ForbiddenCharactersBecomeUnderscoresAndBlankNamesUntitled) {
    struct Case {
        const char16_t* name;
        const char16_t* sanitized;
    };
    for (auto [name, sanitized] :
         {Case{u"a/b\\c:d*e?f\"g<h>i|j", u"a_b_c_d_e_f_g_h_i_j"}, Case{u"  方案 1\t", u"方案 1"},
          Case{u" /:* ", u"___"}, Case{u"   ", u"untitled"}, Case{u"", u"untitled"}, Case{u"a..b", u"a..b"},
          Case{u".hidden", u".hidden"}, Case{u"..", u"__"}, Case{u" . ", u"_"}, Case{u"...", u"___"}}) {
        EXPECT_EQ(sanitizeFileName(QString::fromUtf16(name)), QString::fromUtf16(sanitized))
            << QString::fromUtf16(name).toStdString();
    }
}

// NUL and ESC become underscores, while the printable "[31m" that follows stays. Device names
// match case-insensitively on the part before the first dot and get an underscore after that part;
// COM10 and CONSOLE are not device names.
TEST(FileNames, ControlCharactersWindowsDeviceNamesAndLongNamesAreMadeUsable) {
    struct Case {
        QString name;
        QString checked;
        bool reserved;
        bool shortened;
    };
    const QString han = QStringLiteral("汉");
    // 😀 is a surrogate pair in UTF-16 and 4 bytes in UTF-8.
    const QString emoji = QStringLiteral("😀");
    for (const Case& c :
         {Case{QStringLiteral("a") + QChar(0) + QStringLiteral("b\x1b[31m"), "a_b_[31m", false, false},
          Case{"CON", "CON_", true, false}, Case{"nul.txt", "nul_.txt", true, false},
          Case{"com1", "com1_", true, false}, Case{"LPT9.tar.gz", "LPT9_.tar.gz", true, false},
          Case{"COM10", "COM10", false, false}, Case{"CONSOLE", "CONSOLE", false, false},
          // 84 characters of 3 bytes are 252 bytes; 66 of them fit 200.
          Case{han.repeated(84), han.repeated(66), false, true},
          Case{QStringLiteral("x") + emoji.repeated(60), QStringLiteral("x") + emoji.repeated(49), false,
               true}}) {
        // Emoji case: 1 + 49 * 4 = 197 bytes, and a 50th emoji would make 201, over the 200-byte
        // limit; the cut never splits a surrogate pair.
        const FileNameCheck check = checkFileName(c.name);
        EXPECT_EQ(check.name, c.checked) << c.name.toStdString();
        EXPECT_EQ(check.reserved, c.reserved) << c.name.toStdString();
        EXPECT_EQ(check.shortened, c.shortened) << c.name.toStdString();
    }
}

// The rules in their order: the cut comes first, so nothing the cut leaves is unchecked.
TEST(FileNames, RulesApplyToWhatTheLengthCutLeaves) {
    struct Case {
        QString name;
        QString checked;
    };
    const QString mark = QString(QChar(0x0301));  // a combining acute, 2 bytes in UTF-8
    const QString pair = QStringLiteral("😀");
    // ".." plus 250 spaces and "a" is cut to ".." plus 198 spaces, trimmed to "..", then dots-only
    // gives "__". "a." plus dots is cut and its trailing dots dropped, leaving "a". "e" plus 99
    // two-byte marks is 199 bytes; a 100th would be 201.
    for (const Case& c : {
             // Cut to ".." + spaces, trimmed to "..": the dots-only rule sees that, not the input.
             Case{QStringLiteral("..") + QString(250, u' ') + u'a', QStringLiteral("__")},
             Case{QStringLiteral("CON") + QString(250, u' ') + u'a', QStringLiteral("CON_")},
             Case{QStringLiteral("a.") + QString(250, u'.') + u'b', QStringLiteral("a")},
             // One character longer than the limit keeps its letter and the marks that fit.
             Case{u'e' + mark.repeated(300), u'e' + mark.repeated(99)},
             Case{u'e' + mark.repeated(300) + u'x', u'e' + mark.repeated(99)},
             // Windows drops trailing dots and spaces, which would make these ".." or another name.
             Case{QStringLiteral(". ."), QStringLiteral("_ _")},
             Case{QStringLiteral("..  "), QStringLiteral("__")},
             Case{QStringLiteral("Red."), QStringLiteral("Red")},
             Case{QStringLiteral("nul. "), QStringLiteral("nul_")},
             // Half of a UTF-16 pair has no spelling in any file system.
             Case{QStringLiteral("a") + QChar(0xDC00) + u'b', QStringLiteral("a_b")},
             Case{pair + QChar(0xD83D), pair + u'_'},
         }) {
        const FileNameCheck check = checkFileName(c.name);
        EXPECT_EQ(check.name, c.checked) << c.name.toStdString();
        // Whatever the rules do, the result stays within 200 UTF-8 bytes.
        EXPECT_LE(check.name.toUtf8().size(), 200);
    }
    // A device name with a long extension keeps its underscore within the limit.
    const QString device = checkFileName(QStringLiteral("COM1.") + QString(300, u'x')).name;
    EXPECT_TRUE(device.startsWith(QStringLiteral("COM1_."))) << device.toStdString();
    EXPECT_EQ(device.toUtf8().size(), 200);
}

// Names Windows and macOS take for one file share a key: simple case folding of the NFC form.
TEST(FileNames, KeysTellNamesApartAsWindowsDoes) {
    const std::vector<std::pair<QString, QString>> same{
        {"Red", "red"},
        {"RED.PNG", "red.png"},
        {QStringLiteral("Σίσυφος"), QStringLiteral("ΣΊΣΥΦΟΣ")},
        {QStringLiteral("ǅ"), QStringLiteral("ǆ")},
        {QStringLiteral("\u212A"), QStringLiteral("k")},  // Kelvin sign
        {QStringLiteral("ẞ"), QStringLiteral("ß")},       // simple folding keeps ß one letter
        {QStringLiteral("é"), QStringLiteral("e\u0301")},
        {QStringLiteral("𐐀"), QStringLiteral("𐐨")},  // Deseret, beyond the BMP
    };
    // Each pair must fold to one key; the list below must not.
    for (const auto& [a, b] : same) EXPECT_EQ(fileNameKey(a), fileNameKey(b)) << a.toStdString();
    // A trailing space stays significant, ß is not expanded to "ss", and two distinct Han
    // characters stay distinct.
    const std::vector<std::pair<QString, QString>> different{
        {"Red", "Red "}, {QStringLiteral("ß"), QStringLiteral("ss")}, {"a", "b"}, {"汉", "漢"}};
    for (const auto& [a, b] : different) EXPECT_NE(fileNameKey(a), fileNameKey(b)) << a.toStdString();
}

// prepareOutputPath creates the missing parent folders of an accepted path and throws
// OutputPathException for one that leaves the root.
TEST(FileService, OutputPathsStayInsideTheExportFolderThroughLinks) {
    QTemporaryDir dir;
    const QString root = dir.filePath("out/poster-替换数据");
    const QString elsewhere = dir.filePath("elsewhere");
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    const FileService files;
    files.prepareOutputPath(root, root + "/a/b/c.png");
    EXPECT_TRUE(QFileInfo(root + "/a/b").isDir());

    // A folder or a file of the export that is a link to elsewhere, as a planted one would be.
    ASSERT_TRUE(QFile::link(elsewhere, root + "/linked"));
    ASSERT_TRUE(QFile::link(elsewhere + "/target.png", root + "/a/file.png"));
    ASSERT_TRUE(QFile::link(root + "/a", root + "/inside"));
    struct Case {
        QString path;
        bool inside;
    };
    // Besides the links: ".." that climbs out, a ".. " segment, a segment with a colon and an
    // empty segment are each refused.
    for (const Case& c : {Case{root + "/linked/x/x.png", false}, Case{root + "/a/file.png", false},
                          Case{root + "/inside/new/x.png", true}, Case{root + "/../x.png", false},
                          Case{root + "/a/../../x.png", false}, Case{root + "/.. /x.png", false},
                          Case{root + "/a:b/x.png", false}, Case{root + "//x.png", false}}) {
        bool refused = false;
        try {
            files.prepareOutputPath(root, c.path);
        } catch (const OutputPathException& e) {
            refused = true;
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("输出位置不在导出文件夹内：")))
                << e.message().toStdString();
        }
        EXPECT_EQ(refused, !c.inside) << c.path.toStdString();
    }
    // The check alone finds the same links and makes nothing.
    EXPECT_THROW(checkOutputPath(root, root + "/linked/new/x.png"), OutputPathException);
    EXPECT_THROW(checkOutputPath(root, root + "/a/file.png"), OutputPathException);
    checkOutputPath(root, root + "/fresh/x.png");
    checkOutputPath(dir.filePath("missing"), dir.filePath("missing/a/x.png"));
    EXPECT_FALSE(QFileInfo::exists(root + "/fresh"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("missing")));
    // Nothing was made outside.
    EXPECT_EQ(QDir(elsewhere).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"elsewhere", "out"}));
}

// The whole file comes back byte for byte, and an empty file yields empty bytes rather than a
// failure.
TEST(FileService, OpenPathReadsTheWholeFile) {
    TESSALY_REQUIRE_FIXTURES();
    const auto path = test::fixture("pt-4x4_8bit_rgb.psd");
    const OpenedFile opened = FileService().openPath(QString::fromStdString(path.string()));
    EXPECT_EQ(opened.bytes, test::readFile(path));
    EXPECT_EQ(opened.baseName(), "pt-4x4_8bit_rgb");

    QTemporaryDir dir;
    const QString empty = dir.filePath("empty.psd");
    FileService().writeBytes(empty, {});
    EXPECT_TRUE(FileService().openPath(empty).bytes.empty());
}

// The reason after the prefix is system text; for a directory it varies, so only the prefix and a
// non-empty reason are checked.
TEST(FileService, OpenPathFailuresNameTheRead) {
    QTemporaryDir dir;
    EXPECT_EQ(failureOf([&] { FileService().openPath(dir.filePath("missing.psd")); }),
              "读取文件失败：No such file or directory");
    const std::string prefix = "读取文件失败：";
    const std::string directory = failureOf([&] { FileService().openPath(dir.path()); });
    EXPECT_EQ(directory.substr(0, prefix.size()), prefix);
    EXPECT_GT(directory.size(), prefix.size());
}

// Nested folders with spaces and non-ASCII names are all created by one write.
TEST(FileService, WriteBytesCreatesTheWholeChainOfFolders) {
    QTemporaryDir dir;
    const QString path = dir.filePath("export/海报-替换数据/方案 1/方案 1.png");
    const std::vector<std::uint8_t> bytes = {0x89, 'P', 'N', 'G', 0, 1, 2};
    FileService().writeBytes(path, bytes);
    EXPECT_EQ(contentOf(path), bytes);
}

// A shorter write leaves exactly three bytes, and listing hidden files catches any dot-prefixed
// temporary left behind.
TEST(FileService, WriteBytesReplacesAFileAndLeavesNoTemporaryFiles) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.psd");
    FileService().writeBytes(path, std::vector<std::uint8_t>(1000, 7));
    const std::vector<std::uint8_t> shorter = {1, 2, 3};
    FileService().writeBytes(path, shorter);
    EXPECT_EQ(contentOf(path), shorter);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"out.psd"});
}

// Two failing writes: a path below an existing file, and a path that is a folder.
TEST(FileService, WriteFailuresNameTheWriteAndTouchNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath("plain.txt");
    FileService().writeBytes(file, std::vector<std::uint8_t>{1});
    const std::string prefix = "写入文件失败：";
    // A file where a folder must be, and a folder where the file must be.
    for (const QString& path : {file + "/sub/out.png", dir.path()}) {
        const std::string message =
            failureOf([&] { FileService().writeBytes(path, std::vector<std::uint8_t>{9}); });
        EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
        EXPECT_GT(message.size(), prefix.size());
    }
    // The existing file keeps its byte and no stray entries appear.
    EXPECT_EQ(contentOf(file), std::vector<std::uint8_t>{1});
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"plain.txt"});
}

// A read-only target is refused with a fixed reason and keeps its bytes; a writable one is
// replaced and keeps its permission bits.
TEST(FileService, AReadOnlyFileIsNotReplacedAndAReplacedFileKeepsItsMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("out.png");
    FileService().writeBytes(path, std::vector<std::uint8_t>{1});
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup);
    EXPECT_EQ(failureOf([&] { FileService().writeBytes(path, std::vector<std::uint8_t>{2}); }),
              "写入文件失败：文件是只读的");
    EXPECT_EQ(contentOf(path), std::vector<std::uint8_t>{1});

    const auto mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther;
    QFile::setPermissions(path, mode);
    FileService().writeBytes(path, std::vector<std::uint8_t>{3});
    EXPECT_EQ(contentOf(path), std::vector<std::uint8_t>{3});
    // Owner, group and others; Qt's "user" bits say what this process may do.
    EXPECT_EQ(QFile::permissions(path) & 0x7077, mode & 0x7077);
}

// isSameFile sees through a symbolic link and a "./" segment, and tells a different name apart.
TEST(FileService, SameFileIsFoundThroughALink) {
    QTemporaryDir dir;
    const QString path = dir.filePath("doc.psd");
    FileService().writeBytes(path, std::vector<std::uint8_t>{1});
    ASSERT_TRUE(QFile::link(path, dir.filePath("link.psd")));
    EXPECT_TRUE(isSameFile(path, dir.filePath("link.psd")));
    EXPECT_TRUE(isSameFile(path, dir.filePath("./doc.psd")));
    EXPECT_FALSE(isSameFile(path, dir.filePath("other.psd")));
}

#ifndef _WIN32
// The body runs in a child process. A PendingWrite that ends before the signal leaves its file in
// place, while the live one's file must be removed and the process must still die by SIGTERM.
TEST(PendingWritesDeathTest, ATerminatedProcessRemovesTheFileItWasWriting) {
    QTemporaryDir dir;
    const QString writing = dir.filePath(".tessaly-1.tmp");
    const QString done = dir.filePath("done.png");
    // Both files exist beforehand so their removal or survival can be observed after the child
    // dies.
    for (const QString& path : {writing, done}) FileService().writeBytes(path, std::vector<std::uint8_t>{1});
    EXPECT_EXIT(
        {
            removePendingWritesOnSignals();
            { const PendingWrite gone(QFileInfo(done).filesystemFilePath()); }
            const PendingWrite pending(QFileInfo(writing).filesystemFilePath());
            std::raise(SIGTERM);
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_FALSE(QFileInfo::exists(writing));
    // Its write was over before the signal.
    EXPECT_TRUE(QFileInfo::exists(done));
}
#endif

}  // namespace
}  // namespace tessaly

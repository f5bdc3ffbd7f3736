/*
 * Tests RecentFilesService against a store file in a temporary folder. record puts a path first,
 * removes its earlier entry, keeps ten and returns the list. load leaves out paths that are
 * missing or are folders, while the store keeps them. A malformed store reads as its non-empty
 * strings or as nothing and is rewritten on record. Also covered: a failed existence check, an
 * unwritable store, and how the default store path is chosen from environment variables.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

#include "editor/services/FileService.h"
#include "editor/services/RecentFilesService.h"

namespace tessaly {
namespace {

// Each test gets a fresh temporary folder, and service() builds a new service on every call, so no
// service object is reused between steps.
class RecentFiles : public ::testing::Test {
protected:
    // The config subfolder does not exist at first, so the first record has to create it.
    QString store() const { return m_dir.filePath("config/Tessaly/recent_files.json"); }
    RecentFilesService service() const { return RecentFilesService(store()); }

    // A file that exists, under the temporary folder.
    QString existing(const QString& name) const {
        // Opening for writing creates an empty file, which closes when the QFile leaves scope.
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }

    void writeStore(const QByteArray& content) const {
        // Raw bytes are written so a test can plant content the service itself would never write.
        FileService().writeBytes(store(), {reinterpret_cast<const std::uint8_t*>(content.constData()),
                                           std::size_t(content.size())});
    }

    QStringList storedPaths() const {
        QFile file(store());
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonParseError error;
        const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_TRUE(json.isArray());
        QStringList paths;
        // toString turns non-string entries into empty strings, so this reads back exactly what is
        // stored.
        for (const QJsonValue& entry : json.array()) paths.append(entry.toString());
        return paths;
    }

    QTemporaryDir m_dir;
};

TEST_F(RecentFiles, RecordPutsThePathFirstOnceAndKeepsTen) {
    EXPECT_TRUE(service().load().isEmpty());
    QStringList expected;
    for (int i = 1; i <= 11; ++i) {
        const QString path = existing(QStringLiteral("海报 %1.psd").arg(i));
        expected.prepend(path);
        // After each record the newest path is first, and from the eleventh record on, only ten
        // remain, so "海报 1" is gone.
        EXPECT_EQ(service().record(path), expected.mid(0, 10));
    }
    // The eleventh dropped the first; recording one again moves it up without a copy.
    expected = expected.mid(0, 10);
    expected.move(expected.indexOf(m_dir.filePath("海报 4.psd")), 0);
    EXPECT_EQ(service().record(m_dir.filePath("海报 4.psd")), expected);
    EXPECT_EQ(storedPaths(), expected);
    EXPECT_EQ(service().load(), expected);
    // Comparison is exact: another case is another path.
    EXPECT_EQ(service().record(m_dir.filePath("海报 4.PSD")).mid(0, 2),
              (QStringList{m_dir.filePath("海报 4.PSD"), m_dir.filePath("海报 4.psd")}));
}

TEST_F(RecentFiles, LoadLeavesOutMissingFilesButTheStoreKeepsThem) {
    const QString first = existing("a.psd");
    const QString second = existing("b.psb");
    service().record(second);
    service().record(first);
    QFile::remove(second);
    QDir(m_dir.path()).mkdir("folder.psd");
    // folder.psd is a directory, so load leaves it out just like the removed second file. The
    // store still keeps all three, newest first, and the next record builds on the stored list.
    service().record(m_dir.filePath("folder.psd"));

    EXPECT_EQ(service().load(), QStringList{first});
    EXPECT_EQ(storedPaths(), (QStringList{m_dir.filePath("folder.psd"), first, second}));
    const QString third = existing("c.psd");
    EXPECT_EQ(service().record(third), (QStringList{third, m_dir.filePath("folder.psd"), first, second}));
}

TEST_F(RecentFiles, AMalformedStoreReadsAsItsStringsOrNothingAndIsRewrittenOnRecord) {
    const QString file = existing("x.psd");
    const QByteArray fileJson = QJsonDocument(QJsonArray{file}).toJson(QJsonDocument::Compact);
    struct Case {
        QByteArray content;
        QStringList entries;
    };
    // An object gives nothing. In an array, numbers, null, nested arrays and empty strings are
    // dropped. A UTF-8 byte order mark is accepted. A truncated array, a bare string, a string
    // that is not valid UTF-8 and an empty file all give nothing.
    for (const auto& [content, entries] : {
             Case{"{\"recent\": [\"" + file.toUtf8() + "\"]}", {}},
             Case{"[1, \"\", \"" + file.toUtf8() + "\", null, [\"x\"], \"\"]", {file}},
             Case{"\xEF\xBB\xBF" + fileJson, {file}},
             Case{"[\"" + file.toUtf8() + "\"", {}},
             Case{"\"" + file.toUtf8() + "\"", {}},
             Case{"[\"\xFF\xFE\"]", {}},
             Case{"", {}},
         }) {
        writeStore(content);
        EXPECT_EQ(service().load(), entries) << content.toStdString();
        const QString next = existing("next.psd");
        // record rewrites the store as the new path followed by the entries salvaged from it.
        EXPECT_EQ(service().record(next), QStringList{next} + entries);
        EXPECT_EQ(storedPaths(), QStringList{next} + entries);
    }
}

TEST_F(RecentFiles, APathWhoseExistenceCannotBeToldFailsTheLoad) {
    const QString loop = m_dir.filePath("loop");
    // A link to itself makes the existence check of a path below it fail with an error rather than
    // a plain no. load then throws, while the earlier record went through.
    ASSERT_TRUE(QFile::link(loop, loop));
    service().record(loop + "/doc.psd");
    try {
        service().load();
        ADD_FAILURE() << "no failure";
    } catch (const FileServiceException& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("读取文件失败：")))
            << error.message().toStdString();
    }
}

TEST_F(RecentFiles, AStoreThatCannotBeWrittenStillGivesTheList) {
    const QString blocker = existing("blocker");
    // A regular file sits where a folder is needed, so the store cannot be created. record still
    // returns the list, and load finds nothing stored.
    const RecentFilesService unwritable(blocker + "/Tessaly/recent_files.json");
    const QString path = existing("a.psd");
    EXPECT_EQ(unwritable.record(path), QStringList{path});
    EXPECT_TRUE(unwritable.load().isEmpty());
}

// Sets environment variables for one scope and puts the old values back.
class EnvironmentOverride {
public:
    // Each variable's previous state, a value or unset, is saved before the new one is applied;
    // std::nullopt unsets the variable.
    explicit EnvironmentOverride(const std::map<const char*, std::optional<QByteArray>>& values) {
        for (const auto& [name, value] : values) {
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
            value ? qputenv(name, *value) : qunsetenv(name);
        }
    }
    ~EnvironmentOverride() {
        for (const auto& [name, value] : m_saved) value ? qputenv(name, *value) : qunsetenv(name);
    }

private:
    std::map<const char*, std::optional<QByteArray>> m_saved;
};

TEST(RecentFilesStorage, TheFirstFolderSetAmongTheUsualPlacesHoldsTheList) {
    struct Case {
        std::optional<QByteArray> appData, userProfile, xdgConfigHome, home;
        QString expected;
    };
    // TMPDIR is pointed at the canonical path of this existing folder, the last fallback.
    const QTemporaryDir scratch;  // the temporary folder counts only when it exists
    const QString tmp = QDir(scratch.path()).canonicalPath();
    // APPDATA comes first, then USERPROFILE, then XDG_CONFIG_HOME without its trailing slash, then
    // HOME with ".config" added, and finally the temporary folder. An empty value counts as unset,
    // as the third case shows.
    for (const auto& [appData, userProfile, xdgConfigHome, home, expected] : {
             Case{"/a/appdata", "/a/profile", "/a/xdg", "/a/home", "/a/appdata/Tessaly/recent_files.json"},
             Case{std::nullopt, "/a/profile", "/a/xdg", "/a/home", "/a/profile/Tessaly/recent_files.json"},
             Case{"", "", "/a/xdg/", "/a/home", "/a/xdg/Tessaly/recent_files.json"},
             Case{std::nullopt, std::nullopt, std::nullopt, "/a/home",
                  "/a/home/.config/Tessaly/recent_files.json"},
             Case{std::nullopt, std::nullopt, std::nullopt, std::nullopt, tmp + "/Tessaly/recent_files.json"},
         }) {
        const EnvironmentOverride environment({{"APPDATA", appData},
                                               {"USERPROFILE", userProfile},
                                               {"XDG_CONFIG_HOME", xdgConfigHome},
                                               {"HOME", home},
                                               {"TMPDIR", tmp.toUtf8()}});
        EXPECT_EQ(defaultRecentFilesPath(), expected);
        // A default-constructed service stores its list at the same path.
        EXPECT_EQ(RecentFilesService().storagePath(), expected);
    }
}

}  // namespace
}  // namespace tessaly

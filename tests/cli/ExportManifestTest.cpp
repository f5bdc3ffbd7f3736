// The export's manifest as a scheduler's job uses it: written while the run goes (a killed run
// lists exactly what it left), shards' manifests adding up to one run's, retries of the failed
// groups, and the shard a scheduler's variables name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QCryptographicHash>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>

#include "CliOptions.h"
#include "CliTestSupport.h"
#include "ExportCommand.h"
#include "SchedulerShard.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

std::vector<QJsonObject> readManifestFile(const fs::path& path) {
    std::vector<QJsonObject> lines;
    std::ifstream in(path, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line));
        EXPECT_TRUE(document.isObject()) << line;
        lines.push_back(document.object());
    }
    return lines;
}

std::string sha256File(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

// Every file below `folder` by its path relative to `base`, with its digest.
std::map<std::string, std::string> filesBelow(const fs::path& base, const fs::path& folder) {
    std::map<std::string, std::string> files;
    if (!fs::exists(folder)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), base).generic_string()] = sha256File(entry);
    return files;
}

// The outputs a manifest lists, by path, with their digests.
std::map<std::string, std::string> listedOutputs(const std::vector<QJsonObject>& lines) {
    std::map<std::string, std::string> files;
    for (const QJsonObject& line : lines)
        if (line["type"].toString() == u"output")
            files[line["path"].toString().toStdString()] = line["sha256"].toString().toStdString();
    return files;
}

class ExportManifestTest : public testing::Test {
protected:
    void SetUp() override { TESSALY_REQUIRE_FIXTURES(); }

    // pt-text.psd: layer 0 is a pixel layer, layer 1 a text layer. A table of `rows` groups,
    // each with a picture of its own; `damaged` rows' pictures have a sound header and broken
    // pixels, so they fail only when they are read for the export.
    std::string table(int rows, const std::set<int>& damaged = {}) {
        std::ostringstream csv;
        csv << "name,#0,#1\n";
        for (int row = 0; row < rows; ++row) {
            const std::string picture = "p" + std::to_string(row) + ".png";
            QImage image(12 + row % 7, 10, QImage::Format_RGB32);
            image.fill(qRgb(row * 37 % 256, 80, 160));
            const QString path = QString::fromStdString((m_dir / picture).string());
            EXPECT_TRUE(image.save(path));
            if (damaged.contains(row)) breakPicture(path);
            csv << "g" << row << "," << picture << ",text " << row << "\n";
        }
        const fs::path path = m_dir / "table.csv";
        std::ofstream(path, std::ios::binary) << csv.str();
        return path.string();
    }
    static void breakPicture(const QString& path) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.left(bytes.size() - 20));
    }
    std::vector<std::string> exportArgs(const std::string& tablePath, const fs::path& out) const {
        return {test::fixture("pt-text.psd").string(),
                "--data",
                tablePath,
                "--out",
                out.string(),
                "--targets",
                "png,psd"};
    }
    int run(std::vector<std::string> args) {
        std::ostringstream out;
        std::ostringstream err;
        const int status = runExport(args, out, err);
        m_err = err.str();
        return status;
    }

    test::ScratchFolder m_dir{"tessaly-manifest"};
    std::string m_err;
};

// The program itself, killed while it exports: every line of its manifest names a file that is
// there with those bytes, and every file there has its line.
TEST_F(ExportManifestTest, AKilledRunsManifestListsExactlyTheFilesThatExist) {
    const fs::path out = m_dir / "out";
    const fs::path manifest = m_dir / "run.jsonl";
    std::vector<std::string> args = exportArgs(table(150), out);
    args.insert(args.begin(), "export");
    args.insert(args.end(), {"--scale", "2", "--manifest", manifest.string(), "--progress", "none"});
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<char*> argv{const_cast<char*>(TESSALY_CLI_PROGRAM)};
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // Quiet: the notices are not what this test reads.
        freopen("/dev/null", "w", stdout);
        freopen("/dev/null", "w", stderr);
        execv(TESSALY_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (readManifestFile(manifest).size() < 5 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was killed; give it more groups";

    const std::vector<QJsonObject> lines = readManifestFile(manifest);
    ASSERT_GE(lines.size(), 5u);
    for (const QJsonObject& line : lines)
        EXPECT_NE(line["type"].toString(), u"summary") << "a killed run has no summary";
    std::map<std::string, std::string> present = filesBelow(out, out);
    // A file being written when the run was killed stays under its temporary name.
    std::erase_if(present,
                  [](const auto& file) { return file.first.find("/.tessaly-") != std::string::npos; });
    EXPECT_EQ(listedOutputs(lines), present);
}

// A table with two pictures that cannot be read: the retry writes exactly their groups' files,
// leaves the others alone, and the folder is then what one clean run writes.
TEST_F(ExportManifestTest, RetryFailedWritesExactlyTheMissingOutputs) {
    const fs::path out = m_dir / "out";
    const std::string tablePath = table(6, {1, 4});
    std::vector<std::string> first = exportArgs(tablePath, out);
    first.insert(first.end(), {"--manifest", (m_dir / "first.jsonl").string()});
    ASSERT_EQ(run(first), 1);
    const std::vector<QJsonObject> failed = readManifestFile(m_dir / "first.jsonl");
    std::vector<int> failedIndices;
    for (const QJsonObject& line : failed)
        if (line["type"].toString() == u"failure") failedIndices.push_back(line["index"].toInt());
    EXPECT_EQ(failedIndices, (std::vector<int>{2, 5}));
    EXPECT_EQ(failed.back()["type"].toString(), u"summary");
    EXPECT_EQ(failed.back()["groupsFailed"].toInt(), 2);

    const std::map<std::string, std::string> before = filesBelow(out, out);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& [path, digest] : before) fs::last_write_time(out / path, old);
    // The pictures are mended; the same table again.
    (void)table(6);
    std::vector<std::string> retry = exportArgs(tablePath, out);
    retry.insert(retry.end(), {"--retry-failed", (m_dir / "first.jsonl").string(), "--manifest",
                               (m_dir / "retry.jsonl").string()});
    ASSERT_EQ(run(retry), 0) << m_err;

    std::map<std::string, std::string> added;
    for (const auto& [path, digest] : filesBelow(out, out)) {
        if (before.contains(path)) {
            EXPECT_EQ(fs::last_write_time(out / path), old) << path << " was written again";
        } else {
            added[path] = digest;
        }
    }
    EXPECT_EQ(added, listedOutputs(readManifestFile(m_dir / "retry.jsonl")));
    EXPECT_EQ(added.size(), 4u) << "a PNG and a PSD of each failed group";
    const fs::path clean = m_dir / "clean";
    ASSERT_EQ(run(exportArgs(tablePath, clean)), 0);
    EXPECT_EQ(filesBelow(out, out), filesBelow(clean, clean));
}

TEST_F(ExportManifestTest, ShardsManifestsTogetherAreTheManifestOfOneRun) {
    const std::string tablePath = table(7, {3});
    std::vector<std::string> whole = exportArgs(tablePath, m_dir / "one");
    whole.insert(whole.end(), {"--manifest", (m_dir / "one.jsonl").string()});
    run(whole);
    std::multiset<std::string> oneRun;
    for (const QJsonObject& line : readManifestFile(m_dir / "one.jsonl"))
        if (line["type"].toString() != u"summary") oneRun.insert(QJsonDocument(line).toJson().toStdString());
    std::multiset<std::string> shards;
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        std::vector<std::string> part = exportArgs(tablePath, m_dir / "shards");
        part.insert(part.end(), {"--shard", shard, "--manifest", (m_dir / "m-{shard}.jsonl").string()});
        run(part);
    }
    for (const char* name : {"m-0.jsonl", "m-1.jsonl", "m-2.jsonl"}) {
        for (const QJsonObject& line : readManifestFile(m_dir / name))
            if (line["type"].toString() != u"summary")
                shards.insert(QJsonDocument(line).toJson().toStdString());
    }
    EXPECT_EQ(shards, oneRun);
    EXPECT_EQ(oneRun.size(), 13u) << "six groups' PNG and PSD, one failure";
}

TEST_F(ExportManifestTest, AManifestIsNeverOneOfTheRunsInputs) {
    const std::string tablePath = table(2);
    std::vector<std::string> args = exportArgs(tablePath, m_dir / "out");
    args.insert(args.end(), {"--manifest", tablePath});
    EXPECT_EQ(run(args), 1);
    EXPECT_NE(m_err.find("这是输入文件本身"), std::string::npos) << m_err;
    EXPECT_FALSE(fs::exists(m_dir / "out"));
}

TEST(SchedulerShard, TheSchedulersVariablesNameTheShard) {
    using Environment = std::map<std::string, std::string>;
    const auto resolve = [](const std::string& value, const Environment& environment) {
        return resolveShard(value, [&](const char* name) -> std::optional<std::string> {
            const auto found = environment.find(name);
            if (found == environment.end()) return std::nullopt;
            return found->second;
        });
    };
    const auto slurm = [](const char* id, const char* low, const char* high, const char* count,
                          const char* step) {
        return Environment{{"SLURM_ARRAY_TASK_ID", id},
                           {"SLURM_ARRAY_TASK_MIN", low},
                           {"SLURM_ARRAY_TASK_MAX", high},
                           {"SLURM_ARRAY_TASK_COUNT", count},
                           {"SLURM_ARRAY_TASK_STEP", step}};
    };
    struct Case {
        std::string value;
        Environment environment;
        int index;
        int count;
    };
    const std::vector<Case> accepted{
        {"3/8", {}, 3, 8},
        {"slurm", slurm("0", "0", "31", "32", "1"), 0, 32},
        {"slurm", slurm("31", "0", "31", "32", "1"), 31, 32},
        // --array=1-4 and --array=10-16:3
        {"slurm", slurm("2", "1", "4", "4", "1"), 1, 4},
        {"slurm", slurm("16", "10", "16", "3", "3"), 2, 3},
        {"kubernetes/8", {{"JOB_COMPLETION_INDEX", "7"}}, 7, 8},
    };
    for (const Case& c : accepted) {
        const ExportShard shard = resolve(c.value, c.environment);
        EXPECT_EQ(std::pair(shard.index, shard.count), std::pair(c.index, c.count)) << c.value;
    }
    const std::vector<std::pair<std::string, Environment>> refused{
        {"slurm", {}},
        // --array=1,3,6: not one evenly spaced range.
        {"slurm", slurm("3", "1", "6", "3", "1")},
        {"slurm", slurm("x", "0", "3", "4", "1")},
        {"kubernetes/8", {}},
        {"kubernetes/8", {{"JOB_COMPLETION_INDEX", "8"}}},
        {"kubernetes/0", {{"JOB_COMPLETION_INDEX", "0"}}},
        {"kubernetes/8", {{"JOB_COMPLETION_INDEX", "-1"}}},
        {"4/4", {}},
    };
    for (const auto& [value, environment] : refused)
        EXPECT_THROW(resolve(value, environment), UsageError) << value;
    EXPECT_EQ(withShardNumber("m/{shard}.jsonl", {7, 32}), "m/07.jsonl");
    EXPECT_EQ(withShardNumber("m.jsonl", {7, 32}), "m.jsonl");
}

}  // namespace
}  // namespace tessaly::cli

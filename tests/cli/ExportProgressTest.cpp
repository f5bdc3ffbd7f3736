#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "CliTestSupport.h"
#include "ExportCommand.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

// pt-text.psd: layer 1 is its text layer. Three groups, the second named twice.
constexpr const char* kJob = R"({"groups": [{"name": "a", "edits": [{"layer": 1, "text": "甲"}]},
    {"name": "b", "edits": [{"layer": 1, "text": "乙"}]},
    {"name": "b", "edits": [{"layer": 1, "text": "丙"}]}]})";

class ExportProgressTest : public testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_FIXTURES();
        std::ofstream(m_folder / "job.json", std::ios::binary) << kJob;
    }

    std::vector<std::string> exportArgs(const std::string& out) const {
        return {test::fixture("pt-text.psd").string(),
                "--job",
                (m_folder / "job.json").string(),
                "--out",
                (m_folder / out).string(),
                "--targets",
                "png,psd"};
    }

    test::ScratchFolder m_folder{"tessaly-progress-test"};
};

// `text` with every `from` replaced by `to`: the notices of two runs into different folders.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

std::vector<QJsonObject> jsonLines(const std::string& text) {
    std::vector<QJsonObject> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("{")) continue;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
        EXPECT_EQ(error.error, QJsonParseError::NoError) << line;
        objects.push_back(document.object());
    }
    return objects;
}

TEST_F(ExportProgressTest, JsonProgressIsOneObjectPerFinishedGroupAndLeavesStandardOutputAlone) {
    std::ostringstream quietOut, quietErr;
    ASSERT_EQ(runExport(exportArgs("quiet"), quietOut, quietErr), 0) << quietErr.str();
    EXPECT_EQ(quietErr.str(), "");

    std::vector<std::string> args = exportArgs("json");
    args.insert(args.end(), {"--progress", "json"});
    std::ostringstream out, err;
    ASSERT_EQ(runExport(args, out, err), 0) << err.str();
    EXPECT_EQ(out.str(), replaced(quietOut.str(), "quiet", "json"));

    const std::vector<QJsonObject> groups = jsonLines(err.str());
    ASSERT_EQ(groups.size(), 3u) << err.str();
    const fs::path folder = m_folder / "json" / "pt-text-替换数据";
    const std::vector<std::pair<QString, fs::path>> expected = {
        {"a", folder / "a" / "a"}, {"b", folder / "b" / "b"}, {"b", folder / "b (2)" / "b (2)"}};
    double elapsed = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject& group = groups[i];
        EXPECT_EQ(group["group"].toInt(), int(i) + 1);
        EXPECT_EQ(group["groups"].toInt(), 3);
        EXPECT_EQ(group["name"].toString(), expected[i].first);
        const QString base = QString::fromStdString(expected[i].second.string());
        EXPECT_EQ(group["files"].toArray(), QJsonArray({base + ".png", base + ".psd"}));
        EXPECT_EQ(group["failures"].toArray(), QJsonArray());
        EXPECT_EQ(group["filesWritten"].toInt(), 2 * (int(i) + 1));
        EXPECT_GE(group["elapsedSeconds"].toDouble(), elapsed);
        elapsed = group["elapsedSeconds"].toDouble();
        EXPECT_TRUE(group["remainingSeconds"].isDouble());
    }
    EXPECT_EQ(groups.back()["remainingSeconds"].toDouble(), 0.0);
}

TEST_F(ExportProgressTest, AFailedOutputIsInItsGroupsObject) {
    std::vector<std::string> args = exportArgs("failing");
    // The PNG is 400 pixels wide: at 100 times it exceeds the edge limit; the PSD is still written.
    args.insert(args.end(), {"--progress", "json", "--scale", "100"});
    std::ostringstream out, err;
    EXPECT_EQ(runExport(args, out, err), 1);
    const std::vector<QJsonObject> groups = jsonLines(err.str());
    ASSERT_EQ(groups.size(), 3u) << err.str();
    EXPECT_EQ(groups[0]["files"].toArray().size(), 1);
    ASSERT_EQ(groups[0]["failures"].toArray().size(), 1);
    EXPECT_TRUE(groups[0]["failures"][0].toString().startsWith(u"方案「a」导出图片失败：")) << err.str();
}

TEST_F(ExportProgressTest, RefusesAnUnknownProgressStyle) {
    std::vector<std::string> args = exportArgs("none");
    args.insert(args.end(), {"--progress", "loud"});
    std::ostringstream out, err;
    EXPECT_EQ(runExport(args, out, err), 2);
    EXPECT_EQ(err.str().rfind("tessaly-cli export: --progress is auto, bar, json or none, not \"loud\"\n", 0),
              0u)
        << err.str();
}

#ifndef _WIN32
struct TerminalRun {
    int status = -1;
    std::string terminal;
    std::string out;
};

// Runs the real program with a pseudo-terminal as its standard error (and input) and standard
// output into a file, as a user's shell with `> notices.txt` would.
TerminalRun runOnTerminal(const std::vector<std::string>& args, const fs::path& outFile) {
    TerminalRun run;
    int master = -1;
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0) {
        ADD_FAILURE() << "forkpty failed";
        return run;
    }
    if (child == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(TESSALY_CLI_PROGRAM)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(TESSALY_CLI_PROGRAM, argv.data());
        _exit(127);
    }
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            run.terminal.append(buffer, static_cast<std::size_t>(got));
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the program has closed the terminal
        }
    }
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outFile, std::ios::binary);
    run.out.assign(std::istreambuf_iterator<char>(in), {});
    return run;
}

TEST_F(ExportProgressTest, DrawsABarInPlaceOnATerminalAndKeepsItsLastState) {
    std::vector<std::string> args = exportArgs("terminal");
    args.insert(args.begin(), "export");
    const TerminalRun run = runOnTerminal(args, m_folder / "notices.txt");
    ASSERT_EQ(run.status, 0) << run.terminal;
    // Redrawn in place: carriage returns, never a new line between two states.
    EXPECT_NE(run.terminal.find("\r[--------------------] 0/3 groups, 0 files, 0:0"), std::string::npos)
        << run.terminal;
    EXPECT_NE(run.terminal.find("\r[#############-------] 2/3 groups, 4 files, "), std::string::npos)
        << run.terminal;
    EXPECT_NE(run.terminal.find(" left"), std::string::npos) << run.terminal;
    const std::string last = "[####################] 3/3 groups, 6 files, ";
    const std::size_t at = run.terminal.rfind(last);
    ASSERT_NE(at, std::string::npos) << run.terminal;
    // The terminal turns the program's final "\n" into "\r\n".
    EXPECT_EQ(run.terminal.find('\n', at), run.terminal.size() - 1) << run.terminal;
    // Standard output has the notices alone, as where nothing is a terminal.
    std::ostringstream quietOut, quietErr;
    ASSERT_EQ(runExport(exportArgs("quiet"), quietOut, quietErr), 0) << quietErr.str();
    EXPECT_EQ(run.out, replaced(quietOut.str(), "quiet", "terminal"));
}

TEST_F(ExportProgressTest, NoBarOnATerminalWhenAskedForNone) {
    std::vector<std::string> args = exportArgs("plain");
    args.insert(args.begin(), "export");
    args.insert(args.end(), {"--progress", "none"});
    const TerminalRun run = runOnTerminal(args, m_folder / "notices.txt");
    ASSERT_EQ(run.status, 0) << run.terminal;
    EXPECT_EQ(run.terminal, "");
}
#endif

}  // namespace
}  // namespace tessaly::cli

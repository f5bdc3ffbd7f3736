#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>

#include "ExportCommand.h"
#include "psd/PsdCodec.h"
#include "psd/text/PsdTypeTool.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class ExportCommandTest : public testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_FIXTURES();
        m_dir = fs::temp_directory_path() / ("tessaly-export-" + std::to_string(std::random_device()()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        if (!m_dir.empty()) fs::remove_all(m_dir);
    }

    std::string job(const std::string& json) const {
        const fs::path path = m_dir / "job.json";
        std::ofstream(path, std::ios::binary) << json;
        return path.string();
    }
    Outcome run(std::vector<std::string> args) const {
        std::ostringstream out;
        std::ostringstream err;
        const int status = runExport(args, out, err);
        return {status, out.str(), err.str()};
    }
    std::string source() const { return test::fixture("pt-text.psd").string(); }
    fs::path outDir() const { return m_dir / "out"; }

    fs::path m_dir;
};

// pt-text.psd: layer 1 is its text layer.
TEST_F(ExportCommandTest, WritesEachGroupsPsdWithTheNewText) {
    const std::string jobPath = job(R"({"groups": [{"name": "a", "edits": [{"layer": 1, "text": "甲"}]},
                          {"name": "a", "edits": [{"layer": 1, "text": "乙"}]}]})");
    const Outcome outcome = run({source(), "--job", jobPath, "--out", outDir().string(), "--targets", "psd"});
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const fs::path folder = outDir() / "pt-text-替换数据";
    EXPECT_EQ(outcome.out, "已导出 2 个文件到：" + folder.string() + "\n");
    const std::vector<std::pair<fs::path, std::u16string>> expected{{folder / "a" / "a.psd", u"甲"},
                                                                    {folder / "a (2)" / "a (2).psd", u"乙"}};
    for (const auto& [path, text] : expected) {
        const PsdDocument written = PsdCodec::decode(test::readFile(path));
        const auto tool = psdTypeTool(written.layers.at(1));
        ASSERT_TRUE(tool.has_value()) << path;
        EXPECT_EQ(tool->text(), text) << path;
    }
}

TEST_F(ExportCommandTest, AFailedPngIsPrintedAfterTheSummaryAndThePsdIsStillWritten) {
    const std::string jobPath = job(R"({"groups": [{"name": "a", "edits": [{"layer": 1, "text": "x"}]}]})");
    // 400 pixels at scale 100 exceed the PNG edge limit.
    const Outcome outcome = run({source(), "--job", jobPath, "--out", outDir().string(), "--scale", "100"});
    EXPECT_EQ(outcome.status, 1);
    const fs::path folder = outDir() / "pt-text-替换数据";
    // A notice of the fonts substituted here may come first.
    EXPECT_TRUE(outcome.out.ends_with("已导出 1 个文件到：" + folder.string() + "\n")) << outcome.out;
    EXPECT_TRUE(outcome.err.starts_with("error: 方案「a」导出图片失败：")) << outcome.err;
    EXPECT_TRUE(fs::exists(folder / "a" / "a.psd"));
    EXPECT_FALSE(fs::exists(folder / "a" / "a.png"));
}

TEST_F(ExportCommandTest, PixelModeWritesTheReplacedPictureAndAPng) {
    QImage red(8, 8, QImage::Format_ARGB32);
    red.fill(0xffff0000);
    ASSERT_TRUE(red.save(QString::fromStdString((m_dir / "red.png").string())));
    const std::string jobPath = job(
        R"({"groups": [{"name": "p", "edits": [{"layer": 0, "image": "red.png"}, {"layer": 1, "text": "新"}]}]})");
    const Outcome outcome =
        run({source(), "--job", jobPath, "--out", outDir().string(), "--psd-mode", "pixels"});
    ASSERT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const fs::path folder = outDir() / "pt-text-替换数据" / "p";
    EXPECT_TRUE(fs::exists(folder / "p.png"));
    const PsdDocument written = PsdCodec::decode(test::readFile(folder / "p.psd"));
    const PsdLayer& background = written.layers.at(0);
    ASSERT_NE(background.channel(0), nullptr);
    ASSERT_NE(background.channel(1), nullptr);
    EXPECT_EQ(background.channel(0)->data.span()[0], 0xff);
    EXPECT_EQ(background.channel(1)->data.span()[0], 0x00);
    const auto tool = psdTypeTool(written.layers.at(1));
    ASSERT_TRUE(tool.has_value());
    EXPECT_EQ(tool->text(), u"新");
    EXPECT_EQ(written.mergedChannels.size(), 4u);
}

TEST_F(ExportCommandTest, ABadJobWritesNothing) {
    const std::string jobPath = job(
        R"({"groups": [{"name": "a", "edits": [{"layer": 1, "text": "x"}]}, {"name": "b", "edits": [{"layer": 0, "text": "y"}]}]})");
    const Outcome outcome = run({source(), "--job", jobPath, "--out", outDir().string()});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("group 2 \"b\", edit 1, field \"layer\""), std::string::npos) << outcome.err;
    EXPECT_FALSE(fs::exists(outDir()));
}

TEST_F(ExportCommandTest, UsageErrorsExitTwo) {
    const std::string jobPath = job("{}");
    const std::vector<std::vector<std::string>> cases{
        {},
        {source(), "--job", jobPath},
        {source(), "--out", outDir().string()},
        {source(), "--job", jobPath, "--out", outDir().string(), "--targets", "gif"},
        {source(), "--job", jobPath, "--out", outDir().string(), "--scale", "0"},
        {source(), "--job", jobPath, "--out", outDir().string(), "--background", "red"},
        {source(), "--job", jobPath, "--out", outDir().string(), "--psd-mode", "all"},
        {source(), "--job", jobPath, "--out", outDir().string(), "--scale"},
        {source(), source(), "--job", jobPath, "--out", outDir().string()}};
    for (const auto& args : cases) EXPECT_EQ(run(args).status, 2) << testing::PrintToString(args);
}

}  // namespace
}  // namespace tessaly::cli

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QImage>

#include "CliTestSupport.h"
#include "RenderCommand.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::ScratchFolder;

Outcome render(const std::vector<std::string>& args) {
    return test::runCapturingErrors(runRender, args);
}

TEST(RenderCommand, WritesThePngAtTheScaleAndOnTheBackground) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    const std::string input = test::fixture("pt-group.psd").string();
    ASSERT_EQ(render({input, "-o", folder / "full.png"}).status, 0);
    EXPECT_EQ(QImage(QString::fromStdString(folder / "full.png")).size(), QSize(100, 200));

    const Outcome half =
        render({"--background", "black", input, "--scale", "0.5", "-o", folder / "half.png"});
    ASSERT_EQ(half.status, 0) << half.err;
    const QImage picture(QString::fromStdString(folder / "half.png"));
    EXPECT_EQ(picture.size(), QSize(50, 100));
    EXPECT_TRUE(picture.hasAlphaChannel());
    EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 255);
}

TEST(RenderCommand, RefusesAWrongCommandLineWithTheReason) {
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"in.psd"}, "no output file"},
        {{"-o", "out.png"}, "no input file"},
        {{"in.psd", "-o"}, "-o needs a value"},
        {{"in.psd", "-o", "out.png", "--scale", "0"}, "--scale needs a positive number, not \"0\""},
        {{"in.psd", "-o", "out.png", "--scale", "2x"}, "--scale needs a positive number, not \"2x\""},
        {{"in.psd", "-o", "out.png", "--background", "grey"}, "--background is transparent, white or black"},
        {{"in.psd", "-o", "out.png", "--job", "job.json"}, "--job and --group go together"},
        {{"in.psd", "-o", "out.png", "--group", "A"}, "--job and --group go together"},
        {{"in.psd", "other.psd", "-o", "out.png"}, "unexpected argument \"other.psd\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const Outcome outcome = render(c.args);
        EXPECT_EQ(outcome.status, 2);
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find("usage: tessaly-cli render"), std::string::npos);
    }
}

TEST(RenderCommand, RendersTheEditsOfTheNamedJobGroup) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    const std::string input = test::fixture("pt-text.psd").string();
    std::ofstream(folder / "job.json")
        << R"({"groups": [{"name": "Big", "edits": [{"layer": 1, "text": "WWWWWW\nWWWWWW", "style": {"fontSize": 40}}]}]})";
    ASSERT_EQ(render({input, "-o", folder / "plain.png"}).status, 0);
    const Outcome big =
        render({input, "-o", folder / "big.png", "--job", folder / "job.json", "--group", "Big"});
    ASSERT_EQ(big.status, 0) << big.err;
    EXPECT_NE(QImage(QString::fromStdString(folder / "plain.png")),
              QImage(QString::fromStdString(folder / "big.png")));

    const Outcome missing =
        render({input, "-o", folder / "none.png", "--job", folder / "job.json", "--group", "Nope"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no group named \"Nope\""), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(folder / "none.png"));
}

TEST(RenderCommand, ReportsFilesItCannotReadOrLoad) {
    ScratchFolder folder;
    std::ofstream(folder / "note.psd") << "not a document";
    const Outcome missing = render({folder / "missing.psd", "-o", folder / "out.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("读取文件失败"), std::string::npos) << missing.err;

    const Outcome notPsd = render({folder / "note.psd", "-o", folder / "out.png"});
    EXPECT_EQ(notPsd.status, 1);
    EXPECT_NE(notPsd.err.find("文件头不是 PSD/PSB"), std::string::npos) << notPsd.err;
    EXPECT_EQ(notPsd.err.find("usage:"), std::string::npos) << "a broken file is no usage error";
    EXPECT_FALSE(fs::exists(folder / "out.png"));
}

TEST(RenderCommand, ReportsAnOversizedOutputWithTheExportMessage) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    const Outcome outcome =
        render({test::fixture("pt-group.psd").string(), "-o", folder / "big.png", "--scale", "150"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_NE(outcome.err.find("输出尺寸 30000px 超过上限 20000 px"), std::string::npos) << outcome.err;
}

}  // namespace
}  // namespace tessaly::cli

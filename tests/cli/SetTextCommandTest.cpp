#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "CliTestSupport.h"
#include "SetTextCommand.h"
#include "psd/PsdCodec.h"
#include "psd/PsdTextPatcher.h"
#include "psd/text/PsdTypeTool.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::ScratchFolder;

Outcome setText(const std::vector<std::string>& args) {
    return test::runCapturingErrors(runSetText, args);
}

// pt-text.psd: layer 0 is the background, layer 1 the text "Line 1\rLine 2\rLine 3 and text".
TEST(SetTextCommand, PatchesTheLayersTypeToolIntoTheFile) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    const fs::path source = test::fixture("pt-text.psd");
    const PsBytes input = test::readFile(source);
    const PsdTypeTool tool = *psdTypeTool(PsdCodec::decode(input).layers[1]);
    PsdTextContent content = tool.content();
    content.text = u"新的\r第二行";
    const PsdTypeTool expected[] = {tool.withText(u"新的\n第二行"), tool.withContent(content)};
    const std::vector<std::string> flags[] = {{}, {"--encode"}};

    for (int mode = 0; mode < 2; ++mode) {
        std::vector<std::string> args = flags[mode];
        args.insert(args.end(), {source.string(), (folder / "out.psd").string(), "1", "新的\n第二行"});
        const Outcome run = setText(args);
        ASSERT_EQ(run.status, 0) << run.err;
        const PsdTextPatch patch{1, PsdTypeToolCodec::encode(expected[mode])};
        EXPECT_EQ(test::readFile(folder / "out.psd"), patchPsdTextLayers(input, {&patch, 1})) << mode;
        EXPECT_EQ(psdTypeTool(PsdCodec::decode(test::readFile(folder / "out.psd")).layers[1])->text(),
                  u"新的\r第二行");
    }
}

TEST(SetTextCommand, FailureLeavesTheOutputAsItWas) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    const std::string source = test::fixture("pt-text.psd").string();
    const std::string out = (folder / "out.psd").string();
    std::ofstream(out, std::ios::binary) << "old content";
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{source, out, "2", "x"}, "tessaly-cli: layer 2 does not exist; the document has 2 layer records\n"},
        {{source, out, "0", "x"}, "tessaly-cli: layer 0 is not a text layer\n"},
        {{(folder / "missing.psd").string(), out, "0", "x"},
         "tessaly-cli: " + (folder / "missing.psd").string() + ": 读取文件失败：No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = setText(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(test::readFile(out),
                  test::bytesOf({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'}));
        EXPECT_EQ(folder.names().size(), 1u);
    }
}

TEST(SetTextCommand, RefusesAWrongCommandLine) {
    const std::vector<std::string> wrong[] = {
        {"a", "b", "1"},       {"--encode", "a", "b", "1"}, {"a", "b", "x", "t"},
        {"a", "b", "-1", "t"}, {"a", "b", "1.5", "t"},
    };
    for (const auto& args : wrong) EXPECT_EQ(setText(args).status, 2) << args[2];
}

}  // namespace
}  // namespace tessaly::cli

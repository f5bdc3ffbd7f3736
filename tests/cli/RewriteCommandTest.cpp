#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "CliFiles.h"
#include "CliTestSupport.h"
#include "RewriteCommand.h"
#include "psd/PsdCodec.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

namespace fs = std::filesystem;

using test::Outcome;
using test::ScratchFolder;

void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Outcome rewrite(const std::vector<std::string>& args) {
    return test::runCapturingErrors(runRewrite, args);
}

TEST(RewriteCommand, WritesTheReencodedDocumentOverAnExistingFile) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    const fs::path source = test::fixture("pt-group.psd");
    writeText(folder / "out.psd", "old content");
    const Outcome run = rewrite({source.string(), (folder / "out.psd").string()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(test::readFile(folder / "out.psd"), PsdCodec::encode(PsdCodec::decode(test::readFile(source))));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.psd"});
}

TEST(RewriteCommand, FailureLeavesTheOutputAsItWas) {
    ScratchFolder folder;
    writeText(folder / "broken.psd", std::string("8BPS\0\1\0\0", 8));
    writeText(folder / "out.psd", "old content");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{(folder / "broken.psd").string(), (folder / "out.psd").string()},
         "PsFormatException at byte 6: Unexpected end of file: need 6 bytes, have 2\n"},
        {{(folder / "missing.psd").string(), (folder / "out.psd").string()},
         "tessaly-cli: " + (folder / "missing.psd").string() + ": 读取文件失败：No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const Outcome run = rewrite(c.args);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, c.message);
        EXPECT_EQ(readText(folder / "out.psd"), "old content");
        EXPECT_EQ(folder.names(), (std::vector<std::string>{"broken.psd", "out.psd"}));
    }
}

TEST(RewriteCommand, ReportsAnUnwritableDestination) {
    TESSALY_REQUIRE_FIXTURES();
    ScratchFolder folder;
    std::ofstream(folder / "file") << "a file, not a folder";
    const fs::path target = folder / "file" / "out.psd";
    const Outcome run = rewrite({test::fixture("pt-group.psd").string(), target.string()});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind("tessaly-cli: " + target.string() + ": 写入文件失败：", 0), 0u) << run.err;
}

TEST(RewriteCommand, RefusesAWrongCommandLine) {
    EXPECT_EQ(rewrite({"only-one"}).status, 2);
    EXPECT_EQ(rewrite({"a", "b", "c"}).status, 2);
}

TEST(CliFiles, AtomicWriteReplacesTheContentAndLeavesNoTemporaryFile) {
    ScratchFolder folder;
    const std::vector<std::uint8_t> bytes = {1, 2, 3};
    writeFileAtomically(folder / "a.bin", bytes);
    writeFileAtomically(folder / "a.bin", std::span(bytes).first(2));
    EXPECT_EQ(test::readFile(folder / "a.bin"), test::bytesOf({1, 2}));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"a.bin"});
    EXPECT_EQ(readWholeFile(folder / "a.bin"), test::bytesOf({1, 2}));
}

}  // namespace
}  // namespace tessaly::cli

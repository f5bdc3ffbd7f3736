/*
 * Checks the command-line info command and its JSON writer: quoting and layout of JsonValue, the
 * report psdInfo builds from a document assembled in memory, and runInfo on fixtures and on files
 * written to the temporary folder. Reports go to the out stream and failures to the err stream.
 * Loader warnings go into the report itself. Exit status is 0 for a report and 1 for a file that
 * cannot be read, and run gives 2 for wrong arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "CliCommands.h"
#include "InfoCommand.h"
#include "Json.h"
#include "support/Fixtures.h"

namespace tessaly::cli {
namespace {

TEST(Json, QuotesEscapeControlCharactersAndKeepUtf8) {
    EXPECT_EQ(jsonQuote("a\"b\\c"), R"("a\"b\\c")");
    EXPECT_EQ(jsonQuote("\b\f\n\r\t"), R"("\b\f\n\r\t")");
    EXPECT_EQ(jsonQuote(std::string("\x00\x01\x1f\x7f", 4)), "\"\\u0000\\u0001\\u001f\x7f\"");
    EXPECT_EQ(jsonQuote("Фон 👽"), "\"Фон 👽\"");
}

TEST(Json, FormatsNestedValuesWithScalarArraysInline) {
    const JsonValue value = JsonValue::Object{
        {"n", -3},
        {"ok", true},
        {"none", nullptr},
        {"ids", JsonValue::Array{1, 2}},
        {"empty", JsonValue::Array{}},
        {"rows", JsonValue::Array{JsonValue::Object{{"k", "v"}}, JsonValue::Object{}}},
    };
    // Arrays of scalars stay on one line, arrays holding objects put one element per line, empty
    // containers print as [] and {}, and each level indents by two spaces.
    EXPECT_EQ(value.format(), R"({
  "n": -3,
  "ok": true,
  "none": null,
  "ids": [1, 2],
  "empty": [],
  "rows": [
    {
      "k": "v"
    },
    {}
  ]
})");
}

TEST(InfoCommand, ReportsHeaderResourcesAndLayerRecordsAsStored) {
    PsdDocument document;
    document.version = PsdVersion::psb;
    document.width = 3;
    document.height = 2;
    document.channelCount = 4;
    document.depth = 16;
    document.colorMode = PsdColorMode::cmyk;
    document.hasMergedAlpha = true;
    // Image resources are reported only by their ids, in stored order.
    document.imageResources = {{1005, "", "8BIM", {}}, {1036, "", "8BIM", {}}};
    PsdLayer layer;
    layer.rectangle = {-1, 2, 3, 4};
    // The name is UTF-16. It comes out as UTF-8 with its quotes and newline escaped.
    layer.name = u"Gr\u00FC\u00DFe \"1\"\n";
    layer.channels = {{-1, {}, PsdCompression::rle}, {0, {}, PsdCompression::rle}};
    layer.blendMode = "lddg";
    layer.opacity = 128;
    layer.clipping = 1;
    layer.flags = 10;
    // An "lsct" block holding 2 is reported as sectionType "closedFolder". The lone record then
    // has kind null and the tree stays empty.
    layer.taggedBlocks = {{"lsct", "8BIM", test::bytesOf({0, 0, 0, 2})}};
    document.layers = {layer};

    EXPECT_EQ(psdInfo(std::make_shared<const PsdDocument>(document)).format(), R"({
  "version": "psb",
  "width": 3,
  "height": 2,
  "depth": 16,
  "colorMode": "cmyk",
  "channelCount": 4,
  "hasMergedAlpha": true,
  "imageResources": [1005, 1036],
  "layers": [
    {
      "index": 0,
      "name": "Grüße \"1\"\n",
      "top": -1,
      "left": 2,
      "bottom": 3,
      "right": 4,
      "blendMode": "lddg",
      "opacity": 128,
      "clipping": 1,
      "flags": 10,
      "channels": [-1, 0],
      "sectionType": "closedFolder",
      "kind": null
    }
  ],
  "tree": []
})");
}

TEST(InfoCommand, PrintsTheDocumentOfAFixture) {
    TESSALY_REQUIRE_FIXTURES();
    std::ostringstream out, err;
    EXPECT_EQ(runInfo(test::fixture("pt-layer-name-emoji.psd").string(), out, err), 0);
    EXPECT_TRUE(err.str().empty());
    EXPECT_NE(out.str().find(R"("name": "👽")"), std::string::npos);
    EXPECT_NE(out.str().find(R"("blendMode": "lddg")"), std::string::npos);
}

TEST(InfoCommand, FilesThatCannotBeLoadedExitWithOne) {
    const auto broken = std::filesystem::temp_directory_path() / "tessaly-cli-info-broken.psd";
    // The ten bytes leave 4 bytes after offset 6 where the reader needs 6, so the error names byte
    // 6.
    std::ofstream(broken, std::ios::binary) << std::string("8BPS\0\1\0\0\0\0", 10);
    std::ostringstream out, err;
    EXPECT_EQ(runInfo(broken.string(), out, err), 1);
    // The first line is the loader's own sentence with the byte and message, and the second gives
    // the exception type and byte.
    EXPECT_EQ(err.str(),
              "PSD 结构损坏或包含暂不支持的数据（第 6 字节：Unexpected end of file: need 6 bytes, have 4）\n"
              "PsFormatException at byte 6: Unexpected end of file: need 6 bytes, have 4\n");
    EXPECT_TRUE(out.str().empty());
    std::filesystem::remove(broken);

    std::ostringstream missingErr;
    EXPECT_EQ(runInfo("/nonexistent/file.psd", out, missingErr), 1);
    // A file that cannot be opened also exits with 1, with the program name and path in front of
    // the system's reason.
    EXPECT_EQ(missingErr.str(),
              "tessaly-cli: /nonexistent/file.psd: 读取文件失败：No such file or directory\n");
}

TEST(InfoCommand, PrintsTheLoadersWarningsOnlyWhenThereAreSome) {
    TESSALY_REQUIRE_FIXTURES();
    const PsBytes file = test::readFile(test::fixture("pt-group.psd"));
    const auto cut = std::filesystem::temp_directory_path() / "tessaly-cli-info-cut.psd";
    // Dropping the final byte still lets the layers load, with status 0, but the merged image
    // fails. The report therefore carries a "warnings" array instead of the command failing.
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size() - 1));
    std::ostringstream out, err;
    EXPECT_EQ(runInfo(cut.string(), out, err), 0);
    EXPECT_TRUE(err.str().empty()) << err.str();
    EXPECT_NE(out.str().find("\"warnings\": [\"文件中的合并图像无法读取（PsFormatException at byte "),
              std::string::npos)
        << out.str();
    std::filesystem::remove(cut);

    std::ostringstream whole, wholeErr;
    EXPECT_EQ(runInfo(test::fixture("pt-group.psd").string(), whole, wholeErr), 0);
    // The intact file produces no "warnings" key at all.
    EXPECT_EQ(whole.str().find("\"warnings\""), std::string::npos);
}

TEST(InfoCommand, RefusesWhatIsNoPsdWithTheLoadersSentence) {
    const auto notPsd = std::filesystem::temp_directory_path() / "tessaly-cli-info-not-psd.png";
    std::ofstream(notPsd, std::ios::binary) << "\x89PNG\r\n";
    std::ostringstream out, err;
    EXPECT_EQ(runInfo(notPsd.string(), out, err), 1);
    // Without the signature the loader's sentence alone is printed, and the status is 1.
    EXPECT_EQ(err.str(), "文件头不是 PSD/PSB（缺少 \"8BPS\" 标识），请确认文件类型。\n");
    std::filesystem::remove(notPsd);
}

TEST(InfoCommand, GivesKindsTextsAndTheTree) {
    TESSALY_REQUIRE_FIXTURES();
    std::ostringstream out, err;
    ASSERT_EQ(runInfo(test::fixture("pt-text.psd").string(), out, err), 0);
    EXPECT_NE(out.str().find(R"("kind": "text")"), std::string::npos);
    EXPECT_NE(out.str().find(R"("text": "Line 1\nLine 2\nLine 3 and text")"), std::string::npos);

    std::ostringstream groupOut;
    ASSERT_EQ(runInfo(test::fixture("pt-group.psd").string(), groupOut, err), 0);
    const std::string info = groupOut.str();
    const auto tree = info.find(R"("tree": [)");
    ASSERT_NE(tree, std::string::npos);
    EXPECT_NE(info.find(R"("kind": "group")", tree), std::string::npos);
    // Outside the tree, some record with kind null must remain: the one that closes the group.
    EXPECT_NE(info.find(R"("kind": null)"), std::string::npos)
        << "the record that closes the group has no node";
}

TEST(InfoCommand, DescribesEachSmartObject) {
    std::ostringstream out, err;
    const std::string path = std::string(TESSALY_TEST_DATA_DIR) + "/smart-objects/smart-objects.psd";
    ASSERT_EQ(runInfo(path, out, err), 0);
    const std::string info = out.str();
    // The id locates the panel, and the text that follows it is compared literally, so field order
    // and indentation matter as well.
    const auto panel = info.find(R"("id": "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d")");
    ASSERT_NE(panel, std::string::npos) << info;
    // The perspective corners, not the affine "Trnf" beside them.
    const std::string expected = R"("id": "7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d",
        "placedWidth": 160,
        "placedHeight": 120,
        "corners": [
          [290, 60],
          [440, 90],
          [440, 230],
          [290, 270]
        ],
        "perspective": true,
        "warped": false,
        "fileType": "png",
        "embedded": true)";
    EXPECT_EQ(info.substr(panel, expected.size()), expected);
    EXPECT_NE(info.find(R"("warped": true)"), std::string::npos);
    // The first "smartObject" must also be the first one after the "tilted card" name, so no
    // earlier layer carries one.
    EXPECT_EQ(info.find(R"("smartObject")"),
              info.find(R"("smartObject")", info.find(R"("name": "tilted card")")))
        << "the background is no smart object";
}

TEST(Json, WritesDoublesShortestAndNonFiniteAsNull) {
    // Doubles use the shortest form: 2.0 prints as 2, -1e300 as -1e+300, and infinity as null.
    const JsonValue value = JsonValue::Array{0.1, 2.0, -1e300, std::numeric_limits<double>::infinity()};
    EXPECT_EQ(value.format(), "[0.1, 2, -1e+300, null]");
}

TEST(CliCommands, WrongArgumentsPrintUsageWithStatusTwo) {
    // No arguments, "info" alone, "info" with two paths and an unknown command each give status 2.
    EXPECT_EQ(run({}), 2);
    EXPECT_EQ(run({"info"}), 2);
    EXPECT_EQ(run({"info", "a", "b"}), 2);
    EXPECT_EQ(run({"frobnicate"}), 2);
}

}  // namespace
}  // namespace tessaly::cli

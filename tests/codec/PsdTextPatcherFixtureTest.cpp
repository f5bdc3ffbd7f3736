#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

#include "psd/PsdCodec.h"
#include "psd/PsdTextPatcher.h"
#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdTextEngine.h"
#include "psd/text/PsdTypeTool.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

const std::u16string kTexts[] = {
    u"A considerably longer replacement text than any of the originals",
    u"x",
    u"first line\nsecond line\r\nthird line",
    u"中文替换文字",
};

std::vector<std::string> keysOf(const std::vector<PsdTaggedBlock>& blocks) {
    std::vector<std::string> keys;
    for (const PsdTaggedBlock& block : blocks) keys.push_back(block.key);
    return keys;
}

// The sum of the named run's "RunLengthArray".
std::int64_t runLengthSum(const PsBytes& engineData, std::string_view run) {
    const PsdEngineValue root = PsdEngineParser(engineData.span()).parse();
    const PsdEngineDictionary* engine = root.get<PsdEngineDictionary>()->dictionary("EngineDict");
    const auto* lengths = engine->dictionary(run)->array("RunLengthArray");
    return std::accumulate(lengths->begin(), lengths->end(), std::int64_t{0},
                           [](std::int64_t sum, const PsdEngineValue& v) { return sum + *v.integer(); });
}

// The pad byte of an odd type tool is counted in its block's length, so a reader takes it as data.
PsdLayer withEvenTypeTool(PsdLayer layer) {
    for (PsdTaggedBlock& block : layer.taggedBlocks) {
        if (block.key != "TySh" || block.data.size() % 2 == 0) continue;
        PsByteBuffer padded(block.data.size() + 1);
        std::copy(block.data.begin(), block.data.end(), padded.data());
        padded.data()[block.data.size()] = 0;
        block.data = padded.freeze();
    }
    return layer;
}

// Every text layer of every fixture gets a new text in one patch; the patched file must decode
// to the original document with just those type tools replaced and no document-level "Txt2".
TEST(PsdTextPatcherFixtures, PatchedFilesDecodeToTheEditedDocument) {
    TESSALY_REQUIRE_FIXTURES();
    int patchedLayers = 0;
    for (const auto& path : test::fixtureFiles()) {
        const PsBytes file = test::readFile(path);
        const PsdDocument original = PsdCodec::decode(file);
        PsdDocument expected = original;
        std::vector<PsdTextPatch> patches;
        for (std::size_t i = 0; i < original.layers.size(); ++i) {
            const std::optional<PsdTypeTool> tool = psdTypeTool(original.layers[i]);
            if (!tool) continue;
            const PsdTypeTool edited = tool->withText(kTexts[patches.size() % std::size(kTexts)]);
            expected.layers[i] = withEvenTypeTool(psdWithTypeTool(original.layers[i], edited));
            patches.push_back({static_cast<int>(i), PsdTypeToolCodec::encode(edited)});
        }
        if (patches.empty()) continue;
        std::erase_if(expected.taggedBlocks, [](const PsdTaggedBlock& b) { return b.key == "Txt2"; });

        const PsdDocument patched = PsdCodec::decode(patchPsdTextLayers(file, patches));
        EXPECT_EQ(keysOf(patched.taggedBlocks), keysOf(expected.taggedBlocks)) << path.filename();
        ASSERT_EQ(patched.layers.size(), expected.layers.size()) << path.filename();
        for (std::size_t i = 0; i < patched.layers.size(); ++i) {
            EXPECT_TRUE(patched.layers[i] == expected.layers[i]) << path.filename() << " layer " << i;
        }
        EXPECT_TRUE(patched == expected) << path.filename();
        for (std::size_t k = 0; k < patches.size(); ++k) {
            const auto index = static_cast<std::size_t>(patches[k].layerIndex);
            const std::u16string text = withPsdLineBreaks(kTexts[k % std::size(kTexts)]);
            const PsdTypeTool tool = *psdTypeTool(patched.layers[index]);
            const auto n = static_cast<std::int64_t>(text.size());
            EXPECT_EQ(tool.content().text, text) << path.filename() << " layer " << index;
            EXPECT_EQ(runLengthSum(*tool.engineData(), "StyleRun"), n + 1)
                << path.filename() << " layer " << index;
            EXPECT_EQ(runLengthSum(*tool.engineData(), "ParagraphRun"), n + 1)
                << path.filename() << " layer " << index;
        }
        patchedLayers += static_cast<int>(patches.size());
    }
    EXPECT_GT(patchedLayers, 0);
}

}  // namespace
}  // namespace tessaly

/*
 * Builds small two-layer documents with the codec, patches the encoded bytes with patchPsdFile,
 * and decodes the result to check what changed and what stayed. The tests cover replacing a
 * layer's pixels and one of its tagged blocks, appending to a document-level block, and replacing
 * the merged image, each for both PSD and PSB. A final test covers three patches that must be
 * refused with an exact message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PsdTestFile.h"
#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdChannelCompression.h"
#include "psd/PsdCodec.h"
#include "psd/PsdFilePatcher.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::bytesOf;
using test::filledBytes;

// Defaults to raw compression, and the patch data passes RLE explicitly.
PsdChannel channel(std::int16_t id, PsBytes data, PsdCompression compression = PsdCompression::raw) {
    return {id, std::move(data), compression};
}

// Fills in only what encoding needs beyond the arguments: blend key "norm" and full opacity 255.
PsdLayer layer(std::u16string name, PsdRectangle rectangle, std::vector<PsdChannel> channels,
               std::vector<PsdTaggedBlock> blocks) {
    PsdLayer out;
    out.name = std::move(name);
    out.rectangle = rectangle;
    out.channels = std::move(channels);
    out.blendMode = "norm";
    out.opacity = 255;
    out.taggedBlocks = std::move(blocks);
    return out;
}

// Two layers: a 2 x 1 one with a 1 x 1 user mask and an "SoLd" block, then a plain 1 x 1 one.
PsdDocument twoLayers(PsdVersion version, std::vector<PsdTaggedBlock> documentBlocks) {
    PsdDocument document;
    document.version = version;
    document.width = 4;
    document.height = 4;
    document.channelCount = 3;
    // Three merged planes of 16 bytes each, matching the 4 by 4 size, all holding 9.
    document.mergedChannels.assign(3, filledBytes(16, 9));
    PsdLayer masked = layer(u"placed", {0, 0, 1, 2},
                            {channel(0, bytesOf({1, 2})), channel(1, bytesOf({3, 4})),
                             channel(2, bytesOf({5, 6})), channel(-2, bytesOf({200}))},
                            {{"SoLd", "8BIM", bytesOf({1, 2, 3})}, {"lyid", "8BIM", bytesOf({0, 0, 0, 7})}});
    // The mask record is four 32-bit edges followed by four zero bytes. It is kept as raw data so
    // it can be compared byte for byte after patching.
    PsBinaryWriter mask;
    for (std::int32_t edge : {0, 0, 1, 1}) mask.writeInt32(edge);
    mask.writeZeros(4);
    masked.mask = PsdLayerMask{{0, 0, 1, 1}, std::nullopt, mask.takeBytes()};
    document.layers = {masked,
                       layer(u"other", {1, 1, 2, 2},
                             {channel(0, bytesOf({7})), channel(1, bytesOf({8})), channel(2, bytesOf({9}))},
                             {{"lyid", "8BIM", bytesOf({0, 0, 0, 8})}})};
    document.taggedBlocks = std::move(documentBlocks);
    return document;
}

PsdPixelPatch newPixels() {
    // 3 x 2 at (2, 1); RLE planes of odd length move everything after them by odd amounts.
    return {{1, 2, 3, 5},
            {channel(0, filledBytes(6, 10), PsdCompression::rle),
             channel(1, filledBytes(6, 20), PsdCompression::rle),
             channel(2, filledBytes(6, 30), PsdCompression::rle),
             channel(-1, filledBytes(6, 255), PsdCompression::rle)}};
}

TEST(PsdFilePatcher, WritesPixelsBlocksAndAppendsAndKeepsTheRest) {
    for (const PsdVersion version : {PsdVersion::psd, PsdVersion::psb}) {
        for (const bool hasLinkBlock : {true, false}) {
            std::vector<PsdTaggedBlock> blocks;
            // The link block exists in only half the runs, so appends are tested both onto an
            // existing lnk2 block and where none exists yet.
            if (hasLinkBlock) blocks.push_back({"lnk2", "8BIM", filledBytes(8, 1)});
            blocks.push_back({"Patt", "8BIM", bytesOf({4, 4, 4, 4})});
            const PsdDocument original = twoLayers(version, blocks);
            const PsBytes file = PsdCodec::encode(original);

            PsdFilePatch patch;
            // Layer 0 gets a five-byte SoLd replacement and new pixels. The two lnk2 appends are
            // expected in order after any existing content.
            patch.layers.push_back({0, {{"SoLd", bytesOf({9, 9, 9, 9, 9})}}, newPixels()});
            patch.documentAppends.push_back({"lnk2", filledBytes(12, 2)});
            patch.documentAppends.push_back({"lnk2", filledBytes(4, 3)});
            const PsdDocument patched = PsdCodec::decode(patchPsdFile(file, patch));

            const std::string label =
                std::string(psdName(version)) + (hasLinkBlock ? " with lnk2" : " without");
            const PsdLayer& placed = patched.layers.at(0);
            EXPECT_EQ(placed.rectangle, (PsdRectangle{1, 2, 3, 5})) << label;
            // The four patched planes, ids 0, 1, 2 and -1, come first, and the user-mask channel
            // -2 is kept after them with its old data and record.
            ASSERT_EQ(placed.channels.size(), 5u) << label;
            EXPECT_EQ(placed.channels[0].data, filledBytes(6, 10)) << label;
            EXPECT_EQ(placed.channels[3].id, -1) << label;
            EXPECT_EQ(placed.channels[4].id, -2) << label;
            EXPECT_EQ(placed.channels[4].data, bytesOf({200})) << label;
            EXPECT_EQ(placed.mask->data, original.layers[0].mask->data) << label;
            // The pad byte of the odd payload is counted in the block's length, so it reads as data.
            EXPECT_EQ(placed.taggedBlock("SoLd")->data, bytesOf({9, 9, 9, 9, 9, 0})) << label;
            // Blocks not named in the patch, like lyid, keep their bytes.
            EXPECT_EQ(placed.taggedBlock("lyid")->data, bytesOf({0, 0, 0, 7})) << label;

            const PsdLayer& other = patched.layers.at(1);
            EXPECT_EQ(other.rectangle, original.layers[1].rectangle) << label;
            EXPECT_EQ(other.channels[2].data, bytesOf({9})) << label;
            EXPECT_EQ(patched.mergedChannels, original.mergedChannels) << label;

            PsBinaryWriter links;
            if (hasLinkBlock) links.writeBytes(filledBytes(8, 1).span());
            links.writeBytes(filledBytes(12, 2).span());
            links.writeBytes(filledBytes(4, 3).span());
            const PsdTaggedBlock* lnk2 = nullptr;
            for (const PsdTaggedBlock& block : patched.taggedBlocks)
                if (block.key == "lnk2") lnk2 = &block;
            ASSERT_NE(lnk2, nullptr) << label;
            EXPECT_EQ(lnk2->data, links.takeBytes()) << label;
            // Appending extends the one lnk2 block instead of adding another, so the document
            // still has exactly two tagged blocks.
            EXPECT_EQ(patched.taggedBlocks.size(), 2u) << label;
        }
    }
}

// A new merged image is stored with the file's own compression and channel count; the layers
// before it stay byte for byte.
TEST(PsdFilePatcher, ReplacesTheMergedImageInItsOwnCompression) {
    for (const PsdVersion version : {PsdVersion::psd, PsdVersion::psb}) {
        for (const PsdCompression compression : {PsdCompression::raw, PsdCompression::rle}) {
            PsdDocument original = twoLayers(version, {{"Patt", "8BIM", bytesOf({4, 4, 4, 4})}});
            original.mergedCompression = compression;
            const PsBytes file = PsdCodec::encode(original);
            PsdFilePatch patch;
            patch.mergedPlanes = {filledBytes(16, 1), filledBytes(16, 2), filledBytes(16, 3)};
            const PsBytes patched = patchPsdFile(file, patch);
            const std::string label = std::string(psdName(version)) + " " + std::to_string(int(compression));
            const PsdDocument decoded = PsdCodec::decode(patched);
            // The new planes decode exactly, still with the file's compression, while the layers
            // decode as before.
            EXPECT_EQ(decoded.mergedChannels, *patch.mergedPlanes) << label;
            EXPECT_EQ(decoded.mergedCompression, compression) << label;
            EXPECT_EQ(decoded.layers, PsdCodec::decode(file).layers) << label;
            // Everything up to the merged data (its compression code included) is the file's own.
            const std::size_t kept = file.size() - encodePsdMergedImage(original.mergedChannels, compression,
                                                                        8, 4, version == PsdVersion::psb, 4)
                                                       .size();
            EXPECT_EQ(patched.slice(0, kept), file.slice(0, kept)) << label;
        }
    }
}

TEST(PsdFilePatcher, RefusesToReplaceAMaskOrABlockThatIsNotThere) {
    const PsBytes file = PsdCodec::encode(twoLayers(PsdVersion::psd, {}));
    PsdFilePatch mask;
    mask.layers.push_back({0, {}, PsdPixelPatch{{0, 0, 1, 1}, {channel(-2, bytesOf({1}))}}});
    PsdFilePatch missing;
    missing.layers.push_back({1, {{"SoLd", bytesOf({1})}}, {}});
    PsdFilePatch merged;
    merged.mergedPlanes = {filledBytes(16, 1), filledBytes(16, 2)};
    // Each patch is invalid in its own way: pixels for user-mask channel -2, a SoLd replacement on
    // layer 1, which has no such block, and two merged planes for a three-channel image.
    const std::pair<PsdFilePatch, std::string> cases[] = {
        {mask, "像素补丁不能替换用户蒙版通道"},
        {missing, "图层 1 的额外数据中没有 SoLd 块"},
        {merged, "合并图像有 3 个通道，补丁给出 2 个"},
    };
    for (const auto& [patch, message] : cases) {
        try {
            patchPsdFile(file, patch);
            // Reaching here means no exception was thrown, which counts as a failure for that
            // case.
            ADD_FAILURE() << message << ": no error";
        } catch (const PsWriteException& e) {
            // The message is compared exactly, so rewording it breaks this test.
            EXPECT_EQ(e.message(), message);
        }
    }
}

}  // namespace
}  // namespace tessaly

#include <gtest/gtest.h>

#include "primitives/PsDescriptorCodec.h"
#include "psd/PsdAdjustmentCodec.h"
#include "psd/PsdCodec.h"
#include "psd/PsdImageResourceCodec.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// The descriptor must re-encode to exactly the bytes between its version fields and `trailing`.
void expectExactReencoding(const PsBytes& data, std::size_t start, const PsDescriptor& descriptor,
                           const PsBytes& trailing) {
    const PsBytes encoded = PsDescriptorCodec::encode(descriptor);
    ASSERT_EQ(start + encoded.size() + trailing.size(), data.size());
    EXPECT_EQ(encoded, data.slice(start, encoded.size()));
}

struct Counts {
    int resources = 0;
    int thumbnails = 0;
    int adjustments = 0;
    int descriptors = 0;
};

void walkResources(const PsdDocument& document, Counts& counts) {
    for (const PsdImageResource& resource : document.imageResources) {
        SCOPED_TRACE("image resource " + std::to_string(resource.id));
        ++counts.resources;
        // Real resources pass their layout check, not only the fall-back to raw bytes.
        const PsdImageResourceData data = PsdImageResourceCodec::decode(resource.data, resource.id);
        if (const auto* d = std::get_if<PsdDescriptorImageResource>(&data)) {
            expectExactReencoding(resource.data, 4, d->descriptor, d->trailing);
            ++counts.descriptors;
        } else if (const auto* s = std::get_if<PsdSlicesResource>(&data)) {
            expectExactReencoding(resource.data, 8, s->descriptor, s->trailing);
            ++counts.descriptors;
        } else if (const auto* t = std::get_if<PsdThumbnailResource>(&data)) {
            ++counts.thumbnails;
            EXPECT_EQ(t->format, 1u);
            ASSERT_GE(t->data.size(), 2u);
            EXPECT_EQ(t->data[0], 0xFF) << "JPEG data starts with a start-of-image marker";
            EXPECT_EQ(t->data[1], 0xD8);
        }
    }
}

void walkAdjustments(const PsdDocument& document, Counts& counts) {
    for (const PsdLayer& layer : document.layers) {
        for (const PsdTaggedBlock& block : layer.taggedBlocks) {
            const auto type = psdAdjustmentTypeFromKey(block.key);
            if (!type) continue;
            SCOPED_TRACE("adjustment block " + block.key);
            ++counts.adjustments;
            const PsdAdjustment adjustment = PsdAdjustmentCodec::decode(block.data, block.key);
            const bool rawByDesign =
                *type == PsdAdjustmentType::legacyHueSaturation || *type == PsdAdjustmentType::gradientMap;
            EXPECT_EQ(std::holds_alternative<PsdRawAdjustment>(adjustment.kind), rawByDesign);
            if (const auto* d = std::get_if<PsdDescriptorAdjustment>(&adjustment.kind)) {
                expectExactReencoding(block.data, block.key == "clrL" ? 6 : 4, d->descriptor, d->trailing);
                ++counts.descriptors;
            }
        }
    }
}

TEST(PsDescriptorFixtures, DescriptorsOfResourcesAndAdjustmentsReencodeExactly) {
    TESSALY_REQUIRE_FIXTURES();
    Counts counts;
    for (const auto& path : test::fixtureFiles()) {
        SCOPED_TRACE(path.filename().string());
        const PsdDocument document = PsdCodec::decode(test::readFile(path));
        walkResources(document, counts);
        walkAdjustments(document, counts);
    }
    std::cout << "walked " << counts.resources << " image resources (" << counts.thumbnails
              << " thumbnails), " << counts.adjustments << " adjustment blocks, " << counts.descriptors
              << " descriptors\n";
    EXPECT_GT(counts.descriptors, 0);
    EXPECT_GT(counts.thumbnails, 0);
    EXPECT_GT(counts.adjustments, 0);
}

}  // namespace
}  // namespace tessaly

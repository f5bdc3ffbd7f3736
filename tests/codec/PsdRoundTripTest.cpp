#include <gtest/gtest.h>

#include "PsdDocumentComparison.h"
#include "psd/PsdCodec.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::withoutRegeneratedParts;

class PsdRoundTrip : public testing::TestWithParam<std::filesystem::path> {};

std::string fixtureName(const testing::TestParamInfo<std::filesystem::path>& info) {
    std::string name = info.param.stem().string() + "_" + info.param.extension().string().substr(1);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

TEST_P(PsdRoundTrip, EncodedFixtureDecodesToTheSameDocument) {
    const PsdDocument original = PsdCodec::decode(test::readFile(GetParam()));
    const PsBytes encoded = PsdCodec::encode(original);
    const PsdDocument decoded = PsdCodec::decode(encoded);

    ASSERT_EQ(decoded.layers.size(), original.layers.size());
    for (std::size_t i = 0; i < original.layers.size(); ++i) {
        EXPECT_EQ(decoded.layers[i].name, original.layers[i].name) << "layer " << i;
    }
    EXPECT_EQ(withoutRegeneratedParts(decoded), withoutRegeneratedParts(original));
    // A second pass has nothing left to normalise: the bytes are stable.
    EXPECT_EQ(PsdCodec::encode(decoded), encoded);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PsdRoundTrip, testing::ValuesIn(test::fixtureFiles()), fixtureName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PsdRoundTrip);

}  // namespace
}  // namespace tessaly

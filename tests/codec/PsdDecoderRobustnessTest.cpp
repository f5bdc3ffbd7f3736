#include <gtest/gtest.h>

#include <new>
#include <random>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsExceptions.h"
#include "psd/PsdCodec.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// A damaged file must decode or fail with the codec's exception naming a byte of the file (or
// run out of its memory budget): never crash, hang or fail in any other way.
void expectDecodesOrRejects(const PsBytes& bytes, const std::string& what) {
    try {
        PsdCodec::decode(bytes);
    } catch (const PsFormatException& e) {
        const bool inside =
            e.offset() && *e.offset() >= 0 && *e.offset() <= static_cast<std::int64_t>(bytes.size());
        EXPECT_TRUE(inside) << what << ": " << e.what();
    } catch (const std::bad_alloc&) {
    } catch (const std::exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
}

// Where the layer and mask section starts: most structure lives from there on.
std::size_t layerSectionOffset(const PsBytes& file) {
    PsBinaryReader reader(file);
    reader.skip(26);
    reader.skip(reader.readLength("color mode data", false));
    reader.skip(reader.readLength("image resources", false));
    return static_cast<std::size_t>(reader.position());
}

TEST(PsdDecoderRobustness, TruncatedFixturesDecodeOrThrowTheCodecException) {
    TESSALY_REQUIRE_FIXTURES();
    for (const auto& path : test::fixtureFiles()) {
        const PsBytes file = test::readFile(path);
        const std::string name = path.filename().string();
        for (std::size_t length = 0; length < std::min<std::size_t>(200, file.size()); ++length) {
            expectDecodesOrRejects(file.slice(0, length), name + " cut at " + std::to_string(length));
        }
        for (std::size_t k = 0; k < 64; ++k) {
            const std::size_t length = file.size() * k / 64;
            expectDecodesOrRejects(file.slice(0, length), name + " cut at " + std::to_string(length));
        }
    }
}

TEST(PsdDecoderRobustness, CorruptedFixturesDecodeOrThrowTheCodecException) {
    TESSALY_REQUIRE_FIXTURES();
    std::mt19937 random(20240611);
    for (const auto& path : test::fixtureFiles()) {
        const PsBytes file = test::readFile(path);
        const std::size_t structure = layerSectionOffset(file);
        // A third of the damage anywhere, a third in the header and resources, a third in the layer records.
        std::uniform_int_distribution<std::size_t> anywhere(0, file.size() - 1);
        std::uniform_int_distribution<std::size_t> head(0, std::min<std::size_t>(structure, 2048) - 1);
        std::uniform_int_distribution<std::size_t> layers(structure,
                                                          std::min(structure + 4096, file.size()) - 1);
        std::uniform_int_distribution<int> byte(0, 255);
        for (int round = 0; round < 96; ++round) {
            std::vector<std::uint8_t> damaged(file.begin(), file.end());
            const std::size_t at = round % 3 == 0   ? anywhere(random)
                                   : round % 3 == 1 ? head(random)
                                                    : layers(random);
            const int width = 1 + round % 4;
            for (std::size_t i = at; i < std::min(at + width, damaged.size()); ++i) {
                damaged[i] =
                    round % 8 == 7 ? 0xFF : static_cast<std::uint8_t>(damaged[i] ^ (1 + byte(random) % 255));
            }
            expectDecodesOrRejects(PsBytes(std::move(damaged)),
                                   path.filename().string() + " damaged at " + std::to_string(at));
        }
    }
}

}  // namespace
}  // namespace tessaly

#include <gtest/gtest.h>

#include "primitives/PsBinaryWriter.h"
#include "primitives/PsExceptions.h"
#include "primitives/PsVectorPath.h"

namespace tessaly {
namespace {

// One 26-byte record: the selector, then 24 bytes taken from `words` (big-endian 32-bit values).
void record(PsBinaryWriter& w, std::uint16_t selector, std::vector<std::uint32_t> words) {
    words.resize(6, 0);
    w.writeUint16(selector);
    for (std::uint32_t word : words) w.writeUint32(word);
}

TEST(PsVectorPathCodec, DecodesSubpathAndKnotRecords) {
    PsBinaryWriter w;
    record(w, 3, {0x0002FFFE});
    record(w, 2, {0x00800000, 0xFF800000, 0x01000000, 0, 0x00400000, 0x00C00000});
    const PsVectorPath path = PsVectorPathCodec::decode(w.takeBytes());
    ASSERT_EQ(path.records.size(), 2u);
    EXPECT_EQ(std::get<PsSubpathLengthRecord>(path.records[0]), (PsSubpathLengthRecord{false, 2, -2}));
    EXPECT_EQ(std::get<PsBezierKnotRecord>(path.records[1]),
              (PsBezierKnotRecord{true, false, {0.5, -0.5}, {1.0, 0.0}, {0.25, 0.75}}));
}

TEST(PsVectorPathCodec, EachSelectorHasItsRecordKind) {
    const std::vector<std::pair<std::uint16_t, std::size_t>> cases = {
        {0, 0}, {3, 0}, {1, 1}, {2, 1}, {4, 1}, {5, 1}, {6, 2}, {7, 3}, {8, 4}, {9, 5}, {0xFFFF, 5},
    };
    for (const auto& [selector, kind] : cases) {
        PsBinaryWriter w;
        record(w, selector, {0x00010000, 0x01000000, 0, 0, 0x00480000});
        const PsPathRecord r = PsVectorPathCodec::decode(w.takeBytes()).records.at(0);
        EXPECT_EQ(r.index(), kind) << "selector " << selector;
    }
    PsBinaryWriter w;
    record(w, 7, {0, 0, 0x01000000, 0x00800000, 0x48000000});
    EXPECT_EQ(std::get<PsPathClipboardRecord>(PsVectorPathCodec::decode(w.takeBytes()).records[0]),
              (PsPathClipboardRecord{0, 0, 1, 0.5, 72}));
}

TEST(PsVectorPathCodec, RejectsIncompleteRecordsAndTooManyRecords) {
    struct Case {
        std::size_t length;
        std::string message;
        std::int64_t offset;
    };
    const std::vector<Case> cases = {
        {53, "Photoshop path data must contain complete 26-byte records", 52},
        {25, "Photoshop path data must contain complete 26-byte records", 0},
        {26 * 1'000'001, "Photoshop path record count 1000001 exceeds the configured 1000000 limit", 0},
    };
    for (const Case& c : cases) {
        try {
            PsVectorPathCodec::decode(PsBytes(std::vector<std::uint8_t>(c.length, 0)));
            ADD_FAILURE() << c.message;
        } catch (const PsFormatException& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.offset(), c.offset);
        }
    }
    EXPECT_TRUE(PsVectorPathCodec::decode(PsBytes()).records.empty());
}

}  // namespace
}  // namespace tessaly

#include <gtest/gtest.h>

#include "primitives/PsBinaryReader.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::bytesOf;

TEST(PsBinaryReader, ReadsBigEndianValues) {
    PsBinaryReader r(bytesOf({0xFF, 0xFE, 0xFF, 0xFE, 0x38, 0x42, 0x50, 0x53, 0xE9}));
    EXPECT_EQ(r.readInt16(), -2);
    EXPECT_EQ(r.readUint16(), 65534);
    EXPECT_EQ(r.readString(4), "8BPS");
    EXPECT_EQ(r.readString(1), "\xE9");
    EXPECT_EQ(r.remaining(), 0);
}

TEST(PsBinaryReader, Uint64WithTopBitIsNegativeAndRejectedAsLength) {
    auto ones = bytesOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(PsBinaryReader(ones).readUint64(), -1);
    PsBinaryReader r(ones);
    try {
        r.readLength("layer info", true);
        FAIL();
    } catch (const PsFormatException& e) {
        EXPECT_EQ(e.message(), "layer info length does not fit a signed 64-bit integer");
        EXPECT_EQ(e.offset(), 8);
    }
}

TEST(PsBinaryReader, LengthIsCheckedAgainstRemainingBytes) {
    EXPECT_EQ(PsBinaryReader(bytesOf({0, 0, 0, 0})).readLength("color mode data", false), 0);
    PsBinaryReader r(bytesOf({0, 0, 0, 5, 1, 2}));
    try {
        r.readLength("color mode data", false);
        FAIL();
    } catch (const PsFormatException& e) {
        EXPECT_STREQ(e.what(),
                     "PsFormatException at byte 4: color mode data length 5 exceeds the 2 remaining bytes");
    }
}

TEST(PsBinaryReader, SubReaderReportsAbsoluteOffsets) {
    std::vector<std::uint8_t> data(40, 0);
    PsBinaryReader outer(PsBytes(data), 100);
    outer.skip(26);
    PsBinaryReader inner = outer.readReader(6);
    EXPECT_EQ(outer.position(), 32);
    inner.skip(4);
    try {
        inner.readUint32();
        FAIL();
    } catch (const PsFormatException& e) {
        EXPECT_EQ(e.offset(), 130);
        EXPECT_EQ(e.message(), "Unexpected end of file: need 4 bytes, have 2");
        EXPECT_EQ(e.source().size(), 6u);
    }
    EXPECT_EQ(inner.position(), 4) << "a failed read leaves the position unchanged";
}

TEST(PsBinaryReader, ViewsShareStorageAndReadBytesCopies) {
    auto data = bytesOf({1, 2, 3, 4});
    PsBinaryReader r(data);
    EXPECT_TRUE(r.readView(2).data() == data.data());
    PsBytes copy = r.readBytes(2);
    EXPECT_NE(copy.data(), data.data() + 2);
    EXPECT_EQ(copy, bytesOf({3, 4}));
    EXPECT_NO_THROW(r.skip(0)) << "requiring 0 bytes at the end succeeds";
    EXPECT_THROW(r.skip(-1), PsFormatException);
}

}  // namespace
}  // namespace tessaly

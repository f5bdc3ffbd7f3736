#include <gtest/gtest.h>

#include "primitives/PsBinaryReader.h"
#include "primitives/PsBinaryWriter.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

TEST(PsBinaryWriter, GrowsByDoublingFrom256) {
    struct Case {
        std::int64_t written, capacity;
    };
    for (auto [written, capacity] : {Case{0, 256}, Case{256, 256}, Case{300, 512}, Case{1000, 1024}}) {
        PsBinaryWriter w;
        w.writeZeros(written);
        EXPECT_EQ(w.capacity(), capacity) << written;
    }
}

TEST(PsBinaryWriter, WritesBigEndianAndRoundTripsThroughTheReader) {
    PsBinaryWriter w;
    w.writeUint8(0x1FF);
    w.writeInt16(-2);
    w.writeUint32(0xDEADBEEF);
    w.writeUint64(0x0102030405060708);
    w.writeFloat32(1.5);
    w.writeFloat64(-0.25);
    w.writeString(u"A\u0141");
    w.writeUint16List(u"\u4E2D");
    w.writeLength(7, true);
    PsBytes bytes = w.takeBytes();
    PsBinaryReader r(bytes);
    EXPECT_EQ(r.readUint8(), 0xFF);
    EXPECT_EQ(r.readInt16(), -2);
    EXPECT_EQ(r.readUint32(), 0xDEADBEEFu);
    EXPECT_EQ(r.readUint64(), 0x0102030405060708);
    EXPECT_EQ(r.readFloat32(), 1.5);
    EXPECT_EQ(r.readFloat64(), -0.25);
    EXPECT_EQ(r.readString(2), std::string("A\x41")) << "only the low 8 bits of U+0141";
    EXPECT_EQ(r.readUint16(), 0x4E2D);
    EXPECT_EQ(r.readUint64(), 7);
    EXPECT_EQ(r.remaining(), 0);
}

TEST(PsBinaryWriter, TakeBytesEmptiesTheWriter) {
    PsBinaryWriter w;
    EXPECT_TRUE(w.takeBytes().empty());
    w.writeZeros(10);
    EXPECT_EQ(w.takeBytes().size(), 10u);
    EXPECT_EQ(w.length(), 0);
    EXPECT_EQ(w.capacity(), 0);
    w.writeUint8(1);
    EXPECT_EQ(w.capacity(), 256);
}

TEST(PsBinaryWriter, NegativeCountIsAWriteError) {
    PsBinaryWriter w;
    try {
        w.writeZeros(-1);
        FAIL();
    } catch (const PsWriteException& e) {
        EXPECT_STREQ(e.what(), "PsWriteException: Cannot write a negative byte count of -1");
    }
}

}  // namespace
}  // namespace tessaly

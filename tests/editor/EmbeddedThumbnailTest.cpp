#include <gtest/gtest.h>

#include "ThumbnailTestSupport.h"
#include "editor/psd/EmbeddedThumbnail.h"

namespace tessaly {
namespace {

using test::Bytes;
using test::concat;
using test::imageResource;
using test::thumbnailPayload;

std::optional<PsdThumbnailData> parse(const Bytes& resources) {
    return parseEmbeddedThumbnail(PsBytes(resources));
}

Bytes rawThumbnail(std::uint16_t id, std::uint8_t marker) {
    return imageResource(id, thumbnailPayload(0, 1, 1, 3, {marker, 0, 0}));
}

TEST(EmbeddedThumbnail, ReadsTheFieldsOfAThumbnailResource) {
    const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xD9, 7};
    const auto found = parse(concat(
        {imageResource(1005, Bytes(16, 1)), imageResource(1036, thumbnailPayload(1, 160, 89, 480, jpeg))}));
    ASSERT_TRUE(found);
    EXPECT_TRUE(found->isJpeg);
    EXPECT_FALSE(found->isBgr);
    EXPECT_EQ(found->width, 160);
    EXPECT_EQ(found->height, 89);
    EXPECT_EQ(found->rowBytes, 480);
    EXPECT_EQ(found->data, PsBytes(jpeg));

    const auto old = parse(imageResource(1033, thumbnailPayload(0, 1, 1, 3, {1, 2, 3})));
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->isJpeg);
    EXPECT_TRUE(old->isBgr);
}

TEST(EmbeddedThumbnail, PrefersTheFirstUsable1036OverThe1033WhateverTheirOrder) {
    const Bytes unusable = imageResource(1036, thumbnailPayload(2, 1, 1, 3, {9, 9, 9}));
    const Bytes malformed = imageResource(1036, concat({thumbnailPayload(0, 1, 1, 3, {8, 8, 8}), {0}}));
    struct Case {
        Bytes resources;
        std::uint8_t marker;
        bool isBgr;
    };
    for (const auto& [resources, marker, isBgr] : {
             Case{concat({rawThumbnail(1033, 1), rawThumbnail(1036, 2)}), 2, false},
             Case{concat({rawThumbnail(1036, 2), rawThumbnail(1033, 1)}), 2, false},
             Case{concat({rawThumbnail(1036, 2), rawThumbnail(1036, 3)}), 2, false},
             Case{concat({rawThumbnail(1033, 1), rawThumbnail(1033, 4)}), 1, true},
             Case{concat({unusable, malformed, rawThumbnail(1036, 5)}), 5, false},
             Case{concat({unusable, rawThumbnail(1033, 6)}), 6, true},
         }) {
        const auto found = parse(resources);
        ASSERT_TRUE(found) << int(marker);
        EXPECT_EQ(found->data[0], marker);
        EXPECT_EQ(found->isBgr, isBgr);
    }
}

TEST(EmbeddedThumbnail, NamesOfAnyLengthAndOddSizesArePaddedAndSkipped) {
    for (const std::string name : {"", "a", "ab", "abc", "缩略图"}) {
        const auto found =
            parse(concat({imageResource(1000, Bytes(3, 0xAB), name),
                          imageResource(1036, thumbnailPayload(0, 1, 1, 3, {1, 2, 3}), name)}));
        ASSERT_TRUE(found) << name;
        EXPECT_EQ(found->width, 1);
    }
}

TEST(EmbeddedThumbnail, AnythingThatDoesNotParseToTheEndYieldsNothing) {
    const Bytes thumbnail = rawThumbnail(1036, 1);
    for (std::size_t stray = 1; stray <= 11; ++stray) {
        EXPECT_FALSE(parse(concat({thumbnail, Bytes(stray, 0)}))) << stray << " stray bytes";
    }
    // A resource whose size runs past the section, and an odd size without its pad byte.
    Bytes overlong = imageResource(1000, Bytes(4, 0));
    overlong[11] = 5;
    EXPECT_FALSE(parse(concat({thumbnail, overlong})));
    Bytes unpadded = imageResource(1000, Bytes(3, 0));
    unpadded.pop_back();
    EXPECT_FALSE(parse(concat({thumbnail, unpadded})));

    EXPECT_FALSE(parse({}));
    EXPECT_FALSE(parse(imageResource(1005, Bytes(16, 0))));
}

}  // namespace
}  // namespace tessaly

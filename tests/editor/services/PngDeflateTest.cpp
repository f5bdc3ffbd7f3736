/*
 * Tests deflateFilteredRows by deflating an input in separate parts, joining the raw outputs
 * behind a zlib header and Adler-32 trailer, and inflating the whole with psdZlibDecodeInto. The
 * result must equal the input for every way of cutting it. Size checks bound the output on long
 * runs, repeated pixels and random noise.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "editor/services/PngDeflate.h"
#include "psd/PsdZlib.h"

namespace tessaly {
namespace {

using Bytes = std::vector<std::uint8_t>;

// RFC 1950's checksum: two sums modulo 65521.
std::uint32_t adler32(const Bytes& bytes) {
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const std::uint8_t byte : bytes) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    // b goes in the high 16 bits and a in the low 16 bits; for the single byte 7, a = 8 and b = 8,
    // giving 0x00080008.
    return b << 16 | a;
}

// `input` deflated in the parts that `cuts` separate, joined and inflated again as one zlib stream.
Bytes roundTrip(const Bytes& input, std::vector<std::size_t> cuts, std::size_t* deflatedSize = nullptr) {
    // Appending the input size makes the last part end at the input's end, and only that part is
    // deflated with the final flag. With no cuts, the whole input is one final part, even when the
    // input is empty.
    cuts.push_back(input.size());
    // This is the zlib header for deflate with a 32 KiB window; 0x7801 = 30721 = 31 × 991, which
    // satisfies the header check.
    Bytes stream = {0x78, 0x01};
    std::size_t from = 0;
    for (const std::size_t to : cuts) {
        const std::span<const std::uint8_t> part(input.data() + from, to - from);
        // The output buffer is sized by the bound for this part, and the check after the call
        // holds the encoder to that bound.
        Bytes out(deflateFilteredRowsBound(part.size()));
        const std::size_t size = deflateFilteredRows(part, to == input.size(), out.data());
        EXPECT_LE(size, out.size());
        stream.insert(stream.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(size));
        from = to;
    }
    // This count is taken before the trailer is added and excludes the 2 header bytes, so it
    // measures only the deflate data.
    if (deflatedSize) *deflatedSize = stream.size() - 2;
    const std::uint32_t adler = adler32(input);
    // zlib stores the checksum big-endian, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(adler >> shift));
    Bytes back(input.size());
    // A decode exception becomes a test failure instead of ending the run. The zero-filled buffer
    // that is returned then also fails the caller's comparison.
    try {
        EXPECT_EQ(psdZlibDecodeInto(stream, back), input.size());
    } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
    }
    return back;
}

Bytes randomBytes(std::size_t size, unsigned seed, unsigned range = 256) {
    std::mt19937 rng(seed);
    Bytes bytes(size);
    // A range of 2 or 3 keeps every byte within 0 to range - 1, giving input with few distinct
    // values.
    for (std::uint8_t& b : bytes) b = static_cast<std::uint8_t>(rng() % range);
    return bytes;
}

// What filtered RGBA rows look like: small residuals around zero, opaque alpha (zero after
// filtering), flat stretches and pixels that repeat the one before.
Bytes filteredRows(std::size_t size, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 2.5f);
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The input cycles through 5000-byte regions. Region 0 is noise, region 1 is all zeros,
        // and in region 2 the first 40 of every 64 bytes repeat the byte four back, with small
        // values elsewhere. Every fourth byte is zero throughout.
        const std::size_t region = i / 5000 % 3;
        if (i % 4 == 3 || region == 1) {
            bytes[i] = 0;
        } else if (region == 2 && i >= 4) {
            bytes[i] = i % 64 < 40 ? bytes[i - 4] : static_cast<std::uint8_t>(rng() % 7);
        } else {
            // Negative noise wraps when narrowed, so -2 becomes 254.
            bytes[i] = static_cast<std::uint8_t>(static_cast<int>(noise(rng)));
        }
    }
    return bytes;
}

// Each run takes the next value, starting at 1, so {1, 2} gives {1, 2, 2}.
Bytes runsOf(std::initializer_list<std::size_t> lengths) {
    Bytes bytes;
    std::uint8_t value = 1;
    for (const std::size_t length : lengths) bytes.insert(bytes.end(), length, value++);
    return bytes;
}

TEST(PngDeflate, InflatesBackToItsInputHoweverItIsCutIntoParts) {
    struct Case {
        std::string name;
        Bytes input;
        std::vector<std::size_t> cuts;
    };
    const Bytes filtered = filteredRows(300000, 3);
    // The lengths sit around 3, the shortest deflate match, and around 258, the longest, and the
    // last run is longer than the 32 KiB window.
    const Bytes runs = runsOf({1, 2, 3, 4, 257, 258, 259, 516, 517, 3, 1, 70000});
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one byte", {7}, {}},
        {"empty parts", {1, 2, 3}, {0, 0, 2}},
        {"runs about the longest match", runs, {}},
        {"runs cut inside", runs, {5, 300, 301, 1000}},
        {"random bytes, stored", randomBytes(200000, 1), {70000}},
        {"few values", randomBytes(100000, 2, 3), {}},
        {"filtered rows", filtered, {}},
        {"filtered rows in parts at and off block edges", filtered, {1, 32768, 65536, 65537, 200001}},
        {"one byte a part",
         randomBytes(20, 4, 2),
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(roundTrip(c.input, c.cuts), c.input);
    }
}

TEST(PngDeflate, CompressesRunsAndRepeatedPixelsAndNeverGrowsMuch) {
    std::size_t size = 0;
    // 1 MiB of zeros must deflate to under 1,048,576 / 250 ≈ 4194 bytes.
    const Bytes flat(1 << 20, 0);
    EXPECT_EQ(roundTrip(flat, {}, &size), flat);
    // A megabyte of one value is runs of 258: well under a byte per run.
    EXPECT_LT(size, flat.size() / 250);

    Bytes pixels;
    for (int i = 0; i < 100000; ++i) pixels.insert(pixels.end(), {12, 200, 7, 255});
    EXPECT_EQ(roundTrip(pixels, {}, &size), pixels);
    // 100,000 copies of one 4-byte pixel make 400,000 bytes, so the limit is 4000 bytes.
    EXPECT_LT(size, pixels.size() / 100);

    // Incompressible input is stored: five bytes a block more than its size.
    const Bytes noise = randomBytes(1 << 20, 9);
    EXPECT_EQ(roundTrip(noise, {}, &size), noise);
    // For 1,048,576 random bytes, that allows 32 blocks × 5 = 160 bytes of overhead plus 16 bytes
    // of slack.
    EXPECT_LE(size, noise.size() + noise.size() / 32768 * 5 + 16);
}

}  // namespace
}  // namespace tessaly

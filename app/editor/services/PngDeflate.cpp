#include "editor/services/PngDeflate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

namespace tessaly {

namespace {

using Byte = std::uint8_t;

// Input bytes per block: small enough that the codes follow the picture from one region to the
// next, large enough that the code tables (about 80 bytes) cost little. A stored block holds
// at most 65535 bytes.
constexpr std::size_t kBlockBytes = 32 * 1024;
constexpr std::size_t kMinMatch = 3;
constexpr std::size_t kMaxMatch = 258;

constexpr int kLiteralLengthSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kEndOfBlock = 256;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
// The distances the matcher uses and their codes (neither has extra bits).
constexpr int kDistanceOneCode = 0;
constexpr int kDistanceFourCode = 3;

// Marks a match at distance 4 beside its length.
constexpr std::uint16_t kPixelFlag = 0x4000;

struct LengthCode {
    std::uint16_t symbol = 0;
    std::uint8_t extraBits = 0;
    std::uint16_t extraValue = 0;
};

// The length symbols 257 to 285 of RFC 1951, 3.2.5, for every length from 3 to 258.
constexpr std::array<LengthCode, kMaxMatch + 1> makeLengthCodes() {
    std::array<LengthCode, kMaxMatch + 1> codes{};
    int length = 3;
    for (int symbol = 257; symbol < 285; ++symbol) {
        const int index = symbol - 257;
        const int extra = index < 8 ? 0 : index / 4 - 1;
        for (int k = 0; k < (1 << extra); ++k, ++length)
            codes[length] = {static_cast<std::uint16_t>(symbol), static_cast<std::uint8_t>(extra),
                             static_cast<std::uint16_t>(k)};
    }
    // 258 has a symbol of its own; 284 with extra 31 would also say 258 but is not used for it.
    codes[kMaxMatch] = {285, 0, 0};
    return codes;
}

constexpr std::array<LengthCode, kMaxMatch + 1> kLengthCodes = makeLengthCodes();

constexpr std::array<int, 19> kCodeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                  11, 4,  12, 3, 13, 2, 14, 1, 15};

// Bits go out least significant first. `add` gathers them; `flush` writes the whole bytes among
// them with one unaligned 8-byte store and no branch, so up to 7 bits wait after it and the
// output needs 8 bytes of room past what is written.
class BitWriter {
public:
    explicit BitWriter(Byte* out) : m_start(out), m_out(out) {}

    // At most 56 bits may be gathered between flushes.
    void add(std::uint64_t value, unsigned count) {
        m_bits |= value << m_count;
        m_count += count;
    }

    void flush() {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(m_out, &m_bits, 8);
        } else {
            for (int i = 0; i < 8; ++i) m_out[i] = static_cast<Byte>(m_bits >> (8 * i));
        }
        const unsigned bytes = m_count / 8;
        m_out += bytes;
        m_bits = bytes == 0 ? m_bits : m_bits >> (8 * bytes);
        m_count %= 8;
    }

    void put(std::uint64_t value, unsigned count) {
        add(value, count);
        flush();
    }

    // Pads with zero bits to the next byte.
    void alignToByte() {
        flush();
        if (m_count > 0) {
            *m_out++ = static_cast<Byte>(m_bits);
            m_bits = 0;
            m_count = 0;
        }
    }

    void putBytes(const Byte* data, std::size_t size) {
        std::memcpy(m_out, data, size);
        m_out += size;
    }

    // Bytes written; the writer must be aligned.
    std::size_t size() const { return static_cast<std::size_t>(m_out - m_start); }

private:
    Byte* m_start;
    Byte* m_out;
    std::uint64_t m_bits = 0;
    unsigned m_count = 0;
};

// Code lengths of a minimum-redundancy code for `weights` sorted ascending (Moffat and
// Katajainen's in-place method): on return weights[i] is the length of the i-th symbol.
void minimumRedundancyLengths(std::vector<std::uint32_t>& weights) {
    const auto n = static_cast<std::ptrdiff_t>(weights.size());
    auto& a = weights;
    if (n == 1) {
        a[0] = 1;
        return;
    }
    // Combine: internal nodes take the place of the leaves they merge and point to their parent.
    a[0] += a[1];
    std::ptrdiff_t root = 0;
    std::ptrdiff_t leaf = 2;
    for (std::ptrdiff_t next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = static_cast<std::uint32_t>(next);
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = static_cast<std::uint32_t>(next);
        } else {
            a[next] += a[leaf++];
        }
    }
    // Depths of the internal nodes, from the root down.
    a[n - 2] = 0;
    for (std::ptrdiff_t next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    // Depths of the leaves.
    std::ptrdiff_t available = 1;
    std::ptrdiff_t used = 0;
    std::uint32_t depth = 0;
    root = n - 2;
    std::ptrdiff_t next = n - 1;
    while (available > 0) {
        while (root >= 0 && a[root] == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

struct HuffmanCode {
    std::vector<std::uint8_t> lengths;
    // Bit-reversed, ready for the least-significant-first writer.
    std::vector<std::uint16_t> codes;
};

// A canonical Huffman code for the symbols' frequencies, no code longer than `maxBits`. At
// least two symbols get a code, so the code is complete, as zlib's inflate wants it.
HuffmanCode buildCode(const std::uint32_t* frequencies, int symbols, int maxBits) {
    std::vector<int> used;
    for (int s = 0; s < symbols; ++s)
        if (frequencies[s] > 0) used.push_back(s);
    for (int s = 0; used.size() < 2; ++s)
        if (frequencies[s] == 0) used.push_back(s);
    // Ascending by frequency; ties by symbol, so the code does not depend on the sort.
    std::sort(used.begin(), used.end(), [&](int a, int b) {
        return frequencies[a] != frequencies[b] ? frequencies[a] < frequencies[b] : a < b;
    });
    std::vector<std::uint32_t> depths(used.size());
    for (std::size_t i = 0; i < used.size(); ++i)
        depths[i] = std::max<std::uint32_t>(frequencies[used[i]], 1);
    minimumRedundancyLengths(depths);

    // Codes deeper than allowed move up to maxBits; then leaves are pushed down until the
    // lengths fit a binary tree again (each step frees one slot at the deepest level).
    std::array<std::uint32_t, kMaxCodeBits + 2> perLength{};
    for (const std::uint32_t depth : depths) ++perLength[std::min<std::uint32_t>(depth, maxBits)];
    std::uint64_t kraft = 0;
    for (int length = 1; length <= maxBits; ++length)
        kraft += static_cast<std::uint64_t>(perLength[length]) << (maxBits - length);
    while (kraft > (std::uint64_t{1} << maxBits)) {
        --perLength[maxBits];
        for (int length = maxBits - 1; length > 0; --length) {
            if (perLength[length] > 0) {
                --perLength[length];
                perLength[length + 1] += 2;
                break;
            }
        }
        --kraft;
    }
    HuffmanCode code{std::vector<std::uint8_t>(symbols, 0), std::vector<std::uint16_t>(symbols, 0)};
    // The rarest symbols take the longest codes.
    std::size_t next = 0;
    for (int length = maxBits; length > 0; --length)
        for (std::uint32_t k = 0; k < perLength[length]; ++k)
            code.lengths[used[next++]] = static_cast<std::uint8_t>(length);

    std::array<std::uint32_t, kMaxCodeBits + 2> nextCode{};
    std::array<std::uint32_t, kMaxCodeBits + 2> count{};
    for (int s = 0; s < symbols; ++s) ++count[code.lengths[s]];
    count[0] = 0;
    for (int length = 1; length <= maxBits; ++length)
        nextCode[length] = (nextCode[length - 1] + count[length - 1]) << 1;
    for (int s = 0; s < symbols; ++s) {
        const int length = code.lengths[s];
        if (length == 0) continue;
        const std::uint32_t value = nextCode[length]++;
        std::uint32_t reversed = 0;
        for (int bit = 0; bit < length; ++bit) reversed |= ((value >> bit) & 1u) << (length - 1 - bit);
        code.codes[s] = static_cast<std::uint16_t>(reversed);
    }
    return code;
}

// The code lengths of both codes as run-length symbols 0 to 18, each with its extra bits.
struct CodeLengthRun {
    std::uint8_t symbol;
    std::uint8_t extra;
};

std::vector<CodeLengthRun> runLengthCoded(const std::vector<std::uint8_t>& lengths) {
    std::vector<CodeLengthRun> runs;
    for (std::size_t i = 0; i < lengths.size();) {
        const std::uint8_t value = lengths[i];
        std::size_t run = 1;
        while (i + run < lengths.size() && lengths[i + run] == value) ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                const std::size_t take = std::min<std::size_t>(run, 138);
                runs.push_back({18, static_cast<std::uint8_t>(take - 11)});
                run -= take;
            }
            if (run >= 3) {
                runs.push_back({17, static_cast<std::uint8_t>(run - 3)});
                run = 0;
            }
        } else {
            runs.push_back({value, 0});
            --run;
            while (run >= 3) {
                const std::size_t take = std::min<std::size_t>(run, 6);
                runs.push_back({16, static_cast<std::uint8_t>(take - 3)});
                run -= take;
            }
        }
        for (; run > 0; --run) runs.push_back({value, 0});
    }
    return runs;
}

constexpr std::uint8_t codeLengthExtraBits(std::uint8_t symbol) {
    return symbol == 16 ? 2 : symbol == 17 ? 3 : symbol == 18 ? 7 : 0;
}

// A match found in a block: where it starts from the block's start, and kPixelFlag for distance
// 4 with the length. The bytes between matches are literals, read from the input again when
// written.
struct Match {
    std::uint16_t offset = 0;
    std::uint16_t lengthAndFlag = 0;
};
static_assert(kBlockBytes <= 65536, "match offsets are 16 bits");

// One block's matches and their statistics.
struct Block {
    // Room for a match per three input bytes; `matchCount` of them used.
    std::unique_ptr<Match[]> matches = std::make_unique_for_overwrite<Match[]>(kBlockBytes / kMinMatch + 1);
    std::size_t matchCount = 0;
    std::array<std::uint32_t, kLiteralLengthSymbols> literalLengths{};
    std::array<std::uint32_t, kDistanceSymbols> distances{};
    // Extra bits of the length symbols.
    std::uint64_t extraBits = 0;
};

// How many bytes from `at` repeat the bytes `distance` before, up to `limit`.
std::size_t matchLength(const Byte* at, std::size_t distance, std::size_t limit) {
    std::size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        while (n + 8 <= limit) {
            std::uint64_t here = 0;
            std::uint64_t before = 0;
            std::memcpy(&here, at + n, 8);
            std::memcpy(&before, at + n - distance, 8);
            if (here != before) return n + static_cast<std::size_t>(std::countr_zero(here ^ before) / 8);
            n += 8;
        }
    }
    while (n < limit && at[n] == at[n - distance]) ++n;
    return n;
}

std::uint64_t load64(const Byte* at) {
    std::uint64_t word = 0;
    std::memcpy(&word, at, 8);
    return word;
}

// 0x80 in every byte of `word` that is zero.
std::uint64_t zeroBytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & low7) + low7) | word | low7);
}

// Of the positions i .. i + 5, those (one bit in each byte) where three bytes repeat the bytes
// one before or four before: where a match could start.
std::uint64_t matchStarts(const Byte* input, std::size_t i) {
    const std::uint64_t here = load64(input + i);
    const std::uint64_t one = zeroBytes(here ^ load64(input + i - 1));
    const std::uint64_t four = zeroBytes(here ^ load64(input + i - 4));
    constexpr std::uint64_t firstSix = 0x0000808080808080ull;
    return ((one & (one >> 8) & (one >> 16)) | (four & (four >> 8) & (four >> 16))) & firstSix;
}

// Greedy matching of runs (distance 1) and repeated pixels (distance 4) in input[from, to);
// bytes before `from` may be matched against.
void tokenize(const Byte* input, std::size_t from, std::size_t to, Block& block) {
    block.literalLengths.fill(0);
    block.distances.fill(0);
    block.extraBits = 0;
    Match* matches = block.matches.get();
    auto& literals = block.literalLengths;
    std::size_t i = from;
    const auto match = [&]() {
        const std::size_t limit = std::min(to - i, kMaxMatch);
        const std::size_t run = i >= 1 ? matchLength(input + i, 1, limit) : 0;
        const std::size_t pixel = i >= 4 ? matchLength(input + i, 4, limit) : 0;
        const bool byPixel = pixel > run;
        const std::size_t length = byPixel ? pixel : run;
        if (length < kMinMatch) {
            ++literals[input[i++]];
            return;
        }
        *matches++ = {static_cast<std::uint16_t>(i - from),
                      static_cast<std::uint16_t>((byPixel ? kPixelFlag : 0) | length)};
        const LengthCode& code = kLengthCodes[length];
        ++literals[code.symbol];
        block.extraBits += code.extraBits;
        ++block.distances[byPixel ? kDistanceFourCode : kDistanceOneCode];
        i += length;
    };
    // Only the first bytes of a part have nothing four before them.
    while (i < to && i < 4) match();
    while (i + 8 <= to) {
        const std::uint64_t starts = matchStarts(input, i);
        if (starts == 0) {
            for (std::size_t k = 0; k < 6; ++k) ++literals[input[i + k]];
            i += 6;
            continue;
        }
        const auto skip = static_cast<std::size_t>(std::countr_zero(starts) / 8);
        for (std::size_t k = 0; k < skip; ++k) ++literals[input[i + k]];
        i += skip;
        match();
    }
    while (i < to) match();
    block.literalLengths[kEndOfBlock] = 1;
    block.matchCount = static_cast<std::size_t>(matches - block.matches.get());
}

struct DynamicCodes {
    HuffmanCode literalLength;
    HuffmanCode distance;
    HuffmanCode codeLength;
    std::vector<CodeLengthRun> runs;
    int literalLengthCount = 0;
    int distanceCount = 0;
    int codeLengthCount = 0;
    std::uint64_t bits = 0;
};

DynamicCodes dynamicCodes(const Block& block) {
    DynamicCodes codes;
    codes.literalLength = buildCode(block.literalLengths.data(), kLiteralLengthSymbols, kMaxCodeBits);
    codes.distance = buildCode(block.distances.data(), kDistanceSymbols, kMaxCodeBits);
    codes.literalLengthCount = kLiteralLengthSymbols;
    while (codes.literalLengthCount > 257 && codes.literalLength.lengths[codes.literalLengthCount - 1] == 0)
        --codes.literalLengthCount;
    codes.distanceCount = kDistanceSymbols;
    while (codes.distanceCount > 1 && codes.distance.lengths[codes.distanceCount - 1] == 0)
        --codes.distanceCount;
    std::vector<std::uint8_t> lengths(codes.literalLength.lengths.begin(),
                                      codes.literalLength.lengths.begin() + codes.literalLengthCount);
    lengths.insert(lengths.end(), codes.distance.lengths.begin(),
                   codes.distance.lengths.begin() + codes.distanceCount);
    codes.runs = runLengthCoded(lengths);
    std::array<std::uint32_t, 19> runFrequencies{};
    for (const CodeLengthRun& run : codes.runs) ++runFrequencies[run.symbol];
    codes.codeLength = buildCode(runFrequencies.data(), 19, kMaxCodeLengthBits);
    codes.codeLengthCount = 19;
    while (codes.codeLengthCount > 4 &&
           codes.codeLength.lengths[kCodeLengthOrder[codes.codeLengthCount - 1]] == 0)
        --codes.codeLengthCount;

    std::uint64_t bits = 3 + 5 + 5 + 4 + 3 * static_cast<std::uint64_t>(codes.codeLengthCount);
    for (const CodeLengthRun& run : codes.runs)
        bits += codes.codeLength.lengths[run.symbol] + codeLengthExtraBits(run.symbol);
    for (int s = 0; s < kLiteralLengthSymbols; ++s)
        bits += static_cast<std::uint64_t>(block.literalLengths[s]) * codes.literalLength.lengths[s];
    for (int s = 0; s < kDistanceSymbols; ++s)
        bits += static_cast<std::uint64_t>(block.distances[s]) * codes.distance.lengths[s];
    codes.bits = bits + block.extraBits;
    return codes;
}

// The block of input[blockFrom, blockTo) that `block` holds the matches of.
void writeDynamicBlock(BitWriter& out, const Byte* input, std::size_t blockFrom, std::size_t blockTo,
                       const Block& block, const DynamicCodes& codes, bool final) {
    out.put(final ? 1 : 0, 1);
    out.put(2, 2);
    out.put(static_cast<std::uint32_t>(codes.literalLengthCount - 257), 5);
    out.put(static_cast<std::uint32_t>(codes.distanceCount - 1), 5);
    out.put(static_cast<std::uint32_t>(codes.codeLengthCount - 4), 4);
    for (int i = 0; i < codes.codeLengthCount; ++i) out.put(codes.codeLength.lengths[kCodeLengthOrder[i]], 3);
    for (const CodeLengthRun& run : codes.runs) {
        out.put(codes.codeLength.codes[run.symbol], codes.codeLength.lengths[run.symbol]);
        if (const std::uint8_t extra = codeLengthExtraBits(run.symbol)) out.put(run.extra, extra);
    }
    const HuffmanCode& literals = codes.literalLength;
    const HuffmanCode& distances = codes.distance;
    // Each literal's code and, above it, its length: one load.
    std::array<std::uint32_t, 256> literalCodes;
    for (int s = 0; s < 256; ++s)
        literalCodes[s] = literals.codes[s] | std::uint32_t{literals.lengths[s]} << 16;
    const auto addLiteral = [&](Byte value) {
        const std::uint32_t code = literalCodes[value];
        out.add(code & 0xFFFF, code >> 16);
    };
    // Literals go three at a time (45 bits at most) between flushes; a match is at most 35 bits.
    const auto addLiterals = [&](const Byte* from, const Byte* to) {
        for (; to - from >= 3; from += 3) {
            addLiteral(from[0]);
            addLiteral(from[1]);
            addLiteral(from[2]);
            out.flush();
        }
        for (; from < to; ++from) {
            addLiteral(*from);
            out.flush();
        }
    };
    const Byte* next = input + blockFrom;
    for (std::size_t m = 0; m < block.matchCount; ++m) {
        const Match& match = block.matches[m];
        const Byte* at = input + blockFrom + match.offset;
        addLiterals(next, at);
        const std::size_t length = match.lengthAndFlag & 0x1FF;
        const LengthCode& code = kLengthCodes[length];
        const unsigned codeBits = literals.lengths[code.symbol];
        out.add(literals.codes[code.symbol] | (std::uint32_t{code.extraValue} << codeBits),
                codeBits + code.extraBits);
        const int distance = match.lengthAndFlag & kPixelFlag ? kDistanceFourCode : kDistanceOneCode;
        out.put(distances.codes[distance], distances.lengths[distance]);
        next = at + length;
    }
    addLiterals(next, input + blockTo);
    out.put(literals.codes[kEndOfBlock], literals.lengths[kEndOfBlock]);
}

void writeStoredBlock(BitWriter& out, const Byte* data, std::size_t size, bool final) {
    out.put(final ? 1 : 0, 1);
    out.put(0, 2);
    out.alignToByte();
    const auto length = static_cast<std::uint16_t>(size);
    const Byte header[4] = {static_cast<Byte>(length), static_cast<Byte>(length >> 8),
                            static_cast<Byte>(~length), static_cast<Byte>(~length >> 8)};
    out.putBytes(header, 4);
    if (size > 0) out.putBytes(data, size);
}

// A stored block costs its bytes, four bytes of length and the header bits with the padding.
std::uint64_t storedBits(std::size_t size) {
    return 8 * (static_cast<std::uint64_t>(size) + 4) + 10;
}

}  // namespace

std::size_t deflateFilteredRowsBound(std::size_t inputBytes) {
    const std::size_t blocks = inputBytes / kBlockBytes + 1;
    // Every block is at worst stored; then the closing empty block and the writer's last store.
    return inputBytes + 6 * (blocks + 1) + 16;
}

std::size_t deflateFilteredRows(std::span<const std::uint8_t> input, bool last, std::uint8_t* out) {
    BitWriter writer(out);
    Block block;
    const std::size_t size = input.size();
    for (std::size_t from = 0; from < size; from += kBlockBytes) {
        const std::size_t to = std::min(size, from + kBlockBytes);
        const bool final = last && to == size;
        tokenize(input.data(), from, to, block);
        const DynamicCodes codes = dynamicCodes(block);
        if (codes.bits < storedBits(to - from)) {
            writeDynamicBlock(writer, input.data(), from, to, block, codes, final);
        } else {
            writeStoredBlock(writer, input.data() + from, to - from, final);
        }
    }
    // An empty input still needs its final block; a part that is not the last ends with an
    // empty stored block, which also brings the stream to a byte.
    if (!last || size == 0) writeStoredBlock(writer, nullptr, 0, last);
    writer.alignToByte();
    return writer.size();
}

}  // namespace tessaly

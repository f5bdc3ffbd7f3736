/*
 * Pulls the geometry of texts set on a path out of a document's "Txt2" engine data.
 * decodePsdTextPaths trims the block's trailing zero bytes, wraps it in dictionary brackets and
 * parses it. It then walks TextObjects: each text's first view frame names an index into
 * TextFrameSet's Resources, and pathOf turns that frame into transformed Bezier segments when its
 * Data Type marks it as on a path. Every lookup goes through field, which tries a key's name and
 * then its number, so both key styles are read. Any missing or mistyped step yields null, and that
 * text is skipped. The map is keyed by the text's position in TextObjects, the same number
 * psdTextIndex reads from a type tool.
 */
#include "psd/text/PsdTextPath.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "primitives/PsExceptions.h"
#include "psd/PsdDocument.h"
#include "psd/text/PsdEngineParser.h"
#include "psd/text/PsdTypeTool.h"

namespace tessaly {

namespace {

// Photoshop names the keys of "Txt2" in older files and numbers them in newer ones. The ones read
// here, each with its number:
// DocumentResources 0 / TextFrameSet 8 / Resources 0 [ { Resource 0 } ]; a frame resource has
// Bezier 1 { Points 0 } and Data 2 { Type 0, FrameMatrix 2, TextOnPathTRange 6, PathData 11 { Flip 0 } };
// DocumentObjects 1 / TextObjects 1 [ { View 1 { Frames 0 [ { Resource 0 } ] } } ].
struct Key {
    // The key as the older files spell it.
    std::string_view name;
    // The key as the newer files number it, looked up as a key string in the same dictionary.
    std::string_view number;
};
constexpr Key kDocumentResources{"DocumentResources", "0"};
constexpr Key kTextFrameSet{"TextFrameSet", "8"};
constexpr Key kResources{"Resources", "0"};
constexpr Key kResource{"Resource", "0"};
constexpr Key kBezier{"Bezier", "1"};
constexpr Key kPoints{"Points", "0"};
constexpr Key kData{"Data", "2"};
constexpr Key kType{"Type", "0"};
constexpr Key kFrameMatrix{"FrameMatrix", "2"};
constexpr Key kRange{"TextOnPathTRange", "6"};
constexpr Key kPathData{"PathData", "11"};
constexpr Key kFlip{"Flip", "0"};
constexpr Key kDocumentObjects{"DocumentObjects", "1"};
constexpr Key kTextObjects{"TextObjects", "1"};
constexpr Key kView{"View", "1"};
constexpr Key kFrames{"Frames", "0"};

// The Data Type value that pathOf accepts; a frame with any other type, or with none, gives no
// path.
constexpr std::int64_t kOnPathFrame = 2;
// Far beyond any path a document holds; more segments than this is malformed.
constexpr std::size_t kMaxSegments = 100000;

// Takes a null parent and passes null on, so the lookup chains below need no checks in between;
// the name is tried before the number.
const PsdEngineValue* field(const PsdEngineDictionary* parent, Key key) {
    if (!parent) return nullptr;
    const PsdEngineValue* value = parent->find(key.name);
    return value ? value : parent->find(key.number);
}

// Null when the parent or the key is missing; otherwise the value as a dictionary.
const PsdEngineDictionary* dictionaryIn(const PsdEngineDictionary* parent, Key key) {
    const PsdEngineValue* value = field(parent, key);
    return value ? value->get<PsdEngineDictionary>() : nullptr;
}

const std::vector<PsdEngineValue>* arrayIn(const PsdEngineDictionary* parent, Key key) {
    const PsdEngineValue* value = field(parent, key);
    return value ? value->get<PsdEngineValue::Array>() : nullptr;
}

// One NaN or infinite entry rejects the whole list, so the matrix products and clamps in pathOf
// see only finite numbers.
std::optional<std::vector<double>> numbersIn(const PsdEngineDictionary* parent, Key key) {
    const PsdEngineValue* value = field(parent, key);
    std::optional<std::vector<double>> numbers = value ? value->numbers() : std::nullopt;
    if (numbers)
        for (double v : *numbers)
            if (!std::isfinite(v)) return std::nullopt;
    return numbers;
}

// Points come eight numbers to a segment (four x, y pairs); a list that is empty, not a multiple
// of eight or longer than kMaxSegments segments gives no path. For example, 16 points give 2
// segments, with start 0 and end 2.
std::optional<PsdTextPath> pathOf(const PsdEngineDictionary& frame) {
    const PsdEngineDictionary* data = dictionaryIn(&frame, kData);
    const PsdEngineValue* type = field(data, kType);
    if (!type || type->integer() != kOnPathFrame) return std::nullopt;
    const std::optional<std::vector<double>> points = numbersIn(dictionaryIn(&frame, kBezier), kPoints);
    if (!points || points->empty() || points->size() % 8 != 0 || points->size() / 8 > kMaxSegments)
        return std::nullopt;
    // A frame matrix takes the frame's points into the text's space: x' = a x + c y + tx.
    std::array<double, 6> matrix{1, 0, 0, 1, 0, 0};
    // The matrix is used only when it has exactly six numbers; any other count leaves the
    // identity.
    if (const auto m = numbersIn(data, kFrameMatrix); m && m->size() == 6)
        std::copy(m->begin(), m->end(), matrix.begin());
    PsdTextPath path;
    for (std::size_t i = 0; i < points->size(); i += 8) {
        std::array<PsdTextPoint, 4> segment;
        for (std::size_t k = 0; k < 4; ++k) {
            const double x = (*points)[i + 2 * k];
            const double y = (*points)[i + 2 * k + 1];
            // The matrix is read in the order a b c d tx ty, so y' = b x + d y + ty.
            segment[k] = {matrix[0] * x + matrix[2] * y + matrix[4],
                          matrix[1] * x + matrix[3] * y + matrix[5]};
        }
        path.segments.push_back(segment);
    }
    // Without a range, the text may run along the whole path, from 0 to the segment count.
    const auto count = static_cast<double>(path.segments.size());
    path.end = count;
    // The range is clamped to the path, and end is kept no lower than start. On 2 segments, a
    // range of {-1, 5} gives start 0 and end 2.
    if (const auto range = numbersIn(data, kRange); range && range->size() == 2) {
        path.start = std::clamp((*range)[0], 0.0, count);
        path.end = std::clamp((*range)[1], path.start, count);
    }
    // A missing Flip, or one that is not a flag, leaves the path unflipped.
    if (const PsdEngineValue* flip = field(dictionaryIn(data, kPathData), kFlip))
        path.flipped = flip->flag().value_or(false);
    return path;
}

}  // namespace

std::map<std::int64_t, PsdTextPath> decodePsdTextPaths(std::span<const std::uint8_t> txt2) {
    std::map<std::int64_t, PsdTextPath> paths;
    // The block holds the pairs of a dictionary without its brackets.
    while (!txt2.empty() && txt2.back() == 0) txt2 = txt2.first(txt2.size() - 1);
    std::vector<std::uint8_t> wrapped;
    wrapped.reserve(txt2.size() + 6);
    // The spaces keep the added brackets apart from the block's first and last tokens.
    wrapped.insert(wrapped.end(), {'<', '<', ' '});
    wrapped.insert(wrapped.end(), txt2.begin(), txt2.end());
    wrapped.insert(wrapped.end(), {' ', '>', '>'});
    PsdEngineValue root;
    // Only malformed data is caught, and it gives an empty map; any other failure passes on to the
    // caller.
    try {
        root = PsdEngineParser(wrapped).parse();
    } catch (const PsMalformedDataError&) {
        return paths;
    }
    // If the root is not a dictionary, top is null, every lookup below gives null, and the map
    // comes back empty.
    const auto* top = root.get<PsdEngineDictionary>();
    const std::vector<PsdEngineValue>* frames =
        arrayIn(dictionaryIn(dictionaryIn(top, kDocumentResources), kTextFrameSet), kResources);
    const std::vector<PsdEngineValue>* texts = arrayIn(dictionaryIn(top, kDocumentObjects), kTextObjects);
    if (!frames || !texts) return paths;
    // The index into TextObjects is the key of the map, matching a type tool's "TextIndex".
    for (std::size_t index = 0; index < texts->size(); ++index) {
        const std::vector<PsdEngineValue>* viewFrames =
            arrayIn(dictionaryIn((*texts)[index].get<PsdEngineDictionary>(), kView), kFrames);
        // Only a view's first frame is looked at.
        const PsdEngineDictionary* first =
            viewFrames && !viewFrames->empty() ? viewFrames->front().get<PsdEngineDictionary>() : nullptr;
        const PsdEngineValue* reference = field(first, kResource);
        const std::optional<std::int64_t> frameIndex = reference ? reference->integer() : std::nullopt;
        // A missing, negative or out-of-range resource index skips this text.
        if (!frameIndex || *frameIndex < 0 || static_cast<std::size_t>(*frameIndex) >= frames->size())
            continue;
        // Each entry of Resources holds its frame under its own Resource key.
        const PsdEngineDictionary* frame = dictionaryIn(
            (*frames)[static_cast<std::size_t>(*frameIndex)].get<PsdEngineDictionary>(), kResource);
        if (!frame) continue;
        if (std::optional<PsdTextPath> path = pathOf(*frame))
            paths.emplace(static_cast<std::int64_t>(index), std::move(*path));
    }
    return paths;
}

// The loop keeps overwriting, so the last "Txt2" block wins.
std::map<std::int64_t, PsdTextPath> psdTextPaths(const PsdDocument& document) {
    const PsdTaggedBlock* txt2 = nullptr;
    for (const PsdTaggedBlock& block : document.taggedBlocks)
        if (block.key == "Txt2") txt2 = &block;
    return txt2 ? decodePsdTextPaths(txt2->data.span()) : std::map<std::int64_t, PsdTextPath>{};
}

std::optional<std::int64_t> psdTextIndex(const PsdTypeTool& tool) {
    // A "TextIndex" that is missing or not an integer value gives nullopt.
    const auto* index = tool.textDescriptor.valueAs<PsIntegerValue>("TextIndex");
    if (!index) return std::nullopt;
    return index->value;
}

}  // namespace tessaly

/*
 * Checks how buildLayerTree turns a document's flat layer records into a tree of LayerNodes, how
 * findNodeByIndex searches that tree, how baseChannelCount depends on colour mode, and how
 * classifyLayer picks a kind for each leaf. Section records open and close groups in either
 * storage order: a divider opens and a folder closes when stored bottom to top, and the reverse
 * when stored top to bottom. A group node takes the index of its opening record but points at its
 * closing record, and every node's layer pointer shares ownership of the document.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "editor/psd/LayerTreeBuilder.h"
#include "psd/PsdCodec.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

using test::documentOf;
using test::pixelLayer;
using test::sectionLayer;
using test::withBlock;

// One record per character: r pixel layer, d bounding divider, o open folder, c closed folder.
std::shared_ptr<const PsdDocument> documentFromCodes(std::string_view codes) {
    // Any character other than d, o or c, not only r, yields a pixel layer.
    std::vector<PsdLayer> layers;
    for (char code : codes) {
        switch (code) {
            case 'd':
                layers.push_back(sectionLayer(PsdSectionType::boundingDivider));
                break;
            case 'o':
                layers.push_back(sectionLayer(PsdSectionType::openFolder));
                break;
            case 'c':
                layers.push_back(sectionLayer(PsdSectionType::closedFolder));
                break;
            default:
                layers.push_back(pixelLayer(u"layer"));
                break;
        }
    }
    return documentOf(std::move(layers));
}

// Leaves as "index", groups as "index:closerIndex[children]".
std::string describe(const std::vector<LayerNode>& nodes, const PsdDocument& document) {
    std::string text;
    for (const LayerNode& node : nodes) {
        if (!text.empty()) text += ' ';
        text += std::to_string(node.index);
        // Leaves print their index alone; only groups add their closer and children.
        if (node.kind != LayerKind::group) continue;
        // Pointer subtraction gives the closer's record position, which works because node layers
        // point into document.layers.
        text += ':' + std::to_string(node.layer.get() - document.layers.data());
        text += '[' + describe(node.children, document) + ']';
    }
    return text;
}

TEST(LayerTreeBuilder, NestsGroupsInBothStorageOrders) {
    struct Case {
        std::string_view records;
        std::string_view tree;
    };
    // The "closerIndex" printed after each colon is the closing record: with "orrd" the folder at
    // 0 opens the group and the divider at 3 closes it, giving "0:3[1 2]".
    const Case cases[] = {
        {"", ""},
        {"rrr", "0 1 2"},
        {"rrdrro", "0 1 2:5[3 4]"},          // bottom to top: divider, members, folder
        {"rrdrrc", "0 1 2:5[3 4]"},          // a closed folder closes like an open one
        {"orrd", "0:3[1 2]"},                // top to bottom: folder, members, divider
        {"do", "0:1[]"},                     // empty group
        {"ddrorro", "0:6[1:3[2] 4 5]"},      // a folder closes only the innermost frame
        {"oordrd", "0:5[1:3[2] 4]"},         // nested, top to bottom
        {"rdddrooo", "0 1:7[2:6[3:5[4]]]"},  // three deep
        {"orr", "1 2"},                      // never closed: members surface, the opener is lost
        {"rdrdr", "0 4 2"},                  // innermost open frame's members first
    };
    // Records left inside an unclosed frame surface at the top level and the opener itself is
    // dropped: in "rdrdr" the inner frame yields 4 before the outer frame yields 2, and dividers 1
    // and 3 vanish.
    for (const auto& [records, tree] : cases) {
        const auto document = documentFromCodes(records);
        EXPECT_EQ(describe(buildLayerTree(document), *document), tree) << records;
    }
}

TEST(LayerTreeBuilder, FindsNodesByTheirIndexOnly) {
    const auto document = documentFromCodes("rrdrro");
    const std::vector<LayerNode> roots = buildLayerTree(document);

    // The group is found by its opener's index 2, yet its layer is record 5, the closing folder.
    const LayerNode* group = findNodeByIndex(roots, 2);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->kind, LayerKind::group);
    EXPECT_EQ(group->layer.get(), &document->layers[5]);
    ASSERT_NE(findNodeByIndex(roots, 4), nullptr);
    EXPECT_EQ(findNodeByIndex(roots, 4)->layer.get(), &document->layers[4]);
    EXPECT_EQ(findNodeByIndex(roots, 5), nullptr);  // the closing folder record has no node
    EXPECT_EQ(findNodeByIndex(roots, 99), nullptr);
}

// Every node shares one layer, so only the index can tell them apart; the search must descend into
// a node's children before moving on to its next sibling.
TEST(LayerTreeBuilder, FindsThePreOrderFirstOfTwoEqualIndexes) {
    const auto layer = std::make_shared<const PsdLayer>();
    const LayerNode inner{7, layer, LayerKind::raster, {}};
    const std::vector<LayerNode> nodes{{1, layer, LayerKind::group, {inner}},
                                       {7, layer, LayerKind::text, {}}};
    EXPECT_EQ(findNodeByIndex(nodes, 7), &nodes[0].children[0]);
}

TEST(LayerTreeBuilder, NodesKeepTheDocumentAlive) {
    // The document exists only as a temporary here; in "drro" the divider opens a group holding
    // records 1 and 2, so children[1] is record 2.
    std::vector<LayerNode> roots = buildLayerTree(documentFromCodes("drro"));
    // The document is gone from this scope; the records stay readable through the nodes.
    EXPECT_EQ(roots[0].children[1].layer->name, u"layer");
}

TEST(LayerTreeBuilder, CountsBaseChannelsPerColorMode) {
    const std::pair<PsdColorMode, int> cases[] = {
        {PsdColorMode::bitmap, 1},  {PsdColorMode::grayscale, 1},    {PsdColorMode::indexed, 1},
        {PsdColorMode::duotone, 1}, {PsdColorMode::multichannel, 1}, {PsdColorMode::rgb, 3},
        {PsdColorMode::lab, 3},     {PsdColorMode::cmyk, 4},
    };
    // Single-plane modes need one colour channel, RGB and Lab need three, and CMYK needs four.
    for (auto [mode, count] : cases) EXPECT_EQ(baseChannelCount(mode), count) << psdName(mode);
}

// The cases show the order: a valid type-tool block makes text; an adjustment block such as levl
// or curv wins over pixels; a fill block gives raster when all colour channels exist and
// adjustment when they do not; layers with no block and missing colour channels are unknown.
// Vector mask blocks change none of these results.
TEST(LayerTreeBuilder, ClassifiesLeavesByTextThenAdjustmentThenPixelsThenFill) {
    // Three bytes that do not form a valid type-tool block, so TySh with them falls through to the
    // pixel checks; for the other blocks their presence alone decides.
    const PsBytes garbage(std::vector<std::uint8_t>{1, 2, 3});
    PsdLayer emptyPlanes = pixelLayer(u"empty", {0, 0, 0, 0});
    struct Case {
        std::string name;
        PsdColorMode mode;
        PsdLayer layer;
        LayerKind kind;
    };
    const Case cases[] = {
        {"rgb pixels", PsdColorMode::rgb, pixelLayer(u"a"), LayerKind::raster},
        {"channels without data", PsdColorMode::rgb, emptyPlanes, LayerKind::raster},
        {"grayscale pixels", PsdColorMode::grayscale, pixelLayer(u"a", {0, 0, 2, 2}, 1), LayerKind::raster},
        {"lab pixels", PsdColorMode::lab, pixelLayer(u"a"), LayerKind::raster},
        {"cmyk pixels", PsdColorMode::cmyk, pixelLayer(u"a", {0, 0, 2, 2}, 4), LayerKind::raster},
        {"cmyk without black", PsdColorMode::cmyk, pixelLayer(u"a"), LayerKind::unknown},
        {"rgb without blue", PsdColorMode::rgb, pixelLayer(u"a", {0, 0, 2, 2}, 2), LayerKind::unknown},
        {"transparency only", PsdColorMode::rgb, pixelLayer(u"a", {0, 0, 2, 2}, 0), LayerKind::unknown},
        {"cmyk levels without black", PsdColorMode::cmyk, withBlock(pixelLayer(u"a"), "levl", garbage),
         LayerKind::adjustment},
        {"curves with empty planes", PsdColorMode::rgb, withBlock(emptyPlanes, "curv", garbage),
         LayerKind::adjustment},
        // Photoshop stores empty colour channels for adjustment layers: their block decides.
        {"levels with pixels", PsdColorMode::rgb, withBlock(pixelLayer(u"a"), "levl", garbage),
         LayerKind::adjustment},
        // A fill layer shows its stored pixels, which the user may replace.
        {"solid fill with pixels", PsdColorMode::rgb, withBlock(pixelLayer(u"a"), "SoCo", garbage),
         LayerKind::raster},
        {"pattern fill with pixels", PsdColorMode::rgb, withBlock(pixelLayer(u"a"), "PtFl", garbage),
         LayerKind::raster},
        {"gradient fill without blue", PsdColorMode::rgb,
         withBlock(pixelLayer(u"a", {0, 0, 2, 2}, 2), "GdFl", garbage), LayerKind::adjustment},
        {"gradient shape with pixels", PsdColorMode::rgb,
         withBlock(withBlock(pixelLayer(u"a"), "GdFl", garbage), "vsms", garbage), LayerKind::raster},
        {"solid shape without pixels", PsdColorMode::rgb,
         withBlock(withBlock(PsdLayer{}, "SoCo", garbage), "vmsk", garbage), LayerKind::adjustment},
        {"levels under a vector mask", PsdColorMode::rgb,
         withBlock(withBlock(pixelLayer(u"a"), "levl", garbage), "vmsk", garbage), LayerKind::adjustment},
        {"broken type tool with pixels", PsdColorMode::rgb, withBlock(pixelLayer(u"a"), "TySh", garbage),
         LayerKind::raster},
        {"broken type tool alone", PsdColorMode::rgb, withBlock(PsdLayer{}, "TySh", garbage),
         LayerKind::unknown},
        {"legacy text with pixels", PsdColorMode::rgb,
         withBlock(pixelLayer(u"a"), "tySh", test::minimalLegacyTypeTool()), LayerKind::text},
        {"legacy text alone", PsdColorMode::rgb, withBlock(PsdLayer{}, "tySh", test::minimalLegacyTypeTool()),
         LayerKind::text},
    };
    for (const Case& c : cases) {
        const auto document = documentOf({c.layer}, c.mode);
        // Each case is checked both directly and through buildLayerTree, so both must agree.
        EXPECT_EQ(classifyLayer(*document, document->layers[0]), c.kind) << c.name;
        EXPECT_EQ(buildLayerTree(document).at(0).kind, c.kind) << c.name;
    }
}

TEST(LayerTreeBuilder, ATextLayerWithPixelsIsText) {
    TESSALY_REQUIRE_FIXTURES();
    // A type-tool block read from a real file parses, so unlike the garbage block it makes the
    // layer text even with full pixel channels.
    const PsdDocument real = PsdCodec::decode(test::readFile(test::fixture("pt-type-layer.psd")));
    const PsdTaggedBlock* typeTool = real.layers.at(0).taggedBlock("TySh");
    ASSERT_NE(typeTool, nullptr);
    const auto document = documentOf({withBlock(pixelLayer(u"a"), "TySh", typeTool->data)});
    EXPECT_EQ(classifyLayer(*document, document->layers[0]), LayerKind::text);
}

}  // namespace
}  // namespace tessaly

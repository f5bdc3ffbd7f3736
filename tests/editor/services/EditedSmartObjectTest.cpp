/*
 * Tests that replacing the contents of smart-object layers through buildSessionPsd writes new
 * embedded PNG files and new placement records. Depending on the save mode, it either splices only
 * the changed layer records or rewrites their pixels and the merged image. openSmartObjects opens
 * smart-objects.psd into an EditorSession, replacements builds one image edit per object, and
 * expectReplacedContents checks what both modes write against the session's original document. The
 * last two tests open Photoshop-written fixtures and check that blocks, linked-file data and mask
 * channels the edit does not concern survive the write. Every session is disposed before it goes
 * away.
 */
#include <gtest/gtest.h>

#include <memory>

#include <QImage>

#include "editor/EditorTestSupport.h"
#include "editor/psd/PsdLoader.h"
#include "editor/services/EditedDocumentWriter.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"
#include "psd/PsdCodec.h"
#include "psd/PsdPlaneDecoder.h"
#include "psd/PsdLinkedFiles.h"
#include "psd/PsdPlacedLayer.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// Ends with a slash so file names are appended directly.
const std::string kDataDir = std::string(TESSALY_TEST_DATA_DIR) + "/smart-objects/";
// Layers of smart-objects.psd: the background, then the tilted, perspective and warped objects.
constexpr std::int64_t kTilted = 1;
constexpr std::int64_t kPerspective = 2;
constexpr std::int64_t kWarped = 3;

// Holds the source bytes in the same object as the session built from them; the destructor
// disposes the session, so tests using openSmartObjects get disposal even when an ASSERT leaves
// the test early.
struct Opened {
    PsBytes bytes;
    std::unique_ptr<EditorSession> session;
    // openSmartObjects always sets session before returning, which this destructor relies on.
    ~Opened() { session->dispose(); }
};

// Reads and decodes the fixture, then builds the session from the decoded document, the raw bytes,
// a display name and the decoded layers.
std::unique_ptr<Opened> openSmartObjects() {
    auto opened = std::make_unique<Opened>();
    opened->bytes = test::readFile(kDataDir + "smart-objects.psd");
    PsdLoadResult loaded = decodePsd(opened->bytes);
    opened->session = std::make_unique<EditorSession>(loaded.document, opened->bytes,
                                                      QStringLiteral("smart-objects.psd"), loaded.layers);
    return opened;
}

// One edit per smart object, each with a different fit, so a single build exercises cover
// (tilted), contain (perspective) and fill (warped) with the same 300 x 200 picture.
LayerEditMap replacements(const EditorSession& session) {
    const QImage picture(QString::fromStdString(kDataDir + "replacement.png"));
    LayerEditMap edits;
    for (const auto& [index, fit] :
         {std::pair{kTilted, ImageFit::cover}, std::pair{kPerspective, ImageFit::contain},
          std::pair{kWarped, ImageFit::fill}}) {
        // The fit is set on the created edit after creation, then the edit is stored in the map
        // under the same layer index.
        auto edit = session.createImageEdit(index, QStringLiteral("replacement"), picture);
        edit->fit = fit;
        edits.set(index, edit);
    }
    return edits;
}

// Linear search by uniqueId; returns nullptr when no file matches, which the caller ASSERTs
// against before dereferencing.
const PsdLinkedFile* linkedFile(const std::vector<PsdLinkedFile>& files, const std::string& id) {
    for (const PsdLinkedFile& file : files)
        if (file.uniqueId == id) return &file;
    return nullptr;
}

// The cover fit shows 300 x 187.5 of the 300 x 200 picture in the 160 x 100 contents; contain and
// fill show all of it.
const std::pair<std::int64_t, QSize> kEmbeddedSizes[] = {
    {kTilted, {300, 188}}, {kPerspective, {300, 200}}, {kWarped, {300, 200}}};

// Shared by both save modes; mode labels every failure so a report tells which build broke.
void expectReplacedContents(const PsdDocument& written, const PsdDocument& original, const char* mode) {
    const std::vector<PsdLinkedFile> files = decodePsdLinkedFiles(written);
    EXPECT_EQ(files.size(), 6u) << mode;
    for (const auto& [index, size] : kEmbeddedSizes) {
        const PsdLayer& layer = written.layers.at(static_cast<std::size_t>(index));
        // The record before the edit is decoded from the session's original layer, so each check
        // compares old and new placement of the same object.
        const PsdPlacedLayer before = *decodePsdPlacedLayer(original.layers[static_cast<std::size_t>(index)]);
        const PsdPlacedLayer after = *decodePsdPlacedLayer(layer);
        // A fresh id is required, so the new embedded file cannot be confused with the old one.
        EXPECT_NE(after.uniqueId, before.uniqueId) << mode << index;
        // Cover example: the 300 x 200 picture (ratio 1.5) fills the 160 x 100 contents (ratio
        // 1.6) at full width, so 300 / 1.6 = 187.5 rows show, recorded as 188.
        EXPECT_EQ(after.width, size.width()) << mode << index;
        EXPECT_EQ(after.height, size.height()) << mode << index;
        EXPECT_EQ(after.isWarped(), before.isWarped()) << mode << index;
        const PsdLinkedFile* file = linkedFile(files, after.uniqueId);
        ASSERT_NE(file, nullptr) << mode << index;
        // PSD file types are four characters, hence the trailing space.
        EXPECT_EQ(file->fileType, "png ");
        // Decoding the embedded bytes checks the actual picture size, not just the recorded width
        // and height.
        const QImage embedded =
            QImage::fromData(file->data.span().data(), static_cast<int>(file->data.size()));
        EXPECT_EQ(embedded.size(), size) << mode << index;
        // The old placement blocks ("PlLd" follows "SoLd") point at the same new file.
        PsdLayer plLdOnly = layer;
        // With SoLd erased from a copy, decodePsdPlacedLayer reads the remaining PlLd block.
        std::erase_if(plLdOnly.taggedBlocks, [](const PsdTaggedBlock& b) { return b.key == "SoLd"; });
        EXPECT_EQ(decodePsdPlacedLayer(plLdOnly)->uniqueId, after.uniqueId) << mode << index;
    }
    // Fill keeps the frame's corners; contain narrows it to the picture's 160 x 106.7 band.
    const PsdPlacedLayer warped = *decodePsdPlacedLayer(written.layers[kWarped]);
    EXPECT_NEAR(warped.placement()[2].x, 220, 1e-9);
    EXPECT_NEAR(warped.placement()[2].y, 300, 1e-9);
    const PsdPlacedLayer panel = *decodePsdPlacedLayer(written.layers[kPerspective]);
    EXPECT_TRUE(panel.isPerspective());
    // The first corner moving down past 60 shows the contain fit narrowed the frame rather than
    // keeping it.
    EXPECT_GT(panel.placement()[0].y, 60);
}

// Editable mode: only the smart-object records change; layer 0, the merged image and the image
// resources must compare equal.
TEST(EditedSmartObject, EditableModeSplicesNewContentsAndKeepsEveryOtherLayer) {
    const auto opened = openSmartObjects();
    EditorSession& session = *opened->session;
    const PsdWriteResult result =
        test::await(buildSessionPsd(session, replacements(session), PsdSaveMode::editableDataOnly));
    EXPECT_TRUE(result.warnings.empty());
    // Read as the session reads its document, pixels left stored, so the records compare alike.
    const PsdDocument written = PsdCodec::decodeDeferringLayerPlanes(result.bytes);
    const PsdDocument& original = session.document();
    expectReplacedContents(written, original, "editable");
    EXPECT_EQ(written.layers[0], original.layers[0]);
    EXPECT_EQ(written.mergedChannels, original.mergedChannels);
    EXPECT_EQ(written.imageResources, original.imageResources);
    // The file's bytes up to the first changed layer record stay as they were.
    const std::size_t header = 26;
    EXPECT_TRUE(std::equal(opened->bytes.data(), opened->bytes.data() + header, result.bytes.data()));
    // The tilted card's new pixels are the picture, opaque, where the frame's centre is.
    const PsdLayer& tilted = written.layers[kTilted];
    const auto& r = tilted.rectangle;
    // Row-major offset of the point (x 110, y 120) inside the layer's plane; e.g. with top 100,
    // left 80 and width 50 it is 20 * 50 + 30 = 1030.
    const std::int64_t centre = (120 - r.top) * r.width() + (110 - r.left);
    // Channel -1 is the PSD transparency channel; 255 means fully opaque.
    EXPECT_EQ(psdChannelPlane(written, tilted, *tilted.channel(-1))[static_cast<std::size_t>(centre)], 255);
    EXPECT_EQ(tilted.channels.size(), 4u);
}

// The same edit map feeds both builds, so any difference between the outputs comes from the save
// mode alone.
TEST(EditedSmartObject, PixelModeWritesTheSameContentsWithANewMergedImage) {
    const auto opened = openSmartObjects();
    EditorSession& session = *opened->session;
    const LayerEditMap edits = replacements(session);
    const PsdWriteResult pixels = test::await(buildSessionPsd(session, edits, PsdSaveMode::updatePixels));
    const PsdWriteResult editable =
        test::await(buildSessionPsd(session, edits, PsdSaveMode::editableDataOnly));
    // Fully decoded, unlike the editable test, so channel data can be compared across both
    // outputs.
    const PsdDocument written = PsdCodec::decode(pixels.bytes);
    expectReplacedContents(written, session.document(), "pixels");
    // Pixel mode must produce a new merged image, the opposite of the editable-mode check that it
    // stays equal.
    EXPECT_NE(written.mergedChannels, session.document().mergedChannels);
    // Both modes give the smart objects the same pixels and placement.
    const PsdDocument spliced = PsdCodec::decode(editable.bytes);
    for (const std::int64_t index : {kTilted, kPerspective, kWarped}) {
        const PsdLayer& a = written.layers[static_cast<std::size_t>(index)];
        const PsdLayer& b = spliced.layers[static_cast<std::size_t>(index)];
        EXPECT_EQ(a.rectangle, b.rectangle) << index;
        EXPECT_EQ(a.channel(0)->data, b.channel(0)->data) << index;
        EXPECT_EQ(a.taggedBlock("SoLd")->data, b.taggedBlock("SoLd")->data) << index;
    }
}

// A smart object Photoshop wrote: its other blocks, the document's other blocks and the old
// embedded file stay byte for byte.
TEST(EditedSmartObject, KeepsEveryOtherBlockOfPhotoshopsFile) {
    // Only the edited layer's SoLd and PlLd blocks may change; every other block and the merged
    // image must stay byte for byte.
    TESSALY_REQUIRE_FIXTURES();
    const PsBytes bytes = test::readFile(test::fixture("pt-smartobject-layer.psd"));
    PsdLoadResult loaded = decodePsd(bytes);
    EditorSession session(loaded.document, bytes, QStringLiteral("pt-smartobject-layer.psd"), loaded.layers);
    // A 2:1 picture, so the contain fit has to leave bands in the square contents.
    QImage picture(64, 32, QImage::Format_ARGB32);
    picture.fill(Qt::blue);
    auto edit = session.createImageEdit(0, QStringLiteral("blue"), picture);
    edit->fit = ImageFit::contain;
    LayerEditMap edits;
    edits.set(0, edit);
    const PsdWriteResult result = test::await(buildSessionPsd(session, edits, PsdSaveMode::editableDataOnly));
    const PsdDocument written = PsdCodec::decode(result.bytes);
    const PsdDocument& original = session.document();
    // Block count and order must match, so blocks are compared pairwise by position.
    ASSERT_EQ(written.layers[0].taggedBlocks.size(), original.layers[0].taggedBlocks.size());
    for (std::size_t i = 0; i < original.layers[0].taggedBlocks.size(); ++i) {
        const PsdTaggedBlock& before = original.layers[0].taggedBlocks[i];
        const PsdTaggedBlock& after = written.layers[0].taggedBlocks[i];
        EXPECT_EQ(after.key, before.key);
        if (before.key != "SoLd" && before.key != "PlLd") EXPECT_EQ(after, before) << before.key;
    }
    ASSERT_EQ(written.taggedBlocks.size(), original.taggedBlocks.size());
    for (std::size_t i = 0; i < original.taggedBlocks.size(); ++i) {
        const PsdTaggedBlock& before = original.taggedBlocks[i];
        const PsdTaggedBlock& after = written.taggedBlocks[i];
        // lnk2 may grow, but the original bytes must remain its prefix: the new embedded file is
        // added after the old one.
        if (before.key != "lnk2") {
            EXPECT_EQ(after, before) << before.key;
        } else {
            EXPECT_EQ(after.data.slice(0, before.data.size()), before.data);
        }
    }
    EXPECT_EQ(written.mergedChannels, original.mergedChannels);
    // Contained in the 32 x 32 contents, the 2:1 picture is a 32 x 16 band across the middle.
    const PsdPlacedLayer placed = *decodePsdPlacedLayer(written.layers[0]);
    // The placed size is the picture's own 64 x 32, because contain shows all of it.
    EXPECT_EQ(placed.width, 64);
    EXPECT_EQ(placed.height, 32);
    // Scale is min(32 / 64, 32 / 32) = 0.5, giving 32 x 16; centring puts the top at (32 - 16) / 2
    // = 8 and the bottom at 24.
    EXPECT_EQ(written.layers[0].rectangle, (PsdRectangle{8, 0, 24, 32}));
    // This session is built on the stack rather than through Opened, so it is disposed by hand.
    session.dispose();
}

// The mask record stays on the layer, so the mask's own pixels must stay with it.
TEST(EditedDocumentWriter, PixelModeKeepsTheUserMaskChannels) {
    TESSALY_REQUIRE_FIXTURES();
    const PsBytes bytes = test::readFile(test::fixture("pt-mask.psd"));
    PsdLoadResult loaded = decodePsd(bytes);
    EditorSession session(loaded.document, bytes, QStringLiteral("pt-mask.psd"), loaded.layers);
    constexpr std::int64_t kMasked = 1;
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    LayerEditMap edits;
    // No fit is set, so the edit keeps whatever createImageEdit chose.
    edits.set(kMasked, session.createImageEdit(kMasked, QStringLiteral("red"), picture));
    const PsdWriteResult result = test::await(buildSessionPsd(session, edits, PsdSaveMode::updatePixels));
    const PsdDocument written = PsdCodec::decode(result.bytes);
    const PsdLayer& layer = written.layers[kMasked];
    const PsdLayer& before = session.document().layers[kMasked];
    // ASSERT first so the comparison below never dereferences a missing channel.
    ASSERT_NE(layer.channel(-2), nullptr);
    EXPECT_EQ(layer.channel(-2)->data, before.channel(-2)->data);
    EXPECT_EQ(layer.mask, before.mask);
    session.dispose();
}

}  // namespace
}  // namespace tessaly

#include <gtest/gtest.h>

#include <memory>

#include "editor/EditorTestSupport.h"
#include "editor/psd/PsdLoader.h"
#include "editor/render/CompositionRenderer.h"
#include "editor/services/EditedDocumentWriter.h"
#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"
#include "psd/PsdCodec.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

// pt-group.psd: pixel layers inside and outside a group.
std::unique_ptr<EditorSession> openSession(const PsBytes& bytes) {
    PsdLoadResult loaded = decodePsd(bytes);
    return std::make_unique<EditorSession>(loaded.document, bytes, QStringLiteral("pt-group.psd"),
                                           loaded.layers);
}

const LayerNode* firstOfKind(const std::vector<LayerNode>& nodes, LayerKind kind) {
    for (const LayerNode& node : nodes) {
        if (node.kind == kind) return &node;
        if (const LayerNode* inner = firstOfKind(node.children, kind)) return inner;
    }
    return nullptr;
}

class GroupVisibility : public testing::Test {
protected:
    void SetUp() override {
        TESSALY_REQUIRE_FIXTURES();
        m_bytes = test::readFile(test::fixture("pt-group.psd"));
        m_session = openSession(m_bytes);
        m_group = firstOfKind(m_session->roots(), LayerKind::group);
        m_pixels = firstOfKind(m_session->roots(), LayerKind::raster);
        ASSERT_NE(m_group, nullptr);
        ASSERT_NE(m_pixels, nullptr);
    }
    PsBytes write(const LayerEditMap& edits, PsdSaveMode mode) {
        return buildEditedPsd(
                   edits, mode, documentSource(*m_session),
                   {[](const LayerEditMap&, QSize size) {
                        QImage picture(size, QImage::Format_ARGB32);
                        picture.fill(0xff808080);
                        return picture;
                    },
                    [](const LayerEdit&, QSize size) { return QImage(size, QImage::Format_ARGB32); }})
            .bytes;
    }

    // The record that holds the node's flags: for a group its folder record, not the divider
    // record that keys the node.
    std::size_t recordOf(const LayerNode& node) const {
        return static_cast<std::size_t>(node.layer.get() - m_session->document().layers.data());
    }

    PsBytes m_bytes;
    std::unique_ptr<EditorSession> m_session;
    const LayerNode* m_group = nullptr;
    const LayerNode* m_pixels = nullptr;
};

// The editable copy differs from the file in the one flag byte per layer, and showing the layer
// again in a second run gives the file back byte for byte.
TEST_F(GroupVisibility, EditableCopiesFlipOnlyTheHiddenBit) {
    for (const LayerNode* node : {m_group, m_pixels}) {
        LayerEditMap hide;
        hide.setVisibility(node->index, false);
        const PsBytes hidden = write(hide, PsdSaveMode::editableDataOnly);
        ASSERT_EQ(hidden.size(), m_bytes.size());
        int differing = 0;
        for (std::size_t i = 0; i < m_bytes.size(); ++i) differing += hidden.data()[i] != m_bytes.data()[i];
        EXPECT_EQ(differing, 1);
        const PsdDocument decoded = PsdCodec::decode(hidden);
        EXPECT_TRUE(decoded.layers[recordOf(*node)].flags & kPsdHiddenFlag);
        const auto reopenedHidden = openSession(hidden);
        const LayerNode* again = findNodeByIndex(reopenedHidden->roots(), node->index);
        ASSERT_NE(again, nullptr);
        EXPECT_FALSE(reopenedHidden->documentShows(*again));

        const auto reopened = openSession(hidden);
        LayerEditMap show;
        show.setVisibility(node->index, true);
        const PsBytes shown =
            buildEditedPsd(show, PsdSaveMode::editableDataOnly, documentSource(*reopened), {}).bytes;
        EXPECT_TRUE(shown == m_bytes);
    }
}

TEST_F(GroupVisibility, PixelCopiesCarryTheFlagAndAMergedImage) {
    LayerEditMap hide;
    hide.setVisibility(m_pixels->index, false);
    hide.setVisibility(m_group->index, false);
    const PsdDocument decoded = PsdCodec::decode(write(hide, PsdSaveMode::updatePixels));
    EXPECT_TRUE(decoded.layers[recordOf(*m_pixels)].flags & kPsdHiddenFlag);
    EXPECT_TRUE(decoded.layers[recordOf(*m_group)].flags & kPsdHiddenFlag);
    // The merged image was painted again (here grey, by the stand-in renderer).
    EXPECT_NE(decoded.mergedChannels, PsdCodec::decode(m_bytes).mergedChannels);
}

// A group's visibility draws as the same layer hidden in the view does.
TEST_F(GroupVisibility, TheRendererDrawsTheGroupsVisibility) {
    LayerEditMap hide;
    hide.setVisibility(m_group->index, false);
    const QImage overridden = test::await(CompositionRenderer(*m_session, hide).renderComposition());
    const QImage before = test::await(CompositionRenderer(*m_session).renderComposition());
    m_session->toggleVisibility(*m_group);
    const QImage viewHidden = test::await(CompositionRenderer(*m_session).renderComposition());
    EXPECT_EQ(overridden, viewHidden);
    EXPECT_NE(overridden, before);
}

// With a group active the eye works on the group; back to the document's state drops the change.
TEST_F(GroupVisibility, TheEyeChangesTheActiveGroup) {
    LayerEditMap edits;
    edits.set(m_pixels->index, m_session->createImageEdit(m_pixels->index, QStringLiteral("p"),
                                                          QImage(2, 2, QImage::Format_ARGB32)));
    const auto group = m_session->addReplacementGroup(edits, QStringLiteral("a"));
    m_session->toggleVisibility(*m_group);
    EXPECT_EQ(m_session->groupById(group->id())->edits().visibilityOf(m_group->index), false);
    EXPECT_FALSE(m_session->isNodeVisible(*m_group));
    EXPECT_TRUE(m_session->documentShows(*m_group));
    m_session->toggleVisibility(*m_group);
    EXPECT_TRUE(m_session->groupById(group->id())->edits().visibilityChanges().empty());

    m_session->selectGroup(std::nullopt);
    m_session->toggleVisibility(*m_group);
    EXPECT_FALSE(m_session->documentShows(*m_group));
    EXPECT_TRUE(m_session->groupById(group->id())->edits().visibilityChanges().empty());
}

}  // namespace
}  // namespace tessaly

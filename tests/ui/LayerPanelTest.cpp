#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <QToolButton>

#include "editor/session/EditorSession.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/EditorView.h"
#include "pages/editor/LayerPanel.h"
#include "pages/editor/ReplacementListPanel.h"
#include "support/Fixtures.h"
#include "ui/UiHarness.h"

namespace tessaly::test {
namespace {

// "name:kind:depth" per row, top to bottom.
QStringList describeRows(const LayerPanel& panel) {
    QStringList rows;
    for (const LayerRow* row : panel.rows()) {
        const int depth = (row->layout()->contentsMargins().left() - 4) / 14;
        rows << QStringLiteral("%1:%2:%3")
                    .arg(row->nameLabel()->text(), QString::fromUtf8(layerKindName(row->node().kind).data()))
                    .arg(depth);
    }
    return rows;
}

LayerRow* rowNamed(const LayerPanel& panel, const QString& name) {
    for (LayerRow* row : panel.rows()) {
        if (row->nameLabel()->text() == name) return row;
    }
    return nullptr;
}

struct TreeCase {
    const char* file;
    QStringList rows;
};

class LayerPanelRows : public testing::TestWithParam<TreeCase> {};

TEST_P(LayerPanelRows, ListTheTreeTopmostFirstWithKindsAndIndents) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath(GetParam().file));
    ASSERT_NE(ui.view().layerPanel(), nullptr);
    EXPECT_EQ(describeRows(*ui.view().layerPanel()), GetParam().rows);
    // Only text and pixel layers can be ticked.
    for (const LayerRow* row : ui.view().layerPanel()->rows()) {
        EXPECT_EQ(row->tickBox() != nullptr,
                  row->node().kind == LayerKind::text || row->node().kind == LayerKind::raster);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LayerPanelRows,
    testing::Values(TreeCase{"pt-group.psd", {"Group 1:group:0", "Shape 1:raster:1", "Background:raster:0"}},
                    TreeCase{"pt-text.psd",
                             {"Line 1 Line 2 Line 3 and text:text:0", "Background:raster:0"}}));

TEST(LayerPanel, TickingByRowAndBoxCountsAndEnablesNothingElse) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-group.psd"));
    LayerPanel& panel = *ui.view().layerPanel();
    EditorSession& session = *ui.controller().session();
    LayerRow* shape = rowNamed(panel, "Shape 1");
    LayerRow* background = rowNamed(panel, "Background");
    LayerRow* group = rowNamed(panel, "Group 1");
    ASSERT_TRUE(shape && background && group);

    EXPECT_FALSE(panel.checkedCountLabel()->isVisible());
    QTest::mouseClick(shape, Qt::LeftButton, {}, QPoint(shape->width() / 2, shape->height() / 2));
    QTest::mouseClick(background->tickBox(), Qt::LeftButton);
    EXPECT_TRUE(session.isChecked(shape->node().index));
    EXPECT_TRUE(session.isChecked(background->node().index));
    EXPECT_TRUE(shape->tickBox()->isChecked());
    EXPECT_EQ(panel.checkedCountLabel()->text(), "已选 2");
    EXPECT_EQ(shape->tickBox()->toolTip(), "取消勾选");
    EXPECT_TRUE(panel.replaceButton()->isEnabled());

    // A group row does nothing on a click.
    QTest::mouseClick(group, Qt::LeftButton, {}, QPoint(group->width() / 2, group->height() / 2));
    EXPECT_EQ(session.checkedCount(), 2u);

    QTest::mouseClick(shape->tickBox(), Qt::LeftButton);
    QTest::mouseClick(background, Qt::LeftButton, {},
                      QPoint(background->width() / 2, background->height() / 2));
    EXPECT_EQ(session.checkedCount(), 0u);
    EXPECT_FALSE(panel.checkedCountLabel()->isVisible());
    EXPECT_EQ(shape->tickBox()->toolTip(), "勾选图层，点击「替换」生成替换方案");
}

TEST(LayerPanel, TheEyeHidesAndShowsALayerAndItsChildren) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-group.psd"));
    LayerPanel& panel = *ui.view().layerPanel();
    EditorSession& session = *ui.controller().session();
    LayerRow* group = rowNamed(panel, "Group 1");
    LayerRow* shape = rowNamed(panel, "Shape 1");
    EXPECT_EQ(group->eyeButton()->toolTip(), "隐藏图层");
    const auto revision = session.revision();
    QTest::mouseClick(group->eyeButton(), Qt::LeftButton);
    EXPECT_FALSE(session.isNodeVisible(group->node()));
    EXPECT_EQ(group->eyeButton()->toolTip(), "显示图层");
    EXPECT_GT(session.revision(), revision);
    QTest::mouseClick(group->eyeButton(), Qt::LeftButton);
    EXPECT_TRUE(session.isNodeVisible(group->node()));
    EXPECT_TRUE(session.isNodeVisible(shape->node()));
}

TEST(LayerPanel, MarkersFollowTheActiveGroupAndTheListShowsItsCards) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-text.psd"));
    EditorSession& session = *ui.controller().session();
    LayerRow* text = rowNamed(*ui.view().layerPanel(), "Line 1 Line 2 Line 3 and text");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->editMarker()->isVisible());
    EXPECT_EQ(ui.view().replacementList()->title()->text(), "替换内容列表（0）");

    LayerEditMap edits;
    edits.set(text->node().index, session.createTextEdit(text->node().index, "新的文字"));
    session.addReplacementGroup(edits, "方案一");
    EXPECT_TRUE(text->editMarker()->isVisible());
    EXPECT_EQ(ui.view().replacementList()->title()->text(), "替换内容列表（1）");
    EXPECT_EQ(ui.view().exportButton()->toolTip(), "批量导出");
    EXPECT_TRUE(ui.view().exportButton()->isEnabled());

    session.selectGroup(std::nullopt);
    EXPECT_FALSE(text->editMarker()->isVisible());

    // Unticking both formats leaves export without a format.
    QTest::mouseClick(ui.view().replacementList()->imageTarget(), Qt::LeftButton);
    QTest::mouseClick(ui.view().replacementList()->psdTarget(), Qt::LeftButton);
    EXPECT_TRUE(ui.controller().exportTargets().empty());
    EXPECT_FALSE(ui.view().replacementList()->imageTarget()->isChecked());
    EXPECT_EQ(ui.view().exportButton()->toolTip(), "批量导出（请先选择导出格式）");
}

}  // namespace
}  // namespace tessaly::test

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "editor/session/EditorSession.h"
#include "editor/services/FileService.h"
#include "pages/editor/BusyOverlay.h"
#include "pages/editor/CanvasView.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/EditorView.h"
#include "pages/editor/EmptyState.h"
#include "pages/editor/NoticeQueue.h"
#include "pages/editor/StatusBar.h"
#include "pages/editor/WindowToolbar.h"
#include "routes/TessalyApp.h"
#include "support/Fixtures.h"
#include "ui/UiHarness.h"

namespace tessaly::test {
namespace {

// Every notice shown so far, in order, including the one on screen.
class NoticeLog {
public:
    explicit NoticeLog(EditorController& controller) {
        QObject::connect(&controller, &EditorController::noticeChanged, &m_context, [this, &controller] {
            if (controller.notice()) m_seen.push_back(*controller.notice());
        });
    }
    const std::vector<EditorNotice>& seen() const { return m_seen; }

private:
    QObject m_context;
    std::vector<EditorNotice> m_seen;
};

TEST(EditorWindow, StartsOnTheEmptyStateWithItsWindowSettings) {
    UiHarness ui;
    EXPECT_EQ(ui.window().size(), TessalyApp::kDefaultSize);
    EXPECT_EQ(ui.window().minimumSize(), TessalyApp::kMinimumSize);
    EXPECT_EQ(ui.window().windowTitle(), "Tessaly");
    EXPECT_EQ(ui.view().toolbar()->title(), "Tessaly");
    EXPECT_TRUE(ui.view().emptyState()->isVisible());
    EXPECT_EQ(ui.view().statusBar()->items(), QStringList{"未打开文件"});
    // Without a document the title bar carries no action buttons.
    EXPECT_FALSE(ui.view().closeButton()->isVisible());
    const auto texts = ui.view().emptyState()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* label) {
        return label->isVisible() && label->text() == "还没有最近打开的文件，点击左侧「打开 PSD/PSB」开始。";
    }));
}

TEST(EditorWindow, OpensThroughTheDialogAndShowsTheWorkspace) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    NoticeLog notices(ui.controller());
    ui.openThroughDialog(fixturePath("pt-group.psd"));

    ASSERT_NE(ui.controller().session(), nullptr);
    EXPECT_EQ(ui.view().toolbar()->title(), "Tessaly — pt-group");
    EXPECT_NE(ui.view().canvas(), nullptr);
    EXPECT_TRUE(ui.view().closeButton()->isVisible());
    ASSERT_EQ(notices.seen().size(), 1u);
    EXPECT_EQ(notices.seen()[0].message, "已打开 pt-group：100 × 200，4 条图层记录");
    EXPECT_EQ(notices.seen()[0].level, EditorNoticeLevel::info);
    EXPECT_EQ(ui.controller().recentPaths(), QStringList{fixturePath("pt-group.psd")});
    ASSERT_TRUE(waitUntil([&] { return ui.view().canvas()->isCompositeCurrent(); }));
    const QStringList items = ui.view().statusBar()->items();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0], "100 × 200 px");
    EXPECT_EQ(items[1], "缩放 " + zoomText(ui.view().canvas()->state().scale));
    EXPECT_EQ(items[2], "图层 4");
    EXPECT_EQ(ui.view().exportButton()->toolTip(), "批量导出（请先添加替换方案）");
}

TEST(EditorWindow, ACancelledDialogChangesNothing) {
    UiHarness ui;
    NoticeLog notices(ui.controller());
    QTest::mouseClick(ui.view().emptyState()->openButton(), Qt::LeftButton);
    ui.waitForLoad();
    EXPECT_EQ(ui.dialogs().asked, 1);
    EXPECT_EQ(ui.controller().session(), nullptr);
    EXPECT_TRUE(notices.seen().empty());
    EXPECT_TRUE(ui.controller().loadError().isNull());
}

TEST(EditorWindow, LoadFileShowsTheBusyOverlayUntilTheDocumentIsIn) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.controller().loadFile(FileService().openPath(fixturePath("pt-text.psd")));
    // Busy at once: the overlay covers the screen and the open button is off.
    EXPECT_TRUE(ui.controller().busy());
    EXPECT_TRUE(ui.view().busyOverlay()->isVisible());
    EXPECT_EQ(ui.view().busyOverlay()->label(), "正在解析 pt-text…");
    EXPECT_FALSE(ui.view().emptyState()->openButton()->isEnabled());
    ASSERT_TRUE(ui.waitForLoad());
    EXPECT_FALSE(ui.view().busyOverlay()->isVisible());
    ASSERT_NE(ui.controller().session(), nullptr);
    EXPECT_EQ(ui.controller().session()->document().width, 400);
}

TEST(EditorWindow, ANonPsdFileShowsTheLoadErrorAndAnErrorNotice) {
    UiHarness ui;
    NoticeLog notices(ui.controller());
    const QString path = ui.scratchPath("notes.psd");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a Photoshop document");
    file.close();

    ui.openThroughDialog(path);
    EXPECT_EQ(ui.controller().session(), nullptr);
    EXPECT_FALSE(ui.controller().busy());
    EXPECT_FALSE(ui.view().busyOverlay()->isVisible());
    ASSERT_EQ(notices.seen().size(), 1u);
    EXPECT_EQ(notices.seen()[0].level, EditorNoticeLevel::error);
    EXPECT_FALSE(notices.seen()[0].message.isEmpty());
    QLabel* error = ui.view().emptyState()->loadErrorLabel();
    EXPECT_TRUE(error->isVisible());
    EXPECT_EQ(error->text(), notices.seen()[0].message);
    EXPECT_TRUE(ui.controller().recentPaths().isEmpty());
}

TEST(EditorWindow, ClosesAndReopensFromTheRecentList) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    const QString path = fixturePath("pt-text.psd");
    ui.openThroughDialog(path);
    ASSERT_NE(ui.controller().session(), nullptr);
    ui.controller().togglePanMode();

    QTest::mouseClick(ui.view().closeButton(), Qt::LeftButton);
    EXPECT_EQ(ui.controller().session(), nullptr);
    EXPECT_EQ(ui.view().canvas(), nullptr);
    EXPECT_FALSE(ui.controller().panMode());
    EXPECT_EQ(ui.controller().scale(), 1.0);
    EXPECT_EQ(ui.view().toolbar()->title(), "Tessaly");

    const QList<QWidget*> entries = ui.view().emptyState()->recentEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0]->property("path").toString(), path);
    QTest::mouseClick(entries[0], Qt::LeftButton);
    ASSERT_TRUE(ui.waitForLoad());
    ASSERT_NE(ui.controller().session(), nullptr);
    EXPECT_EQ(ui.controller().session()->path(), path);
}

TEST(EditorWindow, ARecentFileDeletedFromDiskIsReportedAndLeavesTheList) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    const QString copy = ui.scratchPath("copy.psd");
    ASSERT_TRUE(QFile::copy(fixturePath("pt-text.psd"), copy));
    ui.openThroughDialog(copy);
    ui.openThroughDialog(fixturePath("pt-group.psd"));
    ASSERT_EQ(ui.controller().recentPaths().size(), 2);
    QTest::mouseClick(ui.view().closeButton(), Qt::LeftButton);
    ASSERT_TRUE(QFile::remove(copy));

    NoticeLog notices(ui.controller());
    QWidget* gone = nullptr;
    for (QWidget* entry : ui.view().emptyState()->recentEntries()) {
        if (entry->property("path").toString() == copy) gone = entry;
    }
    ASSERT_NE(gone, nullptr);
    QTest::mouseClick(gone, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.controller().recentPaths().size() == 1; }));
    EXPECT_EQ(ui.controller().session(), nullptr);
    ASSERT_EQ(notices.seen().size(), 1u);
    EXPECT_EQ(notices.seen()[0].level, EditorNoticeLevel::error);
    EXPECT_TRUE(notices.seen()[0].message.startsWith("读取文件失败："));
    EXPECT_EQ(ui.controller().recentPaths(), QStringList{fixturePath("pt-group.psd")});
    ASSERT_TRUE(waitUntil([&] { return ui.view().emptyState()->recentEntries().size() == 1; }));
}

TEST(EditorWindow, OpeningASecondDocumentReplacesTheFirst) {
    TESSALY_REQUIRE_FIXTURES();
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-text.psd"));
    ui.controller().togglePanMode();
    ui.controller().loadFile(FileService().openPath(fixturePath("pt-group.psd")));
    ASSERT_TRUE(ui.waitForLoad());
    EXPECT_EQ(ui.view().toolbar()->title(), "Tessaly — pt-group");
    EXPECT_TRUE(ui.controller().panMode());
    EXPECT_TRUE(ui.view().canvas()->panMode());
    EXPECT_EQ(ui.controller().recentPaths().first(), fixturePath("pt-group.psd"));
}

TEST(EditorWindow, NoticesAreShownOneAfterAnotherNoneDropped) {
    UiHarness ui;
    NoticeQueue& queue = *ui.view().notices();
    ui.controller().openRecent(ui.scratchPath("missing-1.psd"));
    ASSERT_TRUE(ui.waitForLoad());
    ui.controller().openRecent(ui.scratchPath("missing-1.psd"));
    ASSERT_TRUE(ui.waitForLoad());
    // The queue takes the controller's notices on later turns of the event loop.
    ASSERT_TRUE(waitUntil(
        [&] { return queue.current().has_value() && queue.waiting() == 1 && !ui.controller().notice(); }));
    // Two notices with the same text: one on screen, one waiting for it, both errors.
    EXPECT_EQ(queue.current()->level, EditorNoticeLevel::error);
    EXPECT_EQ(queue.waiting(), 1u);
    EXPECT_TRUE(queue.isVisible());
    EXPECT_FALSE(ui.controller().notice().has_value());
}

TEST(EditorWindow, TitleBarDoubleClickMaximisesAndTheCaptionButtonFollows) {
    UiHarness ui;
    WindowToolbar& bar = *ui.view().toolbar();
    EXPECT_TRUE(bar.maximizeButton()->isVisible());
    EXPECT_FALSE(bar.restoreButton()->isVisible());
    QTest::mouseDClick(bar.dragArea(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return ui.window().isMaximized(); }));
    EXPECT_FALSE(bar.maximizeButton()->isVisible());
    EXPECT_TRUE(bar.restoreButton()->isVisible());
    QTest::mouseClick(bar.restoreButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !ui.window().isMaximized(); }));
    EXPECT_TRUE(bar.maximizeButton()->isVisible());
}

TEST(EditorWindow, RemembersItsSizeAndPlace) {
    QTemporaryDir dir;
    const QString settings = dir.filePath("window.ini");
    QRect placed;
    {
        UiHarness first(settings);
        first.window().setGeometry(40, 30, 1100, 700);
        placed = first.window().geometry();
        first.window().close();
    }
    UiHarness second(settings);
    EXPECT_EQ(second.window().geometry(), placed);
}

}  // namespace
}  // namespace tessaly::test

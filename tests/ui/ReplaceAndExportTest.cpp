#include <gtest/gtest.h>

#include <sstream>

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "ExportCommand.h"
#include "UiHarness.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/BatchExportDialog.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/EditorView.h"
#include "pages/editor/LayerPanel.h"
#include "pages/editor/ReplacementDialog.h"
#include "support/Fixtures.h"

namespace tessaly::test {
namespace {

// pt-text.psd: a background (record 0) and a text layer (record 1).
constexpr std::int64_t kBackground = 0;
constexpr std::int64_t kText = 1;

// Runs `act` on the modal dialog of type T as soon as it is open.
template <class T>
void whenModal(std::function<void(T&)> act) {
    QTimer::singleShot(0, [act] {
        ASSERT_TRUE(waitUntil([] { return qobject_cast<T*>(QApplication::activeModalWidget()) != nullptr; }));
        act(*qobject_cast<T*>(QApplication::activeModalWidget()));
    });
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A user replaces a text and a picture through the dialogs and exports the group; the command
// line, given the same group as a job, writes the same bytes.
TEST(ReplaceAndExport, TheWindowWritesWhatTheCommandLineWrites) {
    if (fixturesDir().empty()) GTEST_SKIP() << "no fixtures folder";
    UiHarness ui;
    ui.openThroughDialog(fixturePath("pt-text.psd"));
    EditorSession& session = *ui.controller().session();
    session.toggleChecked(kText);
    session.toggleChecked(kBackground);

    QImage red(40, 30, QImage::Format_ARGB32);
    red.fill(0xffd02020);
    const QString picture = ui.scratchPath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(picture));
    ui.dialogs().answers.push_back(picture);
    whenModal<ReplacementDialog>([](ReplacementDialog& dialog) {
        dialog.textField(kText)->setPlainText(QStringLiteral("春季新品\n全场八折"));
        dialog.pickImage(kBackground);
        QTest::mouseClick(dialog.confirmButton(), Qt::LeftButton);
    });
    QTest::mouseClick(ui.view().layerPanel()->replaceButton(), Qt::LeftButton);
    ASSERT_EQ(session.groupCount(), 1u);
    EXPECT_EQ(session.groups()[0]->name(), QStringLiteral("替换 1"));
    EXPECT_EQ(session.groups()[0]->edits().size(), 2u);

    const QString windowOut = ui.scratchPath(QStringLiteral("window"));
    ui.dialogs().answers.push_back(windowOut);
    whenModal<BatchExportDialog>([](BatchExportDialog& dialog) {
        QTest::mouseClick(dialog.chooseButton(), Qt::LeftButton);
        QTest::mouseClick(dialog.exportButton(), Qt::LeftButton);
    });
    QTest::mouseClick(ui.view().exportButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !ui.controller().busy(); }, 60000));

    const QString job = ui.scratchPath(QStringLiteral("job.json"));
    QFile jobFile(job);
    ASSERT_TRUE(jobFile.open(QIODevice::WriteOnly));
    jobFile.write(R"({"groups": [{"name": "替换 1", "edits": [
        {"layer": 1, "text": "春季新品\n全场八折"},
        {"layer": 0, "image": "red.png"}]}]})");
    jobFile.close();
    const QString cliOut = ui.scratchPath(QStringLiteral("cli"));
    std::ostringstream out, err;
    ASSERT_EQ(cli::runExport({fixture("pt-text.psd").string(), "--job", job.toStdString(), "--out",
                              cliOut.toStdString()},
                             out, err),
              0)
        << err.str();

    for (const char* name : {"/pt-text-替换数据/替换 1/替换 1.png", "/pt-text-替换数据/替换 1/替换 1.psd"}) {
        const QByteArray written = fileBytes(windowOut + QString::fromUtf8(name));
        EXPECT_FALSE(written.isEmpty()) << name;
        EXPECT_EQ(written, fileBytes(cliOut + QString::fromUtf8(name))) << name;
    }
}

}  // namespace
}  // namespace tessaly::test

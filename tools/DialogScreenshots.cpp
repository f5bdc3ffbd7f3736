// Pictures of the replacement dialog, the group details, the batch export dialog and the grid
// of all groups for the README, drawn offscreen on a document with a text and a pixel layer.
// Usage: tessaly-dialog-screenshots DOCUMENT.psd OUT_DIR
#include <cstdio>
#include <utility>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPushButton>
#include <QTextEdit>

#include "editor/services/DocumentLoading.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/BatchExportDialog.h"
#include "pages/editor/GroupDetailsDialog.h"
#include "pages/editor/ReplacementDialog.h"
#include "pages/editor/VariantGrid.h"

namespace tessaly {
namespace {

void settle(int ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The first layer of `kind`, topmost first as the layer panel lists them.
std::optional<std::int64_t> firstLayer(const std::vector<LayerNode>& nodes, LayerKind kind) {
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        if (it->kind == kind) return it->index;
        if (const auto inner = firstLayer(it->children, kind)) return inner;
    }
    return std::nullopt;
}

bool shoot(QWidget& dialog, QSize size, const QString& path) {
    dialog.resize(size);
    dialog.show();
    settle(300);
    const bool saved = dialog.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

int run(const QString& document, const QDir& out) {
    QFuture<LoadedDocument> loading = loadDocumentFile(document);
    while (!loading.isFinished()) settle(20);
    const std::unique_ptr<EditorSession> session = makeSession(loading.result());
    const auto text = firstLayer(session->roots(), LayerKind::text);
    const auto pixels = firstLayer(session->roots(), LayerKind::raster);
    if (!text || !pixels) {
        std::fprintf(stderr, "the document needs a text layer and a pixel layer\n");
        return 1;
    }
    QImage picture(400, 300, QImage::Format_ARGB32);
    picture.fill(0xffd02020);
    const QString newText = QStringLiteral("春季新品\n全场八折");
    bool ok = true;
    {
        ReplacementDialog dialog(*session, QStringLiteral("替换 1"), {*text, *pixels}, [&] {
            return std::optional(PickedImage{QStringLiteral("新品主图"), picture});
        });
        dialog.textField(*text)->setPlainText(newText);
        dialog.pickImage(*pixels);
        ok &= shoot(dialog, {420, 560}, out.filePath(QStringLiteral("dialog-replace.png")));
    }
    LayerEditMap edits;
    edits.set(*text, session->createTextEdit(*text, newText));
    edits.set(*pixels, session->createImageEdit(*pixels, QStringLiteral("新品主图"), picture));
    const auto group = session->addReplacementGroup(edits, QStringLiteral("春季促销"));
    session->selectGroup(group->id());
    {
        GroupDetailsDialog dialog(
            *session, group->id(), [](std::int64_t) {}, [](const QString&) {});
        ok &= shoot(dialog, {460, 900}, out.filePath(QStringLiteral("dialog-details.png")));
    }
    {
        BatchExportDialog dialog(*session, true, true,
                                 [] { return std::optional(QStringLiteral("/home/设计/导出")); });
        // JPEG beside PNG, so the quality, the size cap and the note on transparency show.
        dialog.formatChoice()[1]->click();
        dialog.scaleChoice()->button(1)->click();
        ok &= shoot(dialog, {400, 1010}, out.filePath(QStringLiteral("dialog-export.png")));
    }
    {
        // Latin texts the document's font draws; the long one overflows and is marked.
        const std::pair<QString, QString> variants[] = {
            {QStringLiteral("夏季"), QStringLiteral("Summer sale")},
            {QStringLiteral("会员"), QStringLiteral("Members only\n30 off 200")},
            {QStringLiteral("秋季"), QStringLiteral("Autumn sale: every coat and every scarf at half price")},
            {QStringLiteral("年终"), QStringLiteral("Year-end")}};
        for (const auto& [name, variant] : variants) {
            LayerEditMap more;
            more.set(*text, session->createTextEdit(*text, variant));
            session->addReplacementGroup(more, name);
        }
        VariantGrid grid(*session);
        grid.resize(760, 560);
        grid.show();
        for (int waited = 0; grid.pendingCount() > 0 && waited < 10000; waited += 20) settle(20);
        ok &= shoot(grid, {760, 560}, out.filePath(QStringLiteral("window-grid.png")));
    }
    return ok ? 0 : 1;
}

}  // namespace
}  // namespace tessaly

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: tessaly-dialog-screenshots DOCUMENT.psd OUT_DIR\n");
        return 2;
    }
    return tessaly::run(QString::fromLocal8Bit(argv[1]), QDir(QString::fromLocal8Bit(argv[2])));
}

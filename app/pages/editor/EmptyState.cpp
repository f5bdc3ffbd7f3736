/*
 * Builds the start screen inside a scroll area: an open button that calls the controller, and a
 * card listing the controller's recent paths with thumbnails, base names and full paths. The
 * controller is the single source of state; its path and thumbnail signals rebuild the whole list,
 * while its busy and load-error signals only call refresh. Each rebuild ends in refresh, so newly
 * made entries take the current busy state. Tests and callers find the entries through
 * recentEntries, which tells them from dividers by the "path" property.
 */
#include "pages/editor/EmptyState.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/services/FileService.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/ElidedLabel.h"
#include "pages/editor/Icons.h"
#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

// Side of a thumbnail tile and of its label, in logical pixels.
constexpr int kThumbnail = 40;
constexpr int kRecentWidth = 420;

// The thumbnail fitted into a rounded square on the surface colour.
QPixmap thumbnailTile(const QImage& picture) {
    // Drawn at twice the size with a device pixel ratio of 2, so the 40 by 40 logical tile stays
    // sharp on high-density screens.
    QPixmap tile(kThumbnail * 2, kThumbnail * 2);
    tile.setDevicePixelRatio(2);
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, kThumbnail, kThumbnail), 4, 4);
    painter.setClipPath(clip);
    painter.fillRect(QRectF(0, 0, kThumbnail, kThumbnail), theme::divider);
    // Inset and outlined: most documents are white at their edges, like the list around them.
    const double inner = kThumbnail - 6;
    // The picture is scaled to fit 34 by 34 and centred; an 800 by 400 image becomes 34 by 17,
    // placed at (3, 11.5).
    const QSizeF fitted = QSizeF(picture.size()).scaled(inner, inner, Qt::KeepAspectRatio);
    const QRectF placed(QPointF((kThumbnail - fitted.width()) / 2, (kThumbnail - fitted.height()) / 2),
                        fitted);
    painter.drawImage(placed, picture);
    painter.setClipping(false);
    painter.setPen(QPen(theme::hint, 0.5));
    painter.drawRect(placed);
    return tile;
}

// A clickable row; the path stored as a property is what recentEntries looks for.
class RecentEntry : public QWidget {
public:
    RecentEntry(const QString& path, std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("recentEntry"));
        setAttribute(Qt::WA_StyledBackground);
        setProperty("path", path);
        setCursor(Qt::PointingHandCursor);
        setToolTip(path);
    }

protected:
    // Fires only when the left button is released inside the row, so a press dragged off the row
    // opens nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (isEnabled() && event->button() == Qt::LeftButton &&
            rect().contains(event->position().toPoint())) {
            m_onClick();
        }
    }

private:
    std::function<void()> m_onClick;
};

}  // namespace

EmptyState::EmptyState(EditorController& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller) {
    setObjectName(QStringLiteral("emptyState"));
    setAttribute(Qt::WA_StyledBackground);
    // Zero margins let the scroll area fill the screen; the stretches added on both sides of the
    // columns centre them horizontally.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);

    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("emptyState"));
    auto* centre = new QHBoxLayout(content);
    centre->addStretch(1);
    auto* columns = new QHBoxLayout();
    columns->setSpacing(48);

    auto* openColumn = new QWidget(content);
    auto* left = new QVBoxLayout(openColumn);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(10);
    m_open = new QToolButton(openColumn);
    m_open->setObjectName(QStringLiteral("openButton"));
    m_open->setIcon(makeIcon(IconKind::folder, theme::primary, 56));
    m_open->setIconSize(QSize(56, 56));
    m_open->setFixedSize(120, 120);
    m_open->setToolTip(QStringLiteral("打开 PSD/PSB（Ctrl+O）"));
    connect(m_open, &QToolButton::clicked, &controller, &EditorController::openPsd);
    left->addWidget(m_open, 0, Qt::AlignHCenter);
    auto* caption = new QLabel(QStringLiteral("打开 PSD/PSB"), openColumn);
    caption->setAlignment(Qt::AlignHCenter);
    left->addWidget(caption);
    columns->addWidget(openColumn, 0, Qt::AlignVCenter);

    auto* rightColumn = new QWidget(content);
    // A fixed width keeps the elided names and paths from widening the column when a path is long.
    rightColumn->setFixedWidth(kRecentWidth);
    auto* right = new QVBoxLayout(rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    // This stretch and the one at the end of the column centre the heading, list and error
    // vertically.
    right->addStretch(1);
    auto* heading = new QLabel(QStringLiteral("最近打开"), rightColumn);
    heading->setObjectName(QStringLiteral("heading"));
    right->addWidget(heading);
    m_noRecent =
        new QLabel(QStringLiteral("还没有最近打开的文件，点击左侧「打开 PSD/PSB」开始。"), rightColumn);
    m_noRecent->setObjectName(QStringLiteral("small"));
    m_noRecent->setAlignment(Qt::AlignCenter);
    m_noRecent->setWordWrap(true);
    right->addWidget(m_noRecent);
    m_recentCard = new QFrame(rightColumn);
    m_recentCard->setObjectName(QStringLiteral("recentCard"));
    m_recentLayout = new QVBoxLayout(m_recentCard);
    m_recentLayout->setContentsMargins(0, 4, 0, 4);
    m_recentLayout->setSpacing(0);
    right->addWidget(m_recentCard);
    m_loadError = new QLabel(rightColumn);
    m_loadError->setObjectName(QStringLiteral("loadError"));
    m_loadError->setAlignment(Qt::AlignCenter);
    m_loadError->setWordWrap(true);
    right->addWidget(m_loadError);
    right->addStretch(1);
    columns->addWidget(rightColumn);

    centre->addLayout(columns);
    centre->addStretch(1);
    scroll->setWidget(content);

    // Changes to the paths or thumbnails rebuild every row; busy and error changes only toggle
    // what exists.
    connect(&controller, &EditorController::recentPathsChanged, this, &EmptyState::rebuildRecentList);
    connect(&controller, &EditorController::recentThumbnailsChanged, this, &EmptyState::rebuildRecentList);
    connect(&controller, &EditorController::busyChanged, this, &EmptyState::refresh);
    connect(&controller, &EditorController::loadErrorChanged, this, &EmptyState::refresh);
    // Fills the list from the controller's current state before any signal arrives.
    rebuildRecentList();
}

QList<QWidget*> EmptyState::recentEntries() const {
    QList<QWidget*> entries;
    // Dividers carry no "path" property and are skipped, so n paths give n entries even with n-1
    // dividers in the layout.
    for (int i = 0; i < m_recentLayout->count(); ++i) {
        QWidget* widget = m_recentLayout->itemAt(i)->widget();
        if (widget && widget->property("path").isValid()) entries.append(widget);
    }
    return entries;
}

void EmptyState::rebuildRecentList() {
    // takeAt hands ownership of each layout item back, hence the delete. Widgets are hidden at
    // once but deleted later, so that if a row's own click led to this rebuild, that row is not
    // destroyed while its release handler is still running.
    while (QLayoutItem* item = m_recentLayout->takeAt(0)) {
        if (item->widget()) {
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    const QStringList& paths = m_controller.recentPaths();
    // Drawn once per rebuild and shared by every row that has no thumbnail.
    const QPixmap placeholder = makeIcon(IconKind::document, theme::hint, 24).pixmap(24, 24);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QString path = paths[i];
        // A divider goes only between rows, never before the first.
        if (i > 0) {
            auto* line = new QFrame(m_recentCard);
            line->setObjectName(QStringLiteral("divider"));
            line->setFixedHeight(1);
            m_recentLayout->addWidget(line);
        }
        auto* entry = new RecentEntry(
            path, [this, path] { m_controller.openRecent(path); }, m_recentCard);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(10, 6, 10, 6);
        row->setSpacing(12);
        auto* thumbnail = new QLabel(entry);
        thumbnail->setFixedSize(kThumbnail, kThumbnail);
        thumbnail->setAlignment(Qt::AlignCenter);
        // Thumbnails are looked up by full path; the property tells the style sheet whether a real
        // picture or the placeholder is shown.
        const auto found = m_controller.recentThumbnails().constFind(path);
        thumbnail->setPixmap(found != m_controller.recentThumbnails().cend() ? thumbnailTile(*found)
                                                                             : placeholder);
        thumbnail->setProperty("hasThumbnail", found != m_controller.recentThumbnails().cend());
        row->addWidget(thumbnail);
        auto* texts = new QVBoxLayout();
        texts->setSpacing(0);
        // The title is the base name as OpenedFile derives it; the full path below is elided from
        // the right.
        texts->addWidget(new ElidedLabel(OpenedFile{path, {}}.baseName(), entry));
        auto* subtitle = new ElidedLabel(path, entry);
        subtitle->setObjectName(QStringLiteral("small"));
        texts->addWidget(subtitle);
        row->addLayout(texts, 1);
        m_recentLayout->addWidget(entry);
    }
    // New rows start enabled, so the busy state must be applied again.
    refresh();
}

void EmptyState::refresh() {
    const bool busy = m_controller.busy();
    // While the controller is busy, the open button and every recent row are disabled, so no
    // second load can start.
    m_open->setEnabled(!busy);
    for (QWidget* entry : recentEntries()) entry->setEnabled(!busy);
    const bool empty = m_controller.recentPaths().isEmpty();
    // Exactly one of the hint and the card is visible: the hint when there are no paths, the card
    // otherwise.
    m_noRecent->setVisible(empty);
    m_recentCard->setVisible(!empty);
    m_loadError->setText(m_controller.loadError());
    // An empty error hides the label, so no blank gap is left under the list.
    m_loadError->setVisible(!m_controller.loadError().isEmpty());
}

}  // namespace tessaly

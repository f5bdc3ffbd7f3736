/*
 * Shows one group as a non-modal panel. At the top is a name field that renames on every edit.
 * Below it, each layer edit gets a header, a remove button, and a text or image section, followed
 * by the group's visibility overrides, each with an undo button. Every change goes through
 * GroupCommands, and the session's revisionChanged signal feeds back into onSessionChanged. That
 * handler closes the dialog when the group is gone or empty, rebuilds when the set of edited
 * layers or overrides differs from what is shown, and otherwise refreshes the existing sections in
 * place.
 */
#include "pages/editor/GroupDetailsDialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/session/EditorSession.h"
#include "pages/editor/EditSections.h"
#include "pages/editor/GroupCommands.h"

namespace tessaly {

GroupDetailsDialog::GroupDetailsDialog(GroupCommands& commands, std::int64_t groupId,
                                       std::function<void(std::int64_t, std::int64_t)> pickImage,
                                       ShowMessage showMessage, QWidget* parent)
    : QDialog(parent),
      m_commands(commands),
      m_session(commands.session()),
      m_groupId(groupId),
      m_pickImage(std::move(pickImage)),
      m_showMessage(std::move(showMessage)),
      m_name(new QLineEdit),
      m_layers(new QWidget),
      m_layerColumn(new QVBoxLayout(m_layers)) {
    QVBoxLayout* column = scrollingDialogBody(this, QStringLiteral("替换方案详情"), 460);
    column->addWidget(new QLabel(QStringLiteral("方案名称")));
    // If the group no longer exists, the field stays empty and rebuild shows no layers.
    if (const auto group = m_session.groupById(m_groupId)) m_name->setText(group->name());
    connect(m_name, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_commands.renameGroup(m_groupId, text); });
    column->addWidget(m_name);
    column->addWidget(hintLabel(QStringLiteral("将用于右侧列表展示与导出文件名")));
    m_layerColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_layers);
    column->addStretch();
    auto* buttons = new QDialogButtonBox;
    QPushButton* close = buttons->addButton(QStringLiteral("关闭"), QDialogButtonBox::AcceptRole);
    // Enter belongs to the fields: it confirms the one being typed in, not the dialog.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    layout()->addWidget(buttons);
    resize(460, 640);

    // Connected before the first rebuild, so no revision is missed once sections exist.
    connect(&m_session, &EditorSession::revisionChanged, this, &GroupDetailsDialog::onSessionChanged);
    rebuild();
}

TextEditSection* GroupDetailsDialog::textSection(std::int64_t index) const {
    for (TextEditSection* section : m_textSections)
        if (section->layerIndex() == index) return section;
    return nullptr;
}

ImageEditSection* GroupDetailsDialog::imageSection(std::int64_t index) const {
    for (ImageEditSection* section : m_imageSections)
        if (section->layerIndex() == index) return section;
    return nullptr;
}

void GroupDetailsDialog::removeLayer(std::int64_t index) {
    m_commands.removeEdit(m_groupId, index);
    // Also run directly. A second run through revisionChanged finds the shown indices unchanged
    // and only refreshes.
    onSessionChanged();
}

void GroupDetailsDialog::undoVisibility(std::int64_t index) {
    m_commands.setVisibility(m_groupId, index, std::nullopt);
    onSessionChanged();
}

void GroupDetailsDialog::keyPressEvent(QKeyEvent* event) {
    // Enter and Return keys that reach the dialog stop here, so QDialog's own handling never
    // closes it.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void GroupDetailsDialog::onSessionChanged() {
    const auto group = m_session.groupById(m_groupId);
    // A group whose edits change nothing counts as gone, for example after its last layer edit is
    // removed.
    if (!group || !group->edits().changesAnything()) {
        // Not from inside the signal that is being delivered to this dialog.
        QTimer::singleShot(0, this, [this] {
            // The visibility check keeps a dialog that is already closed from being rejected
            // again.
            if (isVisible()) reject();
        });
        return;
    }
    // A focused field is never overwritten while the user types. The trimmed comparison leaves the
    // text alone when it differs from the name only by surrounding spaces.
    if (!m_name->hasFocus() && m_name->text().trimmed() != group->name()) m_name->setText(group->name());
    std::vector<std::int64_t> indices;
    for (const auto& [index, edit] : group->edits()) indices.push_back(index);
    // Different layers or overrides mean the sections no longer match the group, so the list is
    // rebuilt from scratch.
    if (indices != m_shownIndices || group->edits().visibilityChanges() != m_shownVisibility)
        return rebuild();
    // The sections keep their fields, so typing is never interrupted by the refresh it causes.
    for (TextEditSection* section : m_textSections) section->refresh();
    for (ImageEditSection* section : m_imageSections) section->refresh();
}

void GroupDetailsDialog::rebuild() {
    // Later, since the button that caused the rebuild may still be delivering its click.
    while (QLayoutItem* item = m_layerColumn->takeAt(0)) {
        // Hidden at once so it disappears now, even though deletion is deferred.
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // Deletes only the layout item. The widget is freed by deleteLater.
        delete item;
    }
    m_textSections.clear();
    m_imageSections.clear();
    m_shownIndices.clear();
    const auto group = m_session.groupById(m_groupId);
    if (!group) return;
    for (const auto& [index, edit] : group->edits()) {
        // Recorded before the tree lookup, so a layer missing from the tree still matches in
        // onSessionChanged's comparison. Without this, every revision would trigger another
        // rebuild.
        m_shownIndices.push_back(index);
        const LayerNode* node = findNodeByIndex(m_session.roots(), index);
        if (!node) continue;
        auto* header = new QWidget;
        auto* row = new QHBoxLayout(header);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(layerHeader(*node), 1);
        auto* remove = new QToolButton;
        remove->setText(QStringLiteral("✕"));
        remove->setToolTip(QStringLiteral("从该方案移除此图层替换"));
        // `index = index` copies the structured binding into the lambda, because C++17 lambdas
        // cannot capture structured bindings directly.
        connect(remove, &QToolButton::clicked, this, [this, index = index] { removeLayer(index); });
        row->addWidget(remove);
        m_layerColumn->addWidget(header);
        if (node->kind == LayerKind::text) {
            auto* section = new TextEditSection(m_commands, m_groupId, *node, m_showMessage);
            m_textSections.push_back(section);
            m_layerColumn->addWidget(section);
        } else {
            // The section reports only the layer, and this lambda adds the group id for
            // m_pickImage.
            auto* section = new ImageEditSection(m_commands, m_groupId, *node, [this](std::int64_t layer) {
                if (m_pickImage) m_pickImage(m_groupId, layer);
            });
            m_imageSections.push_back(section);
            m_layerColumn->addWidget(section);
        }
        auto* divider = new QFrame;
        divider->setFrameShape(QFrame::HLine);
        m_layerColumn->addWidget(divider);
    }
    // Stored before the early return, so an empty list also compares equal on later revisions.
    m_shownVisibility = group->edits().visibilityChanges();
    // With no overrides, neither the title nor the hint is added.
    if (m_shownVisibility.empty()) return;
    m_layerColumn->addWidget(sectionTitle(QStringLiteral("图层显示")));
    for (const auto& [index, visible] : m_shownVisibility) {
        const LayerNode* node = findNodeByIndex(m_session.roots(), index);
        if (!node) continue;
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(layerHeader(*node), 1);
        row->addWidget(new QLabel(visible ? QStringLiteral("显示") : QStringLiteral("隐藏")));
        auto* undo = new QToolButton;
        undo->setText(QStringLiteral("撤销"));
        undo->setToolTip(QStringLiteral("恢复为文档原本的显示状态"));
        connect(undo, &QToolButton::clicked, this, [this, index = index] { undoVisibility(index); });
        row->addWidget(undo);
        m_layerColumn->addWidget(line);
    }
    m_layerColumn->addWidget(
        hintLabel(QStringLiteral("在图层面板点眼睛图标，可为当前方案单独显示或隐藏图层")));
}

}  // namespace tessaly

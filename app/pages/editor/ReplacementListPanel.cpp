/*
 * Shows the session's replacement groups as clickable cards, under a header with export-format
 * boxes, file actions and undo and redo buttons. Each change to the groups, the active group or
 * the export targets triggers refresh(), which discards all cards and builds one per group again,
 * marking the active one. Cards and buttons act through GroupCommands and EditorController; the
 * widgets change only when those signals come back. m_details holds one details dialog at a time,
 * which is replaced when another group's details are asked for.
 */
#include "pages/editor/ReplacementListPanel.h"

#include "pages/editor/DataTableDialog.h"
#include "pages/editor/GroupDetailsDialog.h"

#include <tuple>

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include "editor/session/EditorSession.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/ElidedLabel.h"
#include "pages/editor/GroupCommands.h"
#include "pages/editor/Icons.h"
#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

// A card reports a click anywhere that is not one of its buttons.
class GroupCard : public QWidget {
public:
    GroupCard(std::function<void()> onClick, QWidget* parent)
        : QWidget(parent), m_onClick(std::move(onClick)) {
        setObjectName(QStringLiteral("groupCard"));
        setAttribute(Qt::WA_StyledBackground);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The callback fires on release, and only while the pointer is still inside the card, so a
    // press dragged off the card does nothing.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

QLabel* centred(const QString& text, const QString& objectName, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

ReplacementListPanel::ReplacementListPanel(GroupCommands& commands, EditorController& controller,
                                           QWidget* parent)
    : QWidget(parent), m_commands(commands), m_session(commands.session()), m_controller(controller) {
    EditorSession& session = m_session;
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(40);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 0, 8, 0);
    headerLayout->setSpacing(4);
    m_title = new ElidedLabel(QString(), header);
    m_title->setObjectName(QStringLiteral("heading"));
    headerLayout->addWidget(m_title, 1);
    const QString targetTip = QStringLiteral("选择批量导出的格式；顶栏导出按钮据此生成文件");
    m_image = new QCheckBox(QStringLiteral("图片"), header);
    m_psd = new QCheckBox(QStringLiteral("PSD"), header);
    // The boxes only ask the controller to toggle a target. refresh() then sets their checked
    // state from the controller on exportTargetsChanged.
    for (auto [box, target] :
         {std::pair{m_image, ExportTarget::image}, std::pair{m_psd, ExportTarget::psd}}) {
        box->setToolTip(targetTip);
        connect(box, &QCheckBox::clicked, this, [this, target] { m_controller.toggleExportTarget(target); });
        headerLayout->addWidget(box);
    }
    layout->addWidget(header);
    // makeFileActions creates m_saveJob, which refresh() uses, so it must run before the refresh()
    // at the end of this constructor.
    layout->addWidget(makeFileActions());

    m_scroll = new QScrollArea(this);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget(m_scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(8, 4, 8, 4);
    m_listLayout->setSpacing(6);
    m_scroll->setWidget(m_list);
    layout->addWidget(m_scroll, 1);

    // This is shown instead of the list while there are no groups; refresh() switches between the
    // two.
    m_empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(m_empty);
    emptyLayout->addStretch(1);
    auto* icon = new QLabel(m_empty);
    icon->setPixmap(makeIcon(IconKind::layers, theme::hint, 40).pixmap(40, 40));
    icon->setAlignment(Qt::AlignCenter);
    emptyLayout->addWidget(icon);
    emptyLayout->addWidget(centred(QStringLiteral("还没有替换方案"), QStringLiteral("heading"), m_empty));
    emptyLayout->addWidget(
        centred(QStringLiteral("在左侧图层列表勾选要替换的图层，点击「替换」输入新内容并确定。"),
                QStringLiteral("hint"), m_empty));
    emptyLayout->addStretch(2);
    layout->addWidget(m_empty, 1);

    auto* footer = new QLabel(
        QStringLiteral("点击条目预览该方案效果，点「详细」修改内容；导出时每个方案生成一个子文件夹。"), this);
    footer->setObjectName(QStringLiteral("small"));
    footer->setWordWrap(true);
    footer->setContentsMargins(10, 6, 10, 8);
    layout->addWidget(footer);

    connect(&session, &EditorSession::groupsChanged, this, &ReplacementListPanel::refresh);
    connect(&session, &EditorSession::activeGroupIdChanged, this, &ReplacementListPanel::refresh);
    connect(&controller, &EditorController::exportTargetsChanged, this, &ReplacementListPanel::refresh);
    refresh();
}

void ReplacementListPanel::refresh() {
    m_title->setText(QStringLiteral("替换内容列表（%1）").arg(m_session.groupCount()));
    m_image->setChecked(m_controller.hasExportTarget(ExportTarget::image));
    m_psd->setChecked(m_controller.hasExportTarget(ExportTarget::psd));
    m_saveJob->setEnabled(m_session.hasGroups());

    // Later, not now: the click that got here may come from one of these cards.
    while (QLayoutItem* item = m_listLayout->takeAt(0)) {
        if (item->widget()) {
            // Old cards are hidden at once, so they vanish before their deferred deletion. Items
            // without a widget, such as the trailing stretch, are just deleted.
            item->widget()->hide();
            item->widget()->deleteLater();
        }
        delete item;
    }
    const auto active = m_session.activeGroupId();
    // There is one card per group, in the session's order. The stretch added after them keeps the
    // cards packed at the top.
    for (const auto& group : m_session.groups())
        m_listLayout->addWidget(makeCard(group->id(), active == group->id()));
    m_listLayout->addStretch(1);
    m_scroll->setVisible(m_session.hasGroups());
    m_empty->setVisible(!m_session.hasGroups());
}

QWidget* ReplacementListPanel::makeFileActions() {
    auto* row = new QWidget(this);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 0, 4, 4);
    layout->setSpacing(4);
    m_importTable = new QPushButton(QStringLiteral("导入数据表…"), row);
    m_importTable->setToolTip(
        QStringLiteral("从 CSV 或制表符分隔的表格生成替换方案：首行为图层名，每行一个方案"));
    m_openJob = new QPushButton(QStringLiteral("打开方案…"), row);
    m_openJob->setToolTip(QStringLiteral("从方案文件载入替换方案"));
    m_saveJob = new QPushButton(QStringLiteral("保存方案…"), row);
    m_saveJob->setToolTip(QStringLiteral("把全部替换方案保存为方案文件，下次打开文档后可再载入"));
    for (QPushButton* button : {m_importTable, m_openJob, m_saveJob}) {
        button->setFlat(true);
        layout->addWidget(button);
    }
    layout->addStretch(1);
    // Ctrl+Z and Ctrl+Shift+Z anywhere in the window; a text field being typed in undoes its own
    // typing first.
    QUndoStack& history = m_commands.history();
    // QUndoStack keeps these actions' text and enabled state in step with the stack. The text is
    // the prefix, followed by a space and the step's name when there is one.
    QAction* undo = history.createUndoAction(this, QStringLiteral("撤销"));
    undo->setShortcuts(QKeySequence::Undo);
    QAction* redo = history.createRedoAction(this, QStringLiteral("重做"));
    // Redo answers to both Ctrl+Shift+Z and Ctrl+Y, but its tooltip names only the first.
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    // button points at m_undo or m_redo, so the assignment below sets that member.
    for (auto [action, icon, button] :
         {std::tuple{undo, IconKind::undo, &m_undo}, std::tuple{redo, IconKind::redo, &m_redo}}) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setIcon(makeIcon(icon, theme::onSurface));
        // Added to the panel with window context, the shortcut works anywhere in the window that
        // holds the panel.
        addAction(action);
        *button = new QToolButton(row);
        (*button)->setDefaultAction(action);
        (*button)->setAutoRaise(true);
        layout->addWidget(*button);
    }
    auto tip = [](QAction* action, const QString& verb, const QString& keys) {
        // Everything after the first space is the step name. 撤销 X gives the tooltip 撤销：X（Ctrl+Z）,
        // and a bare 撤销, with nothing to undo, gives 撤销（Ctrl+Z）.
        const QString step = action->text().section(QLatin1Char(' '), 1);
        action->setToolTip(step.isEmpty() ? verb + QStringLiteral("（") + keys + QStringLiteral("）")
                                          : verb + QStringLiteral("：") + step + QStringLiteral("（") + keys +
                                                QStringLiteral("）"));
    };
    auto tips = [=] {
        tip(undo, QStringLiteral("撤销"), QStringLiteral("Ctrl+Z"));
        tip(redo, QStringLiteral("重做"), QStringLiteral("Ctrl+Shift+Z"));
    };
    // The tips are rerun whenever the stack index moves, because the step names change with it.
    connect(&history, &QUndoStack::indexChanged, this, tips);
    tips();
    connect(m_importTable, &QPushButton::clicked, this, &ReplacementListPanel::importDataTable);
    connect(m_openJob, &QPushButton::clicked, &m_controller, &EditorController::openGroupsFromJobFile);
    connect(m_saveJob, &QPushButton::clicked, &m_controller, &EditorController::saveGroupsToJobFile);
    return row;
}

void ReplacementListPanel::importDataTable() {
    // Nothing happens if no table is chosen. The table is moved to the controller only when its
    // preview dialog is accepted.
    std::optional<DataTableImport> table = m_controller.chooseDataTable();
    if (!table) return;
    DataTableDialog dialog(*table, this);
    if (dialog.exec() == QDialog::Accepted) m_controller.addDataTableGroups(std::move(*table));
}

QWidget* ReplacementListPanel::makeCard(std::int64_t groupId, bool active) {
    const auto group = m_session.groupById(groupId);
    auto* card = new GroupCard(
        [this, groupId, active] { m_commands.selectGroup(active ? std::nullopt : std::optional(groupId)); },
        m_list);
    card->setProperty("active", active);
    auto* layout = new QHBoxLayout(card);
    layout->setContentsMargins(8, 6, 4, 6);
    auto* marker = new QLabel(card);
    marker->setPixmap(
        makeIcon(active ? IconKind::checkCircle : IconKind::circle, active ? theme::primary : theme::hint)
            .pixmap(16, 16));
    layout->addWidget(marker);

    auto* texts = new QVBoxLayout();
    texts->setSpacing(0);
    auto* name = new ElidedLabel(group->name(), card);
    name->setStyleSheet(QStringLiteral("font-weight: 600;"));
    auto* summary = new ElidedLabel(group->summary(), card);
    summary->setObjectName(QStringLiteral("small"));
    texts->addWidget(name);
    texts->addWidget(summary);
    layout->addLayout(texts, 1);

    auto* details = new QToolButton(card);
    details->setText(QStringLiteral("详细"));
    details->setToolTip(QStringLiteral("查看并修改该方案的详细设置"));
    connect(details, &QToolButton::clicked, this, [this, groupId] { showDetails(groupId); });
    layout->addWidget(details);

    auto* remove = new QToolButton(card);
    remove->setIcon(makeIcon(IconKind::bin, theme::hint));
    remove->setToolTip(QStringLiteral("删除该方案"));
    // Removal only goes through the commands; the card disappears when groupsChanged rebuilds the
    // list.
    connect(remove, &QToolButton::clicked, this, [this, groupId] { m_commands.removeGroup(groupId); });
    layout->addWidget(remove);
    return card;
}

GroupDetailsDialog* ReplacementListPanel::details() const {
    return m_details;
}

void ReplacementListPanel::showDetails(std::int64_t groupId) {
    // The canvas shows the group being edited.
    m_commands.selectGroup(groupId);
    // An open dialog for the same group is only brought forward. A dialog for another group is
    // closed, which deletes it because of WA_DeleteOnClose, before a new one is made.
    if (m_details && m_details->groupId() == groupId) {
        m_details->raise();
        m_details->activateWindow();
        return;
    }
    if (m_details) m_details->close();
    // Picture picks from the dialog go to the controller, and its messages become error-level
    // notices.
    m_details = new GroupDetailsDialog(
        m_commands, groupId,
        [this](std::int64_t group, std::int64_t index) { m_controller.pickImageForLayer(group, index); },
        [this](const QString& message) { m_controller.notify(message, EditorNoticeLevel::error); }, this);
    m_details->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog is non-modal, so the list and the canvas stay usable while it is open.
    m_details->setModal(false);
    // Emitted before show(), so receivers get the dialog before it appears.
    emit detailsShown(m_details);
    m_details->show();
}

}  // namespace tessaly

/*
 * Builds the layer list as one LayerRow per layer node, walking the session's tree once, at
 * construction. Each row keeps a reference to its node and reads visibility, tick state and edits
 * from the EditorSession on every refresh(). Clicks go out through GroupCommands rather than
 * changing widgets directly. LayerPanel connects the session's change signals to its own
 * refresh(), which updates the ticked count and the replace button and then refreshes every row.
 * The font, adjustment and blend-mode markers are decided once, when a row is built.
 */
#include "pages/editor/LayerPanel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/render/BlendMode.h"
#include "editor/render/FontReport.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/ElidedLabel.h"
#include "pages/editor/GroupCommands.h"
#include "pages/editor/Icons.h"
#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

// Each nesting level indents a row by 14 px on top of a 4 px base, so a layer two groups deep gets
// a left margin of 2 * 14 + 4 = 32 px.
constexpr int kIndentStep = 14;
constexpr int kIndentBase = 4;

// Blend mode keys whose rows get a warning that the mode is approximated as normal. The list is
// built once, on first call.
const std::vector<std::string_view>& approximatedBlendKeys() {
    static const std::vector<std::string_view> keys = {"diss", "lbrn", "dkCl", "lddg", "lgCl", "vLit",
                                                       "lLit", "pLit", "hMix", "fsub", "fdiv", "pass"};
    return keys;
}

// Linear search over the list; a key not in it gives false.
bool isApproximatedBlendMode(std::string_view key) {
    const auto& keys = approximatedBlendKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

// LayerKind::unknown, and any value not listed in the cases, falls through to the question icon
// after the switch.
QIcon kindIcon(LayerKind kind) {
    switch (kind) {
        case LayerKind::raster:
            return makeIcon(IconKind::image, theme::secondary);
        case LayerKind::text:
            return makeIcon(IconKind::text, theme::primary);
        case LayerKind::adjustment:
            return makeIcon(IconKind::sliders, theme::hint);
        case LayerKind::group:
            return makeIcon(IconKind::folder, theme::hint);
        case LayerKind::unknown:
            break;
    }
    return makeIcon(IconKind::question, theme::hint);
}

// The icon is rendered at 16 × 16 for the label; an empty tooltip leaves the label without one.
QLabel* iconLabel(const QIcon& icon, const QString& tooltip, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(icon.pixmap(16, 16));
    label->setToolTip(tooltip);
    return label;
}

}  // namespace

// The row keeps a reference to the node, so the session's layer tree it came from must outlive the
// row. Only the widgets are built here; refresh() fills in every state that can change.
LayerRow::LayerRow(GroupCommands& commands, const LayerNode& node, int depth, QWidget* parent)
    : QWidget(parent), m_commands(commands), m_session(commands.session()), m_node(node) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(depth * kIndentStep + kIndentBase, 1, 6, 1);
    layout->setSpacing(4);

    m_eye = new QToolButton(this);
    m_eye->setIconSize(QSize(16, 16));
    m_eye->setAutoRaise(true);
    // This only asks the commands to toggle; the icon follows when hiddenChanged makes the panel
    // call refresh().
    connect(m_eye, &QToolButton::clicked, this, [this] { m_commands.toggleVisibility(m_node); });
    layout->addWidget(m_eye);
    layout->addWidget(iconLabel(kindIcon(node.kind), QString(), this));

    m_name = new ElidedLabel(QString(), this);
    layout->addWidget(m_name, 1);

    m_edited =
        iconLabel(makeIcon(IconKind::pencil, theme::primary), QStringLiteral("该图层已被替换内容"), this);
    layout->addWidget(m_edited);

    // describeFonts also fills m_fontTip, which the refresh() at the end of this constructor puts
    // into the name tooltip, so it must run first. Only text layers are checked, so other kinds
    // get neither a warning nor font lines.
    const QString substituted = node.kind == LayerKind::text ? describeFonts(node) : QString();
    const std::string_view blendKey = layerBlendModeKey(*node.layer);
    if (!substituted.isEmpty())
        layout->addWidget(iconLabel(makeIcon(IconKind::warning, theme::tertiary), substituted, this));
    // An adjustment layer gets the info marker and never the blend warning, even with an
    // approximated mode. Any other kind gets the warning when its key is in the list.
    if (node.kind == LayerKind::adjustment) {
        layout->addWidget(
            iconLabel(makeIcon(IconKind::info, theme::hint), QStringLiteral("调整图层不会被还原"), this));
    } else if (isApproximatedBlendMode(blendKey)) {
        const QString tip =
            QStringLiteral("混合模式「") + blendModeLabel(blendKey) + QStringLiteral("」按正常模式近似");
        layout->addWidget(iconLabel(makeIcon(IconKind::warning, theme::tertiary), tip, this));
    }

    // Only text and raster layers get a tick box. m_tick stays null for the rest, which refresh()
    // checks.
    if (isTickable()) {
        m_tick = new QCheckBox(this);
        // The row's own click handler keeps row and box in step; the box only reports.
        connect(m_tick, &QCheckBox::clicked, this, [this] { m_commands.toggleChecked(m_node.index); });
        layout->addWidget(m_tick);
    }
    refresh();
}

// Each font of the layer adds a line to the name tooltip, and a missing font also adds a warning
// line naming the family drawn instead. With two fonts, one installed and one not, the tooltip
// gets two lines and the result gets one. No fonts, or all fonts installed, give an empty result,
// so no warning icon is added.
QString LayerRow::describeFonts(const LayerNode& node) {
    QStringList lines;
    QStringList missing;
    for (const QString& name : layerFontNames(node)) {
        const FontAvailability font = fontAvailability(name);
        if (font.installed) {
            lines << QStringLiteral("字体：%1（已安装）").arg(name);
        } else {
            lines << QStringLiteral("字体：%1 → %2（未安装，已替代）").arg(name, font.drawnFamily);
            missing << QStringLiteral("字体「%1」本机未安装，以「%2」代替").arg(name, font.drawnFamily);
        }
    }
    m_fontTip = lines.join(u'\n');
    return missing.join(u'\n');
}

bool LayerRow::isTickable() const {
    return m_node.kind == LayerKind::text || m_node.kind == LayerKind::raster;
}

void LayerRow::refresh() {
    // These icons are shared by every row and built on the first refresh.
    static const QIcon shownIcon = makeIcon(IconKind::eye, theme::onSurface);
    static const QIcon hiddenIcon = makeIcon(IconKind::eyeOff, theme::hint);
    const bool visible = m_session.isNodeVisible(m_node);
    m_eye->setIcon(visible ? shownIcon : hiddenIcon);
    m_eye->setToolTip(visible ? QStringLiteral("隐藏图层") : QStringLiteral("显示图层"));

    const QString name = psdLayerName(*m_node.layer);
    const QString shown = name.isEmpty() ? QStringLiteral("(未命名图层)") : name;
    m_name->setText(shown);
    m_name->setToolTip(m_fontTip.isEmpty() ? shown : shown + u'\n' + m_fontTip);
    QPalette palette = m_name->palette();
    // A hidden layer's name is drawn in the disabled colour.
    palette.setColor(QPalette::WindowText, visible ? theme::onSurface : theme::disabled);
    m_name->setPalette(palette);

    // The pencil marker shows whenever the session holds an edit for this layer's index.
    m_edited->setVisible(m_session.editFor(m_node.index) != nullptr);
    if (m_tick) {
        const bool ticked = m_session.isChecked(m_node.index);
        // setChecked does not emit clicked, so syncing the box never calls toggleChecked again.
        m_tick->setChecked(ticked);
        m_tick->setToolTip(ticked ? QStringLiteral("取消勾选")
                                  : QStringLiteral("勾选图层，点击「替换」生成替换方案"));
    }
}

void LayerRow::mousePressEvent(QMouseEvent* event) {
    // A left press anywhere on a tickable row toggles its tick through the commands, and the
    // display follows checkedChanged. Other buttons and rows that cannot be ticked do nothing, and
    // the base handler is not called.
    if (event->button() == Qt::LeftButton && isTickable()) m_commands.toggleChecked(m_node.index);
}

LayerPanel::LayerPanel(GroupCommands& commands, std::function<void()> replace, QWidget* parent)
    : QWidget(parent), m_commands(commands), m_session(commands.session()) {
    EditorSession& session = m_session;
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(10, 0, 4, 0);
    auto* heading = new QLabel(QStringLiteral("图层"), header);
    heading->setObjectName(QStringLiteral("heading"));
    headerLayout->addWidget(heading);
    headerLayout->addStretch(1);
    m_count = new QLabel(header);
    m_count->setObjectName(QStringLiteral("small"));
    headerLayout->addWidget(m_count);
    m_replace = new QToolButton(header);
    m_replace->setIcon(makeIcon(IconKind::findReplace, theme::primary, 18));
    m_replace->setIconSize(QSize(18, 18));
    m_replace->setText(QStringLiteral("替换"));
    m_replace->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // An empty std::function means no replace action: refresh() keeps the button disabled and its
    // tooltip says the dialog is unfinished. The lambda below checks again before calling.
    m_canReplace = static_cast<bool>(replace);
    m_replace->setToolTip(m_canReplace ? QStringLiteral("把勾选的图层替换为新内容，加入右侧替换方案列表")
                                       : QStringLiteral("替换（替换对话框尚未完成）"));
    connect(m_replace, &QToolButton::clicked, this, [replace = std::move(replace)] {
        if (replace) replace();
    });
    headerLayout->addWidget(m_replace);
    layout->addWidget(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list = new QWidget(scroll);
    auto* listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    // Rows are built from the tree as it stands now; later changes reach them only through
    // refresh().
    addRows(session.roots(), 0, list);
    listLayout->addStretch(1);
    scroll->setWidget(list);
    layout->addWidget(scroll, 1);

    for (auto signal : {&EditorSession::checkedChanged, &EditorSession::hiddenChanged,
                        &EditorSession::groupsChanged, &EditorSession::activeGroupIdChanged}) {
        connect(&session, signal, this, &LayerPanel::refresh);
    }
    // Edits changed in place only bump the revision.
    connect(&session, &EditorSession::revisionChanged, this, &LayerPanel::refresh);
    refresh();
}

// The walk is depth first, with each group's children placed right after the group's row, one
// level deeper. For example, roots [background, group{a, b}] give the rows group (0), b (1), a
// (1), background (0).
void LayerPanel::addRows(const std::vector<LayerNode>& nodes, int depth, QWidget* list) {
    // The file lists layers bottom-most first; the panel shows the topmost first.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        auto* row = new LayerRow(m_commands, *it, depth, list);
        list->layout()->addWidget(row);
        m_rows.push_back(row);
        if (it->kind == LayerKind::group) addRows(it->children, depth + 1, list);
    }
}

void LayerPanel::refresh() {
    const std::size_t ticked = m_session.checkedCount();
    // With three layers ticked the label reads 已选 3; at zero it is emptied and hidden.
    m_count->setText(ticked > 0 ? QStringLiteral("已选 %1").arg(ticked) : QString());
    m_count->setVisible(ticked > 0);
    // The button is enabled only when something is ticked and a replace callback was given.
    m_replace->setEnabled(ticked > 0 && m_canReplace);
    for (LayerRow* row : m_rows) row->refresh();
}

}  // namespace tessaly

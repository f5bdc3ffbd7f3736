/*
 * Builds the editing panels for one layer's edit inside a replacement group: a text section for
 * the new text and its style overrides, and an image section for the replacement picture and how
 * it is placed. Each section keeps only the group id and layer index, and fetches the current edit
 * again from the session whenever it needs it. Every change is a copy of that edit, modified and
 * stored through GroupCommands under a label naming what changed. refresh() copies the stored edit
 * back into the widgets under signal blockers, so filling the widgets does not store anything.
 * Combo boxes map to enum values through constant Choice tables.
 */
#include "pages/editor/EditSections.h"

#include <array>
#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "editor/model/EditorErrors.h"
#include "editor/model/LayerNode.h"
#include "editor/render/FontResolver.h"
#include "editor/render/TextEditPainter.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/GroupCommands.h"

namespace tessaly {

namespace {

// A combo box label paired with its value. The order of a table's entries is the order of the rows
// in its box.
template <class T>
struct Choice {
    const char* label;
    T value;
};

// selectChoice and chosen convert rows through these tables by position. Reordering a table
// changes only what is shown, not what gets stored.
constexpr std::array kAligns{
    Choice<TextAlign>{"左对齐", TextAlign::left}, Choice<TextAlign>{"居中", TextAlign::center},
    Choice<TextAlign>{"右对齐", TextAlign::right}, Choice<TextAlign>{"两端对齐", TextAlign::justify}};
constexpr std::array kWeights{Choice<int>{"细", 300},   Choice<int>{"常规", 400}, Choice<int>{"中等", 500},
                              Choice<int>{"半粗", 600}, Choice<int>{"粗体", 700}, Choice<int>{"特粗", 900}};
constexpr std::array kFontStyles{Choice<TextFontStyle>{"常规", TextFontStyle::normal},
                                 Choice<TextFontStyle>{"斜体", TextFontStyle::italic}};
constexpr std::array kFits{Choice<ImageFit>{"铺满原区域（拉伸，宽高与原图一致）", ImageFit::fill},
                           Choice<ImageFit>{"完整显示（保持比例，可能留白）", ImageFit::contain},
                           Choice<ImageFit>{"填满裁剪（保持比例）", ImageFit::cover},
                           Choice<ImageFit>{"适应宽度", ImageFit::fitWidth},
                           Choice<ImageFit>{"适应高度", ImageFit::fitHeight},
                           Choice<ImageFit>{"原始尺寸", ImageFit::none}};
constexpr std::array kAlignments{Choice<ImageAlignment>{"左上", ImageAlignment::topLeft},
                                 Choice<ImageAlignment>{"中上", ImageAlignment::topCenter},
                                 Choice<ImageAlignment>{"右上", ImageAlignment::topRight},
                                 Choice<ImageAlignment>{"左中", ImageAlignment::centerLeft},
                                 Choice<ImageAlignment>{"居中", ImageAlignment::center},
                                 Choice<ImageAlignment>{"右中", ImageAlignment::centerRight},
                                 Choice<ImageAlignment>{"左下", ImageAlignment::bottomLeft},
                                 Choice<ImageAlignment>{"中下", ImageAlignment::bottomCenter},
                                 Choice<ImageAlignment>{"右下", ImageAlignment::bottomRight}};
// The names offered in the family drop-down. This code does not check whether a font is installed.
constexpr std::array kCommonFamilies{
    "Microsoft YaHei UI", "Microsoft YaHei", "SimSun",  "SimHei",  "KaiTi",
    "FangSong",           "Segoe UI",        "Arial",   "Calibri", "Cambria",
    "Consolas",           "Courier New",     "Georgia", "Tahoma",  "Times New Roman",
    "Trebuchet MS",       "Verdana"};

// withEmpty adds a blank first row that stands for no value, and it shifts every choice down by
// one row.
template <class T, std::size_t N>
QComboBox* choiceBox(const std::array<Choice<T>, N>& choices, bool withEmpty) {
    auto* box = new QComboBox;
    if (withEmpty) box->addItem(QString());
    for (const auto& choice : choices) box->addItem(QString::fromUtf8(choice.label));
    return box;
}

// Selects the entry of `value` (the empty entry, when the box has one, for none).
template <class T, std::size_t N>
void selectChoice(QComboBox* box, const std::array<Choice<T>, N>& choices, std::optional<T> value) {
    // Blocks the box's signals while its row is set from the model.
    const QSignalBlocker blocker(box);
    // A box with more rows than the table has entries is taken to have the blank first row.
    const int offset = box->count() > static_cast<int>(N) ? 1 : 0;
    // No match selects the blank row, or -1 (no selection) when there is no blank row. For
    // example, in kWeights with a blank row, 600 is table index 3 and so row 4, while 450 matches
    // nothing and gives row 0.
    int row = offset > 0 ? 0 : -1;
    for (std::size_t i = 0; i < N; ++i)
        if (value && choices[i].value == *value) row = static_cast<int>(i) + offset;
    box->setCurrentIndex(row);
}

template <class T, std::size_t N>
std::optional<T> chosen(QComboBox* box, const std::array<Choice<T>, N>& choices) {
    // This is the inverse of selectChoice. With a blank row, row 4 maps to kWeights[3] = 600. The
    // blank row gives row -1, and no selection gives -2; both return none.
    const int offset = box->count() > static_cast<int>(N) ? 1 : 0;
    const int row = box->currentIndex() - offset;
    if (row < 0 || row >= static_cast<int>(N)) return std::nullopt;
    return choices[static_cast<std::size_t>(row)].value;
}

QWidget* labelled(const QString& label, QWidget* field) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(new QLabel(label));
    column->addWidget(field);
    return box;
}

// A text layer whose PSD layer has no block keyed "TySh" gets the older-format hint in build.
bool hasTypeToolBlock(const PsdLayer& layer) {
    return std::any_of(layer.taggedBlocks.begin(), layer.taggedBlocks.end(),
                       [](const auto& block) { return block.key == "TySh"; });
}

// Rounds half away from zero and prints no decimals, so 23.5 gives "24".
QString wholeNumber(double value) {
    return QString::number(std::round(value), 'f', 0);
}

// Null when no group has groupId. Otherwise, whatever the group's edits hold for index.
std::shared_ptr<const LayerEdit> groupEdit(const EditorSession& session, std::int64_t groupId,
                                           std::int64_t index) {
    const auto group = session.groupById(groupId);
    return group ? group->edits().find(index) : nullptr;
}

}  // namespace

TextEditSection::TextEditSection(GroupCommands& commands, std::int64_t groupId, const LayerNode& node,
                                 ShowMessage showMessage, QWidget* parent)
    : QWidget(parent),
      m_commands(commands),
      m_session(commands.session()),
      m_groupId(groupId),
      m_index(node.index),
      m_showMessage(std::move(showMessage)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // When the group already has an edit for this layer, the section is built at once. Otherwise a
    // placeholder is shown and the edit is created later.
    if (const auto current = edit()) {
        build(*current);
        return;
    }
    auto* waiting = hintLabel(QStringLiteral("正在准备文字编辑数据…"));
    column->addWidget(waiting);
    // Creating the edit changes the session, which must not happen while the dialog builds.
    QTimer::singleShot(0, this, [this, waiting] {
        try {
            // Has the session create a text edit for this layer, then stores that edit's layerText
            // as the group's text through the commands.
            m_commands.setText(m_groupId, m_index, m_session.createTextEdit(m_index, {})->layerText);
        } catch (const EditorException& e) {
            if (m_showMessage) m_showMessage(e.message());
        }
        // The section is built only if the group now holds an edit. Deleting the placeholder also
        // removes it from the column.
        if (const auto created = edit()) {
            delete waiting;
            build(*created);
        }
    });
}

std::shared_ptr<const TextLayerEdit> TextEditSection::edit() const {
    return std::dynamic_pointer_cast<const TextLayerEdit>(groupEdit(m_session, m_groupId, m_index));
}

void TextEditSection::build(const TextLayerEdit& current) {
    // layout() is the QVBoxLayout made in the constructor, which is what makes the static_cast
    // valid. node can be null, and only the older-format hint uses it.
    auto* column = static_cast<QVBoxLayout*>(layout());
    const LayerNode* node = findNodeByIndex(m_session.roots(), m_index);

    column->addWidget(sectionTitle(QStringLiteral("新文字")));
    m_text = new QTextEdit;
    m_text->setAcceptRichText(false);
    m_text->setPlaceholderText(QStringLiteral("输入替换文字，回车换行"));
    m_text->setPlainText(current.text);
    // The height is five text lines plus 12 pixels for the frame and margins.
    m_text->setFixedHeight(m_text->fontMetrics().lineSpacing() * 5 + 12);
    connect(m_text, &QTextEdit::textChanged, this, [this] {
        QString text = m_text->toPlainText();
        // The stored text is cut to kMaxEditTextLength UTF-16 units. If the unit at the cut is a
        // low surrogate, the pair straddles the limit, so one unit fewer is kept. With a limit of
        // 10 and a pair at units 9–10, 9 units remain.
        if (text.size() > kMaxEditTextLength) {
            // QTextEdit has no length limit of its own; a paste beyond it is cut.
            text.truncate(kMaxEditTextLength - (text.at(kMaxEditTextLength).isLowSurrogate() ? 1 : 0));
            // The blocker keeps setPlainText from calling this handler again.
            const QSignalBlocker blocker(m_text);
            m_text->setPlainText(text);
            m_text->moveCursor(QTextCursor::End);
        }
        // Every keystroke stores the whole, possibly cut, text.
        m_commands.setText(m_groupId, m_index, text);
    });
    column->addWidget(m_text);

    // The hint names the font the layer records. An empty name shows 未记录, and a font that was not
    // matched exactly adds the fallback note.
    const ResolvedFont font = resolveFont(layerFontName(current.layerStyle));
    QString original = QStringLiteral("原字体：") +
                       (font.requestedName.isEmpty() ? QStringLiteral("未记录") : font.requestedName);
    if (!font.matched) original += QStringLiteral("（未精确匹配，已回退）");
    column->addWidget(hintLabel(original));
    if (node && !hasTypeToolBlock(*node->layer)) {
        column->addWidget(
            hintLabel(QStringLiteral("该图层使用 Photoshop 5.x 旧版文字格式，无法读取原文，也无法写回 "
                                     "PSD；替换效果只出现在 PNG 中。")));
    }

    column->addWidget(sectionTitle(QStringLiteral("样式")));
    auto* grid = new QGridLayout;
    m_family = new QLineEdit;
    // Only Return commits the family. An empty field clears the override with clearField instead
    // of storing an empty family name.
    connect(m_family, &QLineEdit::returnPressed, this, [this] {
        const QString family = m_family->text().trimmed();
        changeOverrides(
            {.fontFamily = family.isEmpty() ? clearField<QString>() : FieldChange<QString>(family)},
            QStringLiteral("字体族"));
    });
    auto* families = new QToolButton;
    families->setText(QStringLiteral("▾"));
    families->setToolTip(QStringLiteral("选择常用字体"));
    families->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(families);
    for (const char* family : kCommonFamilies) {
        // `family` points into the constant kCommonFamilies table, so capturing the pointer stays
        // valid.
        menu->addAction(QString::fromUtf8(family), this, [this, family] {
            m_family->setText(QString::fromUtf8(family));
            changeOverrides({.fontFamily = QString::fromUtf8(family)}, QStringLiteral("字体族"));
        });
    }
    families->setMenu(menu);
    auto* familyRow = new QHBoxLayout;
    familyRow->addWidget(m_family, 1);
    familyRow->addWidget(families);
    auto* familyBox = new QWidget;
    familyBox->setLayout(familyRow);
    familyRow->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(labelled(QStringLiteral("字体族"), familyBox), 0, 0, 1, 2);

    // Each NumberField passes on only positive, finite values. The label names the change for the
    // stored command.
    m_size = new NumberField(
        QStringLiteral("字号 (px)"),
        [this](double value) { changeOverrides({.fontSize = value}, QStringLiteral("字号")); },
        m_showMessage);
    m_lineHeight = new NumberField(
        QStringLiteral("行高 (px)"),
        [this](double value) { changeOverrides({.lineHeight = value}, QStringLiteral("行高")); },
        m_showMessage);
    m_spacing = new NumberField(
        QStringLiteral("字距 (px)"),
        [this](double value) { changeOverrides({.letterSpacing = value}, QStringLiteral("字距")); },
        m_showMessage);
    // The alignment box has no blank row, so an alignment is always shown. Weight and style do
    // have one. Activating a blank row stores nothing, so those overrides are cleared only by ↺
    // 恢复原样式.
    m_align = choiceBox(kAligns, false);
    connect(m_align, &QComboBox::activated, this, [this] {
        if (const auto align = chosen(m_align, kAligns))
            changeOverrides({.textAlign = *align}, QStringLiteral("对齐"));
    });
    m_weight = choiceBox(kWeights, true);
    connect(m_weight, &QComboBox::activated, this, [this] {
        if (const auto weight = chosen(m_weight, kWeights))
            changeOverrides({.fontWeight = *weight}, QStringLiteral("字重"));
    });
    m_style = choiceBox(kFontStyles, true);
    connect(m_style, &QComboBox::activated, this, [this] {
        if (const auto style = chosen(m_style, kFontStyles))
            changeOverrides({.fontStyle = *style}, QStringLiteral("字形"));
    });
    grid->addWidget(m_size, 1, 0);
    grid->addWidget(m_lineHeight, 1, 1);
    grid->addWidget(m_spacing, 2, 0);
    grid->addWidget(labelled(QStringLiteral("对齐"), m_align), 2, 1);
    grid->addWidget(labelled(QStringLiteral("字重"), m_weight), 3, 0);
    grid->addWidget(labelled(QStringLiteral("字形"), m_style), 3, 1);
    column->addLayout(grid);

    // A colour override wins. Otherwise the layer's own fill colour is used, with each channel
    // masked to 8 bits. With neither, the field is empty and the swatch transparent.
    std::optional<QRgb> color = current.overrides.color;
    if (!color && current.layerStyle && current.layerStyle->fillColor) {
        const PsdTextColor& fill = *current.layerStyle->fillColor;
        color = qRgba(fill.red & 0xff, fill.green & 0xff, fill.blue & 0xff, fill.alpha & 0xff);
    }
    m_color = new ColorField(
        color, [this](QRgb value) { changeOverrides({.color = value}, QStringLiteral("颜色")); });
    column->addWidget(m_color);

    m_clip = new QCheckBox(QStringLiteral("裁剪到目标区域"));
    connect(m_clip, &QCheckBox::toggled, this, [this](bool on) {
        const auto now = edit();
        // A toggle that matches the stored value stores nothing, so no empty command is recorded.
        if (!now || now->clipToTarget == on) return;
        auto changed = std::make_shared<TextLayerEdit>(*now);
        changed->clipToTarget = on;
        store(changed, QStringLiteral("裁剪到目标区域"));
    });
    column->addWidget(m_clip);

    m_shrink = new QCheckBox(QStringLiteral("缩小以适应"));
    m_shrink->setToolTip(
        QStringLiteral("文字放不下时逐步缩小字号：段落文字以文本框为限，点文字以原文字宽度为限"));
    // Shrink-to-fit is kept in the overrides, so ↺ 恢复原样式 resets it. clipToTarget is a field of the
    // edit itself, so restoring leaves it as it was.
    connect(m_shrink, &QCheckBox::toggled, this, [this](bool on) {
        const auto now = edit();
        if (now && now->overrides.shrinkToFit != on)
            changeOverrides({.shrinkToFit = on}, QStringLiteral("缩小以适应"));
    });
    column->addWidget(m_shrink);

    m_restore = new QPushButton(QStringLiteral("↺ 恢复原样式"));
    m_restore->setFlat(true);
    connect(m_restore, &QPushButton::clicked, this, [this] {
        const auto now = edit();
        if (!now) return;
        auto changed = std::make_shared<TextLayerEdit>(*now);
        changed->overrides = TextStyleOverrides();
        // The fields are cleared here because refresh leaves a field that has focus untouched.
        // Without this, a focused field would keep showing the old value.
        for (QLineEdit* field : {m_family, m_size->field(), m_lineHeight->field(), m_spacing->field()})
            field->clear();
        store(changed, QStringLiteral("恢复原样式"));
    });
    column->addWidget(m_restore, 0, Qt::AlignLeft);
    // Fills every widget from the stored edit once the whole section exists.
    refresh();
}

void TextEditSection::refresh() {
    const auto current = edit();
    // Before build has run, there are no widgets yet. This early return lets refresh be called
    // while the placeholder is still shown.
    if (!current || !m_text) return;
    if (m_text->toPlainText() != current->text) {
        // Undone or redone: typing itself never gets here with a different text.
        const QSignalBlocker blocker(m_text);
        m_text->setPlainText(current->text);
        m_text->moveCursor(QTextCursor::End);
    }
    const TextStyleOverrides& overrides = current->overrides;
    const std::optional<PsdTextStyle>& style = current->layerStyle;
    // A value the user set is shown as the field's text, what the layer has of itself as its
    // grey hint; a field being typed in is left alone.
    auto show = [](QLineEdit* field, const std::optional<QString>& set, const QString& hint) {
        field->setPlaceholderText(hint);
        if (!field->hasFocus()) field->setText(set.value_or(QString()));
    };
    // Prints six significant digits, so 12.3456789 shows as "12.3457".
    auto number = [](const std::optional<double>& value) {
        return value ? std::optional(QString::number(*value, 'g', 6)) : std::nullopt;
    };
    // The hints show the layer's own values: the resolved family, a font size of 24 when the layer
    // records none, 自动 when there is no leading, and 默认 for spacing.
    show(m_family, overrides.fontFamily, resolveFont(layerFontName(style)).family);
    show(m_size->field(), number(overrides.fontSize),
         wholeNumber(style && style->fontSize ? *style->fontSize : 24.0));
    show(m_lineHeight->field(), number(overrides.lineHeight),
         style && style->leading ? wholeNumber(*style->leading) : QStringLiteral("自动"));
    show(m_spacing->field(), number(overrides.letterSpacing), QStringLiteral("默认"));
    // The alignment box shows the alignment from editTextAlignment for the edit, not only an
    // override, so it always has a row selected.
    selectChoice(m_align, kAligns, std::optional(editTextAlignment(*current)));
    selectChoice(m_weight, kWeights, overrides.fontWeight);
    selectChoice(m_style, kFontStyles, overrides.fontStyle);
    {
        const QSignalBlocker blocker(m_clip);
        m_clip->setChecked(current->clipToTarget);
    }
    {
        const QSignalBlocker blocker(m_shrink);
        m_shrink->setChecked(overrides.shrinkToFit);
    }
    // ↺ 恢复原样式 is shown only while at least one override is set.
    m_restore->setVisible(!overrides.isEmpty());
}

// Applies `changes` to a copy of the current overrides using copyWith. When the edit is missing,
// nothing is stored.
void TextEditSection::changeOverrides(const TextStyleOverridesChanges& changes, const QString& what) {
    const auto now = edit();
    if (!now) return;
    auto changed = std::make_shared<TextLayerEdit>(*now);
    changed->overrides = now->overrides.copyWith(changes);
    store(changed, what);
}

void TextEditSection::store(std::shared_ptr<TextLayerEdit> changed, const QString& what) {
    m_commands.setEdit(m_groupId, m_index, std::move(changed), what);
}

// All the widgets are made up front. m_details holds the thumbnail, the facts and the settings,
// while m_empty and m_choose stand in for them when no edit exists.
ImageEditSection::ImageEditSection(GroupCommands& commands, std::int64_t groupId, const LayerNode& node,
                                   std::function<void(std::int64_t)> pickImage, QWidget* parent)
    : QWidget(parent),
      m_commands(commands),
      m_session(commands.session()),
      m_groupId(groupId),
      m_index(node.index),
      m_pickImage(std::move(pickImage)),
      m_details(new QWidget),
      m_empty(hintLabel(QStringLiteral("为该图层选择一张替换图片，合成时会替换图层原始像素。"))),
      m_thumbnail(thumbnailLabel(72)),
      m_source(new QLabel),
      m_target(hintLabel(QString())),
      m_pick(new QPushButton(QStringLiteral("⇄ 更换图片…"))),
      m_choose(new QPushButton(QStringLiteral("选择图片…"))),
      m_fit(choiceBox(kFits, false)),
      m_alignment(choiceBox(kAlignments, false)),
      m_opacityLabel(new QLabel),
      m_opacity(new QSlider(Qt::Horizontal)),
      m_clip(new QCheckBox(QStringLiteral("裁剪到目标区域"))) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_empty);
    auto* details = new QVBoxLayout(m_details);
    details->setContentsMargins(0, 0, 0, 0);
    details->addWidget(sectionTitle(QStringLiteral("替换图片")));
    auto* picture = new QHBoxLayout;
    picture->addWidget(m_thumbnail);
    auto* facts = new QVBoxLayout;
    m_source->setWordWrap(true);
    facts->addWidget(m_source);
    facts->addWidget(m_target);
    facts->addWidget(m_pick, 0, Qt::AlignLeft);
    facts->addStretch();
    picture->addLayout(facts, 1);
    details->addLayout(picture);
    column->addWidget(m_details);
    column->addWidget(m_choose, 0, Qt::AlignLeft);
    auto* settings = new QWidget;
    auto* more = new QVBoxLayout(settings);
    more->setContentsMargins(0, 0, 0, 0);
    more->addWidget(labelled(QStringLiteral("适应方式"), m_fit));
    more->addWidget(labelled(QStringLiteral("对齐位置"), m_alignment));
    more->addWidget(m_opacityLabel);
    // The slider counts thousandths of opacity. 0.375 sets it to 375, and the label then reads
    // 38%.
    m_opacity->setRange(0, 1000);
    more->addWidget(m_opacity);
    more->addWidget(m_clip);
    details->addWidget(settings);

    // Both buttons hand the layer index to the pickImage callback, if one was given.
    for (QPushButton* button : {m_pick, m_choose}) {
        connect(button, &QPushButton::clicked, this, [this] {
            if (m_pickImage) m_pickImage(m_index);
        });
    }
    connect(m_fit, &QComboBox::activated, this, [this] {
        if (const auto fit = chosen(m_fit, kFits))
            change(QStringLiteral("适应方式"), [&](ImageLayerEdit& edit) { edit.fit = *fit; });
    });
    connect(m_alignment, &QComboBox::activated, this, [this] {
        if (const auto alignment = chosen(m_alignment, kAlignments))
            change(QStringLiteral("对齐位置"), [&](ImageLayerEdit& edit) { edit.alignment = *alignment; });
    });
    // valueChanged fires at every step of a drag, and each step stores its own change.
    connect(m_opacity, &QSlider::valueChanged, this, [this](int value) {
        change(QStringLiteral("不透明度"), [&](ImageLayerEdit& edit) { edit.opacity = value / 1000.0; });
    });
    connect(m_clip, &QCheckBox::toggled, this, [this](bool on) {
        change(QStringLiteral("裁剪到目标区域"), [&](ImageLayerEdit& edit) { edit.clipToTarget = on; });
    });
    refresh();
}

std::shared_ptr<const ImageLayerEdit> ImageEditSection::edit() const {
    return std::dynamic_pointer_cast<const ImageLayerEdit>(groupEdit(m_session, m_groupId, m_index));
}

// Switches between the empty state and the details, depending on whether the group holds an image
// edit for this layer.
void ImageEditSection::refresh() {
    const auto current = edit();
    m_empty->setVisible(!current);
    m_details->setVisible(current != nullptr);
    m_choose->setVisible(!current);
    if (!current) return;
    // The thumbnail is redrawn only when the image's cacheKey differs from the one stored on the
    // label. An unset property reads as 0.
    if (m_thumbnail->property("shownKey").toLongLong() != current->image.cacheKey()) {
        showThumbnail(m_thumbnail, current->image);
        m_thumbnail->setProperty("shownKey", current->image.cacheKey());
    }
    m_source->setText(QStringLiteral("%1 · %2 × %3 px")
                          .arg(current->sourceName)
                          .arg(current->image.width())
                          .arg(current->image.height()));
    // A smart object's picture is fitted into its contents and keeps its transform; nothing clips it.
    const std::optional<PsdPlacedLayer>& placed = current->smartObject;
    QString target = placed ? QStringLiteral("智能对象 · 内容 %1 × %2 px（保持位置、透视与变形）")
                                  .arg(wholeNumber(placed->width), wholeNumber(placed->height))
                            : QStringLiteral("目标区域 %1 × %2 px")
                                  .arg(wholeNumber(current->targetRect.width()),
                                       wholeNumber(current->targetRect.height()));
    if (current->fit == ImageFit::fill) target += QStringLiteral("（与原图宽高一致）");
    m_target->setText(target);
    // The clip option is hidden for smart objects, whose pictures are never clipped.
    m_clip->setVisible(!placed);
    selectChoice(m_fit, kFits, std::optional(current->fit));
    selectChoice(m_alignment, kAlignments, std::optional(current->alignment));
    m_opacityLabel->setText(QStringLiteral("不透明度 %1%").arg(std::lround(current->opacity * 100)));
    const QSignalBlocker opacityBlocker(m_opacity);
    // The label rounds to whole percent and the slider to thousandths, and both use lround, which
    // rounds half away from zero.
    m_opacity->setValue(static_cast<int>(std::lround(current->opacity * 1000)));
    const QSignalBlocker clipBlocker(m_clip);
    m_clip->setChecked(current->clipToTarget);
}

// Copies the current edit, applies `apply` to the copy and stores it as one command labelled
// `what`. When the edit is missing, nothing is stored.
void ImageEditSection::change(const QString& what, const std::function<void(ImageLayerEdit&)>& apply) {
    const auto now = edit();
    if (!now) return;
    auto changed = std::make_shared<ImageLayerEdit>(*now);
    apply(*changed);
    m_commands.setEdit(m_groupId, m_index, std::move(changed), what);
}

}  // namespace tessaly

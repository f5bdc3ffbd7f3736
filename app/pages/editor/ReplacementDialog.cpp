/*
 * Builds the replacement dialog with one card per ticked layer and keeps a working edit per layer
 * index in m_edits, apart from any group. Text cards start with an edit equal to the layer's own
 * text and swap in a fresh copy on each keystroke. Picture cards get an edit only once a picture
 * is picked. Confirm is enabled only while some edit is effective, and draft() collects the edits
 * in tick order.
 */
#include "pages/editor/ReplacementDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "editor/model/EditorErrors.h"
#include "editor/session/EditorSession.h"

namespace tessaly {

namespace {

// A picture edit always counts. A text edit counts only if its text differs from the layer's own
// text or it carries overrides, so a text card left as opened keeps confirm disabled.
bool isEffective(const LayerEdit& edit) {
    const auto* text = dynamic_cast<const TextLayerEdit*>(&edit);
    return !text || text->text != text->layerText || !text->overrides.isEmpty();
}

}  // namespace

ReplacementDialog::ReplacementDialog(EditorSession& session, const QString& defaultName,
                                     const std::vector<std::int64_t>& ticked, PickReplacementImage pickImage,
                                     QWidget* parent)
    : QDialog(parent),
      m_session(session),
      m_pickImage(std::move(pickImage)),
      m_name(new QLineEdit(defaultName)),
      m_keepTicks(new QCheckBox(QStringLiteral("确定后保留图层勾选"))),
      m_confirm(new QPushButton(QStringLiteral("确定"))) {
    QVBoxLayout* column = scrollingDialogBody(this, QStringLiteral("输入替换内容"), 420);

    column->addWidget(new QLabel(QStringLiteral("方案名称")));
    column->addWidget(m_name);
    column->addWidget(hintLabel(QStringLiteral("将用于右侧列表展示与导出文件名")));
    // An index not found in the layer tree gets neither a card nor an edit.
    for (std::int64_t index : ticked) buildCard(column, index);

    m_keepTicks->setChecked(true);
    column->addWidget(m_keepTicks);
    column->addWidget(hintLabel(QStringLiteral("便于同一批图层连续添加多组方案")));
    column->addWidget(hintLabel(QStringLiteral("确定后将作为一组替换方案加入右侧列表。")));
    column->addStretch();

    auto* buttons = new QDialogButtonBox;
    auto* cancel = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(m_confirm, QDialogButtonBox::AcceptRole);
    m_confirm->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_confirm, &QPushButton::clicked, this, &QDialog::accept);
    layout()->addWidget(buttons);
    // Confirm starts disabled, because text edits equal the layer text and picture cards have no
    // edit yet.
    refreshConfirm();
}

void ReplacementDialog::buildCard(QVBoxLayout* cards, std::int64_t index) {
    const LayerNode* node = findNodeByIndex(m_session.roots(), index);
    if (!node) return;
    auto card = std::make_unique<Card>();
    auto* frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    auto* column = new QVBoxLayout(frame);
    column->addWidget(layerHeader(*node));
    if (node->kind == LayerKind::text) {
        const std::shared_ptr<TextLayerEdit> edit = m_session.createTextEdit(index, QString());
        // Seeding the edit with the layer's own text makes the field open with that text, and the
        // edit is not yet effective.
        edit->text = edit->layerText;
        m_edits[index] = edit;
        column->addWidget(new QLabel(QStringLiteral("新文字")));
        card->text = new QTextEdit;
        card->text->setAcceptRichText(false);
        card->text->setPlainText(edit->text);
        card->text->setFixedHeight(card->text->fontMetrics().lineSpacing() * 4 + 12);
        connect(card->text, &QTextEdit::textChanged, this, [this, index, field = card->text] {
            // Edits are held through shared_ptr to const, so each keystroke copies the current
            // edit, sets the new text and puts the copy in the map instead of changing the edit in
            // place.
            auto changed =
                std::make_shared<TextLayerEdit>(dynamic_cast<const TextLayerEdit&>(*m_edits.at(index)));
            changed->text = field->toPlainText();
            m_edits[index] = changed;
            refreshConfirm();
        });
        column->addWidget(card->text);
        if (!edit->layerText.isEmpty())
            column->addWidget(hintLabel(QStringLiteral("原文：") + layerTextPreview(edit->layerText)));
    } else {
        card->imageLine = hintLabel(QString());
        card->thumbnail = thumbnailLabel(72);
        card->imageButton = new QPushButton;
        connect(card->imageButton, &QPushButton::clicked, this, [this, index] { pickImage(index); });
        auto* row = new QHBoxLayout;
        row->addWidget(card->thumbnail);
        auto* beside = new QVBoxLayout;
        beside->addWidget(card->imageLine);
        beside->addWidget(card->imageButton, 0, Qt::AlignLeft);
        beside->addStretch();
        row->addLayout(beside, 1);
        column->addLayout(row);
    }
    cards->addWidget(frame);
    // m_order keeps tick order for draft(); m_edits itself is ordered by index.
    m_order.push_back(index);
    const bool image = card->imageButton != nullptr;
    m_cards[index] = std::move(card);
    // This runs after the card is moved into m_cards, where refreshImageCard looks it up.
    if (image) refreshImageCard(index);
}

void ReplacementDialog::refreshImageCard(std::int64_t index) {
    Card& card = *m_cards.at(index);
    const auto found = m_edits.find(index);
    const auto* image =
        found == m_edits.end() ? nullptr : dynamic_cast<const ImageLayerEdit*>(found->second.get());
    // Without an edit, the line and thumbnail are hidden and the button reads 选择图片…. With one, the
    // line reads, for example, photo · 1920 × 1080 px, and the button offers to change the
    // picture.
    card.imageLine->setVisible(image != nullptr);
    card.thumbnail->setVisible(image != nullptr);
    if (image) {
        showThumbnail(card.thumbnail, image->image);
        card.imageLine->setText(QStringLiteral("%1 · %2 × %3 px")
                                    .arg(image->sourceName)
                                    .arg(image->image.width())
                                    .arg(image->image.height()));
    }
    card.imageButton->setText(image ? QStringLiteral("更换图片…") : QStringLiteral("选择图片…"));
}

void ReplacementDialog::pickImage(std::int64_t index) {
    // A cancelled or failed pick returns without touching the existing edit or the card.
    if (!m_pickImage || !m_cards.contains(index)) return;
    std::optional<PickedImage> picked = m_pickImage();
    if (!picked) return;
    try {
        auto edit = m_session.createImageEdit(index, picked->sourceName, std::move(picked->image));
        edit->sourcePath = picked->sourcePath;
        m_edits[index] = std::move(edit);
    } catch (const EditorException& e) {
        // The layer takes no picture (a smart object placed beyond drawing): its card says why.
        Card& card = *m_cards.at(index);
        // Any earlier edit for this layer stays in place, and confirm is not recomputed.
        card.imageLine->setText(e.message());
        card.imageLine->setVisible(true);
        return;
    }
    refreshImageCard(index);
    refreshConfirm();
}

QTextEdit* ReplacementDialog::textField(std::int64_t index) const {
    const auto found = m_cards.find(index);
    return found == m_cards.end() ? nullptr : found->second->text;
}

bool ReplacementDialog::hasEffectiveContent() const {
    return std::any_of(m_edits.begin(), m_edits.end(),
                       [](const auto& entry) { return isEffective(*entry.second); });
}

void ReplacementDialog::refreshConfirm() {
    m_confirm->setEnabled(hasEffectiveContent());
}

ReplacementDraft ReplacementDialog::draft() const {
    ReplacementDraft draft{m_name->text(), {}, m_keepTicks->isChecked()};
    for (std::int64_t index : m_order) {
        const auto found = m_edits.find(index);
        // Layers that never got an edit, such as a picture card with nothing picked, are left out.
        if (found != m_edits.end()) draft.edits.set(index, found->second);
    }
    return draft;
}

std::optional<ReplacementDraft> showReplacementDialog(EditorSession& session, const QString& defaultName,
                                                      const std::vector<std::int64_t>& ticked,
                                                      PickReplacementImage pickImage, QWidget* parent) {
    ReplacementDialog dialog(session, defaultName, ticked, std::move(pickImage), parent);
    // An accepted dialog with no effective edit also gives nothing.
    if (dialog.exec() != QDialog::Accepted || !dialog.hasEffectiveContent()) return std::nullopt;
    return dialog.draft();
}

}  // namespace tessaly

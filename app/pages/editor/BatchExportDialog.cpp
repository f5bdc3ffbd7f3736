#include "pages/editor/BatchExportDialog.h"

#include <cmath>

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "editor/session/EditorSession.h"
#include "pages/editor/EditFields.h"

namespace tessaly {

namespace {

// A row of exclusive buttons, the first checked.
QButtonGroup* segmented(QLayout* into, const QStringList& labels, QWidget* owner) {
    auto* group = new QButtonGroup(owner);
    auto* row = new QHBoxLayout;
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new QPushButton(labels[i]);
        button->setCheckable(true);
        button->setChecked(i == 0);
        group->addButton(button, i);
        row->addWidget(button);
    }
    row->addStretch();
    static_cast<QVBoxLayout*>(into)->addLayout(row);
    return group;
}

}  // namespace

QString exportTargetsLabel(bool exportImage, bool exportPsd) {
    QStringList parts;
    if (exportImage) parts << QStringLiteral("导出图片");
    if (exportPsd) parts << QStringLiteral("导出 PSD");
    return parts.join(QStringLiteral(" + "));
}

BatchExportDialog::BatchExportDialog(const EditorSession& session, bool exportImage, bool exportPsd,
                                     std::function<std::optional<QString>()> chooseDirectory, QWidget* parent)
    : QDialog(parent),
      m_session(session),
      m_chooseDirectory(std::move(chooseDirectory)),
      m_scale(nullptr),
      m_background(nullptr),
      m_mode(nullptr),
      m_folder(new QLabel),
      m_summary(new QLabel),
      m_choose(new QPushButton(QStringLiteral("选择目录…"))),
      m_export(new QPushButton(QStringLiteral("导出"))) {
    m_settings.exportImage = exportImage;
    m_settings.exportPsd = exportPsd;
    QVBoxLayout* column = scrollingDialogBody(this, QStringLiteral("批量导出"), 380);
    column->addWidget(new QLabel(QStringLiteral("导出格式：") + exportTargetsLabel(exportImage, exportPsd)));

    if (exportImage) {
        column->addWidget(sectionTitle(QStringLiteral("图片设置")));
        m_size = new QLabel;
        column->addWidget(m_size);
        column->addWidget(new QLabel(QStringLiteral("倍率")));
        m_scale = segmented(column, {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x")}, this);
        column->addWidget(new QLabel(QStringLiteral("背景")));
        m_background =
            segmented(column, {QStringLiteral("透明"), QStringLiteral("白色"), QStringLiteral("黑色")}, this);
        connect(m_scale, &QButtonGroup::idClicked, this, [this](int id) {
            m_settings.imageScale = id + 1.0;
            refresh();
        });
        connect(m_background, &QButtonGroup::idClicked, this, [this](int id) {
            m_settings.background = static_cast<PngBackground>(id);
        });
    }
    if (exportPsd) {
        column->addWidget(sectionTitle(QStringLiteral("PSD 设置")));
        m_mode = new QButtonGroup(this);
        const std::pair<QString, QString> modes[] = {
            {QStringLiteral("只更新可编辑文字（推荐）"),
             QStringLiteral("Photoshop 打开后会按新文字重新排版；图层光栅与合并预览保持原样，只改写文字数据块，兼容性最好。")},
            {QStringLiteral("同时更新图层光栅与合并预览"),
             QStringLiteral("其他查看器也能看到新内容，但未还原的调整层、图层样式会进入合并预览；该方式会重写整份文件结构，若 "
                            "Photoshop 打不开请改用「只更新可编辑文字」。")}};
        for (int i = 0; i < 2; ++i) {
            auto* radio = new QRadioButton(modes[i].first);
            radio->setChecked(i == 0);
            m_mode->addButton(radio, i);
            column->addWidget(radio);
            column->addWidget(hintLabel(modes[i].second));
        }
        connect(m_mode, &QButtonGroup::idClicked, this, [this](int id) {
            m_settings.psdSaveMode = id == 0 ? PsdSaveMode::editableDataOnly : PsdSaveMode::updatePixels;
        });
    }

    column->addWidget(sectionTitle(QStringLiteral("保存目录")));
    m_folder->setWordWrap(true);
    m_folder->setMaximumHeight(m_folder->fontMetrics().lineSpacing() * 2 + 4);
    column->addWidget(m_folder);
    column->addWidget(m_choose, 0, Qt::AlignLeft);
    connect(m_choose, &QPushButton::clicked, this, &BatchExportDialog::chooseFolder);

    QString summary = QStringLiteral("每个方案导出到 ") + documentBaseName(session.path()) +
                      QStringLiteral("-替换数据/{方案名}/，生成 ");
    if (exportImage) summary += QStringLiteral("{方案名}.png");
    if (exportImage && exportPsd) summary += QStringLiteral(" 与 ");
    if (exportPsd) summary += QStringLiteral("{方案名}.psd");
    m_summary->setText(summary + QStringLiteral("；同名文件将被覆盖。"));
    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    column->addWidget(
        hintLabel(QStringLiteral("导出内容与画布预览一致；调整图层、图层样式等未还原的内容不会出现在导出结果中。")));
    column->addStretch();

    auto* buttons = new QDialogButtonBox;
    connect(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), &QPushButton::clicked, this,
            &QDialog::reject);
    buttons->addButton(m_export, QDialogButtonBox::AcceptRole);
    connect(m_export, &QPushButton::clicked, this, &QDialog::accept);
    layout()->addWidget(buttons);
    refresh();
}

BatchExportSettings BatchExportDialog::settings() const {
    return m_settings;
}

void BatchExportDialog::chooseFolder() {
    if (!m_chooseDirectory) return;
    if (const std::optional<QString> folder = m_chooseDirectory()) {
        m_settings.directory = *folder;
        refresh();
    }
}

void BatchExportDialog::refresh() {
    if (m_size) {
        const PsdDocument& document = m_session.document();
        m_size->setText(QStringLiteral("输出尺寸：%1 × %2 px")
                            .arg(std::llround(static_cast<double>(document.width) * m_settings.imageScale))
                            .arg(std::llround(static_cast<double>(document.height) * m_settings.imageScale)));
    }
    const bool chosen = !m_settings.directory.isEmpty();
    m_folder->setText(chosen ? m_settings.directory : QStringLiteral("未选择"));
    m_folder->setStyleSheet(chosen ? QString() : QStringLiteral("font-size:11px; color:#757575;"));
    m_export->setEnabled(chosen);
}

}  // namespace tessaly

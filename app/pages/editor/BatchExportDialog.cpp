/*
 * Builds the batch export dialog and keeps its BatchExportSettings in step with the widgets: each
 * control writes its part of m_settings in a signal handler, and most then call refresh, which
 * recomputes the shown sizes, the name example, the summary and the single problem that disables
 * the export button. Image controls exist only when images are exported, so refresh checks m_size
 * before touching them; the PSD mode buttons exist only when PSDs are. The folder comes from the
 * caller's callback or from setDirectory, and settings() hands out the current values.
 */
#include "pages/editor/BatchExportDialog.h"

#include <algorithm>
#include <cmath>

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "editor/services/SessionExport.h"
#include "editor/session/EditorSession.h"
#include "pages/editor/EditFields.h"

namespace tessaly {

namespace {

// A row of exclusive buttons, the first checked.
QButtonGroup* segmented(QLayout* into, const QStringList& labels, QWidget* owner) {
    // Buttons get ids 0, 1, 2 in label order, which callers read as a scale factor minus one or as
    // a background value; `into` is cast to QVBoxLayout, so it must be one.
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

// Joins the chosen targets with " + "; with neither it is an empty string.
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
      m_skipExisting(new QCheckBox(QStringLiteral("跳过已存在的文件"))),
      m_namePattern(new QLineEdit),
      m_example(new QLabel),
      m_problem(new QLabel),
      m_choose(new QPushButton(QStringLiteral("选择目录…"))),
      m_export(new QPushButton(QStringLiteral("导出"))) {
    m_settings.exportImage = exportImage;
    m_settings.exportPsd = exportPsd;
    // The column holds the settings; the button box is later added to the dialog's own layout(),
    // not to this column.
    QVBoxLayout* column = scrollingDialogBody(this, QStringLiteral("批量导出"), 380);
    column->addWidget(new QLabel(QStringLiteral("导出格式：") + exportTargetsLabel(exportImage, exportPsd)));
    // The folder first: the one choice every export needs, in view without scrolling.
    column->addWidget(sectionTitle(QStringLiteral("保存目录")));
    m_folder->setWordWrap(true);
    // Capped at two lines plus a little padding, so a long path cannot push the rest of the dialog
    // down.
    m_folder->setMaximumHeight(m_folder->fontMetrics().lineSpacing() * 2 + 4);
    column->addWidget(m_folder);
    column->addWidget(m_choose, 0, Qt::AlignLeft);
    connect(m_choose, &QPushButton::clicked, this, &BatchExportDialog::chooseFolder);

    if (exportImage) addImageSettings(column);
    if (exportPsd) {
        column->addWidget(sectionTitle(QStringLiteral("PSD 设置")));
        m_mode = new QButtonGroup(this);
        const std::pair<QString, QString> modes[] = {
            {QStringLiteral("只更新可编辑文字（推荐）"),
             QStringLiteral(
                 "Photoshop "
                 "打开后会按新文字重新排版；图层光栅与合并预览保持原样，只改写文字数据块，兼容性最好。")},
            {QStringLiteral("同时更新图层光栅与合并预览"),
             QStringLiteral("其他查看器也能看到新内容，状态栏列出的未还原内容不会进入合并预览；该方式会重写"
                            "整份文件结构，若 "
                            "Photoshop 打不开请改用「只更新可编辑文字」。")}};
        // Ids 0 and 1 are what the handler below maps to editableDataOnly and updatePixels.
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

    column->addWidget(sectionTitle(QStringLiteral("文件命名")));
    m_namePattern->setText(m_settings.namePattern);
    m_namePattern->setToolTip(QStringLiteral("用 / 分隔文件夹与文件名；扩展名自动添加"));
    column->addWidget(m_namePattern);
    column->addWidget(
        hintLabel(QStringLiteral("字段：{document} 文档名、{group} 方案名、{index} 序号、{scale} 尺寸（如 "
                                 "2x、w800），从数据表导入的方案还可用 {列名}")));
    m_example->setWordWrap(true);
    column->addWidget(m_example);
    // Every edit of the pattern rechecks it and redraws the example, so a wrong field shows at
    // once.
    connect(m_namePattern, &QLineEdit::textChanged, this, [this](const QString& pattern) {
        m_settings.namePattern = pattern;
        refresh();
    });

    m_skipExisting->setToolTip(QStringLiteral("已导出的文件保持不变，只导出缺少的文件，用于继续中断的导出"));
    column->addWidget(m_skipExisting);
    connect(m_skipExisting, &QCheckBox::toggled, this, [this](bool skip) {
        m_settings.skipExisting = skip;
        refresh();
    });

    m_summary->setWordWrap(true);
    column->addWidget(m_summary);
    m_problem->setWordWrap(true);
    m_problem->setStyleSheet(QStringLiteral("color:#d32f2f;"));
    column->addWidget(m_problem);
    column->addWidget(hintLabel(QStringLiteral(
        "导出内容与画布预览一致；状态栏列出的未还原内容（部分调整图层、图案叠加等）不会出现在导出结果中。")));
    column->addStretch();

    auto* buttons = new QDialogButtonBox;
    connect(buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole), &QPushButton::clicked,
            this, &QDialog::reject);
    buttons->addButton(m_export, QDialogButtonBox::AcceptRole);
    connect(m_export, &QPushButton::clicked, this, &QDialog::accept);
    layout()->addWidget(buttons);
    // A first refresh fills the labels and sets the button's state before the dialog is shown.
    refresh();
}

void BatchExportDialog::addImageSettings(QVBoxLayout* column) {
    column->addWidget(sectionTitle(QStringLiteral("图片设置")));
    // m_size exists only after this call, which is how refresh knows the image controls are there.
    m_size = new QLabel;
    column->addWidget(m_size);
    column->addWidget(new QLabel(QStringLiteral("格式")));
    auto* formats = new QHBoxLayout;
    // Boxes are pushed in enum order, so box i stands for ImageFormat i; this handler and `chosen`
    // in refreshImageSettings need png, jpeg and webp to be 0, 1 and 2.
    for (const ImageFormat format : {ImageFormat::png, ImageFormat::jpeg, ImageFormat::webp}) {
        auto* box = new QCheckBox(imageFormatLabel(format));
        box->setChecked(format == ImageFormat::png);
        connect(box, &QCheckBox::toggled, this, [this] {
            // Rebuilt from every box on each toggle, so the list stays in png, jpeg, webp order
            // whichever box was clicked.
            m_settings.imageFormats.clear();
            for (std::size_t i = 0; i < m_formats.size(); ++i)
                if (m_formats[i]->isChecked()) m_settings.imageFormats.push_back(static_cast<ImageFormat>(i));
            refresh();
        });
        m_formats.push_back(box);
        formats->addWidget(box);
    }
    formats->addSpacing(12);
    formats->addWidget(new QLabel(QStringLiteral("质量")));
    m_quality = new QSpinBox;
    m_quality->setRange(1, 100);
    m_quality->setValue(m_settings.quality);
    m_quality->setToolTip(QStringLiteral("JPEG 与 WebP 的压缩质量，1–100"));
    connect(m_quality, &QSpinBox::valueChanged, this, [this](int quality) { m_settings.quality = quality; });
    formats->addWidget(m_quality);
    formats->addStretch();
    column->addLayout(formats);
    auto* cap = new QHBoxLayout;
    cap->addWidget(new QLabel(QStringLiteral("大小上限")));
    m_maxSize = new QSpinBox;
    // 0 shows as 不限 and is stored as no limit; the largest cap is 1 << 20 KB.
    m_maxSize->setRange(0, 1 << 20);
    m_maxSize->setSingleStep(50);
    m_maxSize->setSpecialValueText(QStringLiteral("不限"));
    m_maxSize->setSuffix(QStringLiteral(" KB"));
    m_maxSize->setToolTip(QStringLiteral("JPEG 与 WebP 文件不超过此大小：自动选用不超过上限的最高质量"));
    connect(m_maxSize, &QSpinBox::valueChanged, this, [this](int kilobytes) {
        m_settings.maxKilobytes = kilobytes > 0 ? std::optional(kilobytes) : std::nullopt;
    });
    cap->addWidget(m_maxSize);
    cap->addStretch();
    column->addLayout(cap);
    column->addWidget(new QLabel(QStringLiteral("倍率（可多选，每个尺寸各导出一份）")));
    m_scale = segmented(column, {QStringLiteral("1x"), QStringLiteral("2x"), QStringLiteral("3x")}, this);
    // Not exclusive, so several factors can be checked at once; ids 0 to 2 mean 1x to 3x.
    m_scale->setExclusive(false);
    m_otherScales = new QLineEdit;
    m_otherScales->setPlaceholderText(QStringLiteral("其他尺寸，如 1.5, w800（宽 800 像素）"));
    column->addWidget(m_otherScales);
    connect(m_otherScales, &QLineEdit::textChanged, this, &BatchExportDialog::refresh);
    column->addWidget(new QLabel(QStringLiteral("背景")));
    m_background =
        segmented(column, {QStringLiteral("透明"), QStringLiteral("白色"), QStringLiteral("黑色")}, this);
    m_jpegNote = hintLabel(QStringLiteral("JPEG 不支持透明，透明背景在 JPEG 中以白色填充。"));
    column->addWidget(m_jpegNote);
    connect(m_scale, &QButtonGroup::idClicked, this, &BatchExportDialog::refresh);
    connect(m_background, &QButtonGroup::idClicked, this, [this](int id) {
        // Ids 0, 1, 2 are cast straight to PngBackground, so its order must be transparent, white,
        // black like the labels.
        m_settings.background = static_cast<PngBackground>(id);
        refresh();
    });
}

BatchExportSettings BatchExportDialog::settings() const {
    return m_settings;
}

void BatchExportDialog::setDirectory(const QString& directory) {
    m_settings.directory = directory;
    refresh();
}

void BatchExportDialog::chooseFolder() {
    // Without a callback, or when the callback returns no folder, the directory stays as it was.
    if (!m_chooseDirectory) return;
    if (const std::optional<QString> folder = m_chooseDirectory()) {
        m_settings.directory = *folder;
        refresh();
    }
}

// The chosen sizes: the checked factors, then the typed ones; a problem when a typed one is wrong.
std::vector<ExportScale> BatchExportDialog::chosenScales(QString& problem) const {
    std::vector<ExportScale> scales;
    for (QAbstractButton* button : m_scale->buttons())
        if (button->isChecked()) scales.push_back(ExportScale{m_scale->id(button) + 1.0, 0});
    const QString typed = m_otherScales->text().trimmed();
    if (!typed.isEmpty()) {
        const std::optional<std::vector<ExportScale>> others = parseExportScales(typed);
        // Typed text that does not parse adds nothing, but the checked factors still count; the
        // problem keeps the export off.
        if (!others) {
            problem = QStringLiteral("无法识别的尺寸：%1（倍率写作 1.5，宽度写作 w800）").arg(typed);
        } else {
            for (const ExportScale& scale : *others)
                if (std::find(scales.begin(), scales.end(), scale) == scales.end()) scales.push_back(scale);
        }
    }
    // Reported only when nothing else is wrong, so a parse error is not hidden behind it.
    if (scales.empty() && problem.isEmpty()) problem = QStringLiteral("请至少选择一个尺寸");
    return scales;
}

void BatchExportDialog::refreshImageSettings(QString& problem) {
    const PsdDocument& document = m_session.document();
    const std::vector<ExportScale> scales = chosenScales(problem);
    // With nothing chosen the last valid scales stay in the settings, while the problem keeps the
    // export button disabled.
    if (!scales.empty()) m_settings.scales = scales;
    QStringList sizes;
    for (const ExportScale& scale : scales) {
        const double factor = scale.factorFor(document.width);
        // Rounded half away from zero: a factor of 1.5 on a 1001-pixel width gives 1501.5, shown
        // as 1502.
        sizes << QStringLiteral("%1 × %2 px")
                     .arg(std::llround(static_cast<double>(document.width) * factor))
                     .arg(std::llround(static_cast<double>(document.height) * factor));
    }
    m_size->setText(QStringLiteral("输出尺寸：") + sizes.join(QStringLiteral("、")));
    const auto chosen = [this](ImageFormat format) {
        return m_formats[static_cast<std::size_t>(format)]->isChecked();
    };
    // Quality and the size cap matter only for lossy formats, so both follow whether JPEG or WebP
    // is ticked.
    m_quality->setEnabled(chosen(ImageFormat::jpeg) || chosen(ImageFormat::webp));
    m_maxSize->setEnabled(m_quality->isEnabled());
    // The note shows only when JPEG meets a transparent background.
    m_jpegNote->setVisible(chosen(ImageFormat::jpeg) && m_settings.background == PngBackground::transparent);
}

void BatchExportDialog::refreshNames(QString& problem) {
    const QString folder = exportFolderName(m_session.path());
    QStringList extensions;
    if (m_settings.exportImage) {
        for (const ImageFormat format : m_settings.imageFormats) extensions << imageFormatExtension(format);
    }
    if (m_settings.exportPsd) extensions << QStringLiteral(".psd");
    // Groups from a data table can name files by its columns.
    if (const std::optional<QString> wrong =
            namePatternProblem(m_settings.namePattern, columnHeaders(snapshotGroups(m_session)))) {
        // An earlier problem from the sizes is kept; the example is cleared so no name from a
        // wrong pattern shows.
        if (problem.isEmpty()) problem = *wrong;
        m_example->clear();
    } else if (!m_session.groups().empty() && !extensions.isEmpty()) {
        const auto& first = *m_session.groups().front();
        std::vector<OutputNameSource> sources;
        for (const auto& group : m_session.groups()) sources.push_back({group->name(), group->cells()});
        // Without image export the image scales are ignored and one default ExportScale is passed.
        const std::vector<ExportOutputName> names = exportOutputNames(
            m_settings.namePattern, documentBaseName(m_session.path()), sources,
            m_settings.exportImage ? m_settings.scales : std::vector<ExportScale>{ExportScale{}});
        QStringList files;
        // Only the first group's paths are shown, each with the first extension.
        for (const QString& path : names.front().paths) files << path + extensions.front();
        m_example->setText(QStringLiteral("例（%1）：%2/").arg(first.name(), folder) +
                           files.join(QStringLiteral("、")));
    }

    QStringList files;
    for (const QString& extension : extensions) files << QStringLiteral("{方案名}") + extension;
    QString listed = files.join(QStringLiteral("、"));
    // Two or more files read as all but the last joined by 、, then 与 and the last: .png and .psd
    // give "{方案名}.png 与 {方案名}.psd".
    if (files.size() > 1)
        listed = QStringList(files.begin(), files.end() - 1).join(QStringLiteral("、")) +
                 QStringLiteral(" 与 ") + files.back();
    // The default pattern gets the detailed folder/{方案名}/ description; a custom pattern only names
    // the folder.
    const QString where =
        m_settings.namePattern == defaultNamePattern()
            ? QStringLiteral("每个方案导出到 ") + folder + QStringLiteral("/{方案名}/，生成 ") + listed
            : QStringLiteral("每个方案按命名模板导出到 ") + folder + u'/';
    m_summary->setText(where + (m_settings.skipExisting ? QStringLiteral("；已存在的文件将被跳过。")
                                                        : QStringLiteral("；同名文件将被覆盖。")));
}

void BatchExportDialog::refresh() {
    QString problem;
    // Checks run in order of precedence, sizes, then name pattern, then formats, then folder, and
    // each later check fills `problem` only while it is still empty, so only the first problem
    // shows.
    if (m_size) refreshImageSettings(problem);
    refreshNames(problem);

    const bool chosen = !m_settings.directory.isEmpty();
    m_folder->setText(chosen ? m_settings.directory : QStringLiteral("未选择"));
    m_folder->setStyleSheet(chosen ? QString() : QStringLiteral("font-size:11px; color:#757575;"));
    // PSD export alone is enough; image export counts only with at least one format ticked.
    const bool anyOutput =
        m_settings.exportPsd || (m_settings.exportImage && !m_settings.imageFormats.empty());
    // A button that cannot act says why, in the dialog and on the button.
    if (problem.isEmpty() && !anyOutput) problem = QStringLiteral("请至少选择一种图片格式");
    if (problem.isEmpty() && !chosen) problem = QStringLiteral("请先选择保存目录");
    m_problem->setText(problem);
    m_problem->setVisible(!problem.isEmpty());
    m_export->setEnabled(problem.isEmpty());
    m_export->setToolTip(problem.isEmpty() ? QString() : QStringLiteral("无法导出：") + problem);
}

}  // namespace tessaly

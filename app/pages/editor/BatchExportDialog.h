#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>

#include "editor/services/BatchExport.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace tessaly {

class EditorSession;

// "批量导出": formats, quality, scale and background for the pictures, save mode for the PSD, and the folder.
// The targets come from the replacement list's check boxes; `chooseDirectory` runs the folder dialog and
// returns the chosen path, or nothing.
class BatchExportDialog : public QDialog {
    Q_OBJECT

public:
    BatchExportDialog(const EditorSession& session, bool exportImage, bool exportPsd,
                      std::function<std::optional<QString>()> chooseDirectory, QWidget* parent = nullptr);

    BatchExportSettings settings() const;
    void setDirectory(const QString& directory);
    QPushButton* exportButton() const { return m_export; }
    QPushButton* chooseButton() const { return m_choose; }
    QButtonGroup* scaleChoice() const { return m_scale; }
    QButtonGroup* backgroundChoice() const { return m_background; }
    QButtonGroup* modeChoice() const { return m_mode; }
    // PNG, JPEG and WebP check boxes, by ImageFormat's order; empty without pictures.
    const std::vector<QCheckBox*>& formatChoice() const { return m_formats; }
    QSpinBox* qualityField() const { return m_quality; }
    // KiB per JPEG or WebP file; 0 (shown as "不限") for no cap.
    QSpinBox* maxSizeField() const { return m_maxSize; }
    // Says that JPEG shows a transparent background as white; hidden unless both are chosen.
    QLabel* jpegBackgroundNote() const { return m_jpegNote; }
    QCheckBox* skipExistingBox() const { return m_skipExisting; }
    // Sizes beyond the 1x, 2x and 3x buttons: "1.5, w800".
    QLineEdit* otherScalesField() const { return m_otherScales; }
    QLineEdit* namePatternField() const { return m_namePattern; }
    // The first group's files under the pattern, updated as it is typed.
    QLabel* exampleLine() const { return m_example; }
    // Why the export cannot start (a wrong size or pattern); hidden when it can.
    QLabel* problemLine() const { return m_problem; }
    QLabel* sizeLine() const { return m_size; }
    QLabel* summaryLine() const { return m_summary; }

private:
    void addImageSettings(QVBoxLayout* column);
    void chooseFolder();
    std::vector<ExportScale> chosenScales(QString& problem) const;
    void refreshImageSettings(QString& problem);
    void refreshNames(QString& problem);
    void refresh();

    const EditorSession& m_session;
    BatchExportSettings m_settings;
    std::function<std::optional<QString>()> m_chooseDirectory;
    QButtonGroup* m_scale;
    QButtonGroup* m_background;
    QButtonGroup* m_mode;
    std::vector<QCheckBox*> m_formats;
    QSpinBox* m_quality = nullptr;
    QSpinBox* m_maxSize = nullptr;
    QLabel* m_jpegNote = nullptr;
    QLabel* m_size = nullptr;
    QLabel* m_folder;
    QLabel* m_summary;
    QLineEdit* m_otherScales = nullptr;
    QCheckBox* m_skipExisting;
    QLineEdit* m_namePattern;
    QLabel* m_example;
    QLabel* m_problem;
    QPushButton* m_choose;
    QPushButton* m_export;
};

// "导出图片", "导出 PSD" or both joined by " + ".
QString exportTargetsLabel(bool exportImage, bool exportPsd);

}  // namespace tessaly

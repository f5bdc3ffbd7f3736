#pragma once

#include <functional>
#include <optional>

#include <QDialog>

#include "editor/services/BatchExport.h"

class QButtonGroup;
class QLabel;
class QPushButton;

namespace tessaly {

class EditorSession;

// "批量导出": scale and background for the PNG, save mode for the PSD, and the folder. The
// targets come from the replacement list's check boxes; `chooseDirectory` runs the folder
// dialog and returns the chosen path, or nothing.
class BatchExportDialog : public QDialog {
    Q_OBJECT

public:
    BatchExportDialog(const EditorSession& session, bool exportImage, bool exportPsd,
                      std::function<std::optional<QString>()> chooseDirectory, QWidget* parent = nullptr);

    BatchExportSettings settings() const;
    QPushButton* exportButton() const { return m_export; }
    QPushButton* chooseButton() const { return m_choose; }
    QButtonGroup* scaleChoice() const { return m_scale; }
    QButtonGroup* backgroundChoice() const { return m_background; }
    QButtonGroup* modeChoice() const { return m_mode; }
    QLabel* sizeLine() const { return m_size; }
    QLabel* summaryLine() const { return m_summary; }

private:
    void chooseFolder();
    void refresh();

    const EditorSession& m_session;
    BatchExportSettings m_settings;
    std::function<std::optional<QString>()> m_chooseDirectory;
    QButtonGroup* m_scale;
    QButtonGroup* m_background;
    QButtonGroup* m_mode;
    QLabel* m_size = nullptr;
    QLabel* m_folder;
    QLabel* m_summary;
    QPushButton* m_choose;
    QPushButton* m_export;
};

// "导出图片", "导出 PSD" or both joined by " + ".
QString exportTargetsLabel(bool exportImage, bool exportPsd);

}  // namespace tessaly

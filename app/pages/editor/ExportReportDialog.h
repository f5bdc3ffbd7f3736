#pragma once

#include <QDialog>

#include "pages/editor/ExportReport.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace tessaly {

// "导出报告": what a batch export wrote, skipped, warned of and failed at, by group. Not modal;
// stays until closed; opens the export folder and copies its text.
class ExportReportDialog : public QDialog {
    Q_OBJECT

public:
    explicit ExportReportDialog(ExportReport report, QWidget* parent = nullptr);

    const ExportReport& report() const { return m_report; }
    QLabel* summaryLine() const { return m_summary; }
    QTreeWidget* tree() const { return m_tree; }
    QPushButton* openFolderButton() const { return m_openFolder; }
    QPushButton* copyButton() const { return m_copy; }
    QPushButton* copyManifestButton() const { return m_copyManifest; }

private:
    ExportReport m_report;
    QLabel* m_summary;
    QTreeWidget* m_tree;
    QPushButton* m_openFolder;
    QPushButton* m_copy;
    QPushButton* m_copyManifest;
};

}  // namespace tessaly

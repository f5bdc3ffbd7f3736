#pragma once

#include <QDialog>

#include "editor/services/DataTable.h"

class QLabel;
class QPushButton;

namespace tessaly {

// "导入数据表": what a table will create (its rows, each column and the layer it fills) or, for
// a refused table, its first problems; "导入" only for a table without problems.
class DataTableDialog : public QDialog {
    Q_OBJECT

public:
    explicit DataTableDialog(const DataTableImport& table, QWidget* parent = nullptr);

    QPushButton* importButton() const { return m_import; }
    QLabel* summaryLine() const { return m_summary; }
    QLabel* columnsText() const { return m_columns; }
    QLabel* problemsText() const { return m_problems; }

private:
    QLabel* m_summary;
    QLabel* m_columns;
    QLabel* m_problems;
    QPushButton* m_import;
};

}  // namespace tessaly

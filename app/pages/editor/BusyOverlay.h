#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tessaly {

// A dimmed layer over the screen's body that takes all pointer input while a load or export
// runs, with a spinner and the progress text.
class BusyOverlay : public QWidget {
    Q_OBJECT

public:
    explicit BusyOverlay(QWidget* parent);

    // An empty label shows "处理中…".
    void setLabel(const QString& label);
    QString label() const;
    // Shows the "取消" button, which emits cancelRequested.
    void setCancellable(bool cancellable);
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_label;
    QPushButton* m_cancel;
};

}  // namespace tessaly

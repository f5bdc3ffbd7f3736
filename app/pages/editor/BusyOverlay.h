#pragma once

#include <QTimer>
#include <QWidget>

class QLabel;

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

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* m_label;
};

}  // namespace tessaly

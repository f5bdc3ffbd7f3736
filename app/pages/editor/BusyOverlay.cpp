/*
 * Builds the busy layer: a centred card holding a turning spinner, the progress text and an
 * optional cancel button over a translucent black fill. It tracks its parent's size through an
 * event filter on the parent, and starts hidden.
 */
#include "pages/editor/BusyOverlay.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/editor/Theme.h"

namespace tessaly {

namespace {

// A quarter-circle arc that turns while shown.
class Spinner : public QWidget {
public:
    // Each 16 ms tick turns the arc by 12 degrees, so a full turn takes 30 ticks, about 480 ms.
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(20, 20);
        m_timer.setInterval(16);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 12) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(theme::primary, 2.5, Qt::SolidLine, Qt::RoundCap));
        // Qt measures arc angles in sixteenths of a degree; this draws 270 degrees, and negating
        // the start makes it turn clockwise.
        painter.drawArc(QRectF(2, 2, 16, 16), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

}  // namespace

BusyOverlay::BusyOverlay(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("busyOverlay"));
    auto* layout = new QVBoxLayout(this);
    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("busyCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(24, 18, 24, 18);
    row->setSpacing(16);
    row->addWidget(new Spinner(card));
    m_label = new QLabel(card);
    row->addWidget(m_label);
    m_cancel = new QPushButton(QStringLiteral("取消"), card);
    m_cancel->hide();
    // Disabling on click keeps further clicks from emitting cancelRequested again.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        m_cancel->setEnabled(false);
        emit cancelRequested();
    });
    row->addWidget(m_cancel);
    layout->addWidget(card, 0, Qt::AlignCenter);
    setLabel({});
    // The parent must not be null.
    parent->installEventFilter(this);
    hide();
}

void BusyOverlay::setLabel(const QString& label) {
    m_label->setText(label.isEmpty() ? QStringLiteral("处理中…") : label);
}

QString BusyOverlay::label() const {
    return m_label->text();
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(0x66000000));
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Returning false lets the parent handle its own resize too.
    if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
    return false;
}

void BusyOverlay::setCancellable(bool cancellable) {
    // Re-enabled only when the button goes from hidden to shown, so a clicked button stays
    // disabled while the same task remains cancellable.
    if (cancellable && !m_cancel->isVisible()) m_cancel->setEnabled(true);
    m_cancel->setVisible(cancellable);
}

}  // namespace tessaly

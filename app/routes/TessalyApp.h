#pragma once

#include <QString>
#include <QWidget>

namespace tessaly {

class ServiceRegistry;

// The application's frameless top-level window: it shows the route's screen, lets the user
// resize it from its edges, and keeps its size and position for the next run.
class TessalyApp : public QWidget {
    Q_OBJECT

public:
    static constexpr QSize kDefaultSize{1280, 720};
    static constexpr QSize kMinimumSize{1024, 640};

    // `settingsPath` is where the window's geometry is kept; empty keeps nothing.
    TessalyApp(ServiceRegistry& services, QString settingsPath, QWidget* parent = nullptr);

    // The window settings for its first showing: size, place (the last one, else centred on the
    // screen under the cursor), minimum size and title.
    void prepareWindow();
    QWidget* screen() const { return m_screen; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& position) const;
    void saveGeometry() const;

    QString m_settingsPath;
    QWidget* m_screen;
    bool m_edgeCursor = false;
};

}  // namespace tessaly

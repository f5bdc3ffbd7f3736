/*
 * Starts the application in order: the toolkit, the host's start hook and native-event forwarder,
 * names, look and translations, the services, then the main window, which is shown on the first
 * event-loop turn. The first command-line argument, when present, is opened before the loop runs.
 * The forwarder and the window live on this function's stack, which stays alive until app.exec
 * returns, so the filter and the deferred lambda's references stay valid throughout.
 */
#include "main.h"

#include <optional>

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include "di/Injector.h"
#include "di/ServiceRegistry.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/Theme.h"
#include "routes/TessalyApp.h"
#include "routes/Translations.h"

namespace tessaly {

namespace {

// Fusion's standard palette recoloured from the theme, disabled texts greyed, then the theme's
// style sheet applied on top.
void applyTheme(QApplication& app) {
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette palette = app.style()->standardPalette();
    palette.setColor(QPalette::Window, theme::surface);
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::WindowText, theme::onSurface);
    palette.setColor(QPalette::Text, theme::onSurface);
    palette.setColor(QPalette::ButtonText, theme::onSurface);
    palette.setColor(QPalette::Highlight, theme::primary);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, theme::disabled);
    palette.setColor(QPalette::Disabled, QPalette::Text, theme::disabled);
    app.setPalette(palette);
    app.setStyleSheet(theme::styleSheet());
}

class NativeEventForwarder : public QAbstractNativeEventFilter {
public:
    explicit NativeEventForwarder(std::function<void(const QByteArray&, void*)> forward)
        : m_forward(std::move(forward)) {}
    // Passes every native message to the host and returns false so the toolkit still handles it.
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        m_forward(type, message);
        return false;
    }

private:
    std::function<void(const QByteArray&, void*)> m_forward;
};

}  // namespace

int runTessaly(int argc, char** argv, const HostHooks& hooks) {
    // The application object must exist before any hook or widget; applicationStarted runs right
    // after it.
    QApplication app(argc, argv);
    if (hooks.applicationStarted) hooks.applicationStarted();
    // Held in an optional on this stack so the filter has a fixed address for
    // installNativeEventFilter and lives until the loop ends.
    std::optional<NativeEventForwarder> forwarder;
    if (hooks.nativeEvent) {
        forwarder.emplace(hooks.nativeEvent);
        app.installNativeEventFilter(&*forwarder);
    }
    QApplication::setApplicationName(QStringLiteral("Tessaly"));
    QApplication::setApplicationDisplayName(QStringLiteral("Tessaly"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tessaly"));
    applyTheme(app);
    if (!installChineseTranslations(app)) qWarning("Qt's Chinese translations were not found");

    ServiceRegistry services;
    Injector::registerAll(services);

    // The window takes its settings path from the EditorController that the injector registered.
    TessalyApp window(services, services.get<EditorController>().settingsPath());
    window.prepareWindow();
    // Shown once the first screen is built, then focused.
    QTimer::singleShot(0, &window, [&window, &hooks] {
        window.show();
        window.raise();
        window.activateWindow();
        // The host gets the native handle only after show, when it is sure to exist.
        if (hooks.windowShown) hooks.windowShown(static_cast<std::uintptr_t>(window.winId()));
    });

    const QStringList arguments = QApplication::arguments();
    // Started now, so the offer of a recovery, made once the window is up, waits for this
    // document; its own recovery is offered when it is open.
    if (arguments.size() > 1) services.get<EditorController>().openFile(arguments.at(1));
    return app.exec();
}

}  // namespace tessaly

#include "routes/AppRouter.h"

#include <array>
#include <functional>

#include "di/ServiceRegistry.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/EditorView.h"

namespace tessaly::AppRouter {

namespace {

struct Route {
    QString path;
    QString name;
    std::function<QWidget*(ServiceRegistry&, QWidget*)> build;
};

const std::array<Route, 1>& routes() {
    static const std::array<Route, 1> table = {
        Route{QStringLiteral("/"), QStringLiteral("editor"),
              [](ServiceRegistry& services, QWidget* parent) -> QWidget* {
                  return new EditorView(services.get<EditorController>(), parent);
              }}};
    return table;
}

}  // namespace

QWidget* build(const QString& path, ServiceRegistry& services, QWidget* parent) {
    for (const Route& route : routes()) {
        if (route.path == path) return route.build(services, parent);
    }
    return nullptr;
}

}  // namespace tessaly::AppRouter

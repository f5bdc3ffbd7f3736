#pragma once

#include <QString>

class QWidget;

namespace tessaly {

class ServiceRegistry;

// The application's routes; there is one, "/" ("editor"), the editor screen.
namespace AppRouter {

inline const QString kInitialPath = QStringLiteral("/");

// The screen of `path`, or null for a path without a route.
QWidget* build(const QString& path, ServiceRegistry& services, QWidget* parent);

}  // namespace AppRouter

}  // namespace tessaly

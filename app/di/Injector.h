#pragma once

#include <functional>
#include <memory>

namespace tessaly {

class FileDialogs;
class ServiceRegistry;

// The application's services: the file service, recent files and thumbnails, the file
// dialogs, then the controller built from them.
namespace Injector {

// `dialogs` makes the file dialogs; tests pass their own.
void registerAll(ServiceRegistry& registry, std::function<std::unique_ptr<FileDialogs>()> dialogs = {});
void registerEditorServices(ServiceRegistry& registry,
                            std::function<std::unique_ptr<FileDialogs>()> dialogs = {});
void registerEditorController(ServiceRegistry& registry);

}  // namespace Injector

}  // namespace tessaly

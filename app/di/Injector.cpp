/*
 * Registers the editor's services in a ServiceRegistry as lazy singletons: the file, recent-files
 * and thumbnail services, the file dialogs, and an EditorController whose factory pulls those four
 * from the registry. Nothing is built here. Each object is made on its first get, so the
 * controller's dependencies are created before it and, by the registry's reverse-order teardown,
 * destroyed after it.
 */
#include "di/Injector.h"

#include "di/ServiceRegistry.h"
#include "editor/services/FileService.h"
#include "editor/services/RecentFilesService.h"
#include "editor/services/ThumbnailService.h"
#include "pages/editor/EditorController.h"
#include "pages/editor/FileDialogs.h"

namespace tessaly::Injector {

void registerAll(ServiceRegistry& registry, std::function<std::unique_ptr<FileDialogs>()> dialogs) {
    registerEditorServices(registry, std::move(dialogs));
    registerEditorController(registry);
}

void registerEditorServices(ServiceRegistry& registry,
                            std::function<std::unique_ptr<FileDialogs>()> dialogs) {
    registry.registerLazySingleton<FileService>(
        [](ServiceRegistry&) { return std::make_unique<FileService>(); });
    registry.registerLazySingleton<RecentFilesService>(
        [](ServiceRegistry&) { return std::make_unique<RecentFilesService>(); });
    registry.registerLazySingleton<ThumbnailService>(
        [](ServiceRegistry&) { return std::make_unique<ThumbnailService>(); });
    registry.registerLazySingleton<FileDialogs>([dialogs = std::move(dialogs)](ServiceRegistry&) {
        // An empty `dialogs` function falls back to the native dialogs. The function is moved into
        // the factory and runs only on the first get, since the registry keeps the instance.
        return dialogs ? dialogs() : std::make_unique<NativeFileDialogs>();
    });
}

void registerEditorController(ServiceRegistry& registry) {
    registry.registerLazySingleton<EditorController>([](ServiceRegistry& services) {
        return std::make_unique<EditorController>(
            services.get<FileService>(), services.get<RecentFilesService>(), services.get<ThumbnailService>(),
            services.get<FileDialogs>());
    });
}

}  // namespace tessaly::Injector

#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace tessaly {

// Lazily created singletons by type: each is built by its factory on first request and then
// shared. The registry owns them and destroys them in the reverse order of their creation, so
// a service goes before those it was built from.
class ServiceRegistry {
public:
    ServiceRegistry() = default;
    ~ServiceRegistry() {
        while (!m_created.empty()) m_created.pop_back();
    }
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;

    template <class T>
    void registerLazySingleton(std::function<std::unique_ptr<T>(ServiceRegistry&)> factory) {
        m_factories[typeid(T)] = [factory = std::move(factory)](ServiceRegistry& registry) {
            return std::shared_ptr<void>(factory(registry));
        };
    }

    template <class T>
    bool isRegistered() const {
        return m_factories.contains(typeid(T));
    }

    // Throws std::logic_error for a type nobody registered.
    template <class T>
    T& get() {
        const std::type_index key(typeid(T));
        if (const auto found = m_instances.find(key); found != m_instances.end())
            return *static_cast<T*>(found->second);
        const auto factory = m_factories.find(key);
        if (factory == m_factories.end())
            throw std::logic_error(std::string("Not registered: ") + typeid(T).name());
        std::shared_ptr<void> instance = factory->second(*this);
        T* pointer = static_cast<T*>(instance.get());
        m_created.push_back(std::move(instance));
        m_instances.emplace(key, pointer);
        return *pointer;
    }

private:
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>(ServiceRegistry&)>> m_factories;
    std::unordered_map<std::type_index, void*> m_instances;
    std::vector<std::shared_ptr<void>> m_created;
};

}  // namespace tessaly

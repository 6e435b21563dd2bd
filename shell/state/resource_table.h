// Objects that commands hand to pages by resource id. Filled by command groups on the main
// thread or workers, cleared by the exit clean-up. Ids come back from pages: a lookup of an
// unknown id is an ordinary miss, never a failure of the table.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "runtime/sync.h"
#include "support/result.h"

namespace tc {

using ResourceId = std::uint32_t;

class Resource {
public:
    virtual ~Resource() = default;
    // The kind as error texts name it ("image", "menu item").
    virtual const char* kind_name() const { return "resource"; }
};

// "no resource with id {id}"; "resource {id} is of kind `{kind}`, not `{wanted}`".
inline Error resource_missing_error(ResourceId id) {
    return make_error("no resource with id " + std::to_string(id));
}
inline Error resource_kind_error(ResourceId id, const Resource& found, const char* wanted) {
    return make_error("resource " + std::to_string(id) + " is of kind `" + found.kind_name() +
                      "`, not `" + wanted + "`");
}

class ResourceTable {
public:
    ResourceId add(std::shared_ptr<Resource> resource) {
        const ResourceId id = m_next_id++;
        m_resources.emplace(id, std::move(resource));
        return id;
    }
    std::shared_ptr<Resource> get(ResourceId id) const {
        auto it = m_resources.find(id);
        return it == m_resources.end() ? nullptr : it->second;
    }
    // The resource `id` as a T (a Resource with a static `kKindName`); an id that names
    // nothing, or a resource of another kind, is an error with a text for the page.
    template <class T>
    Result<std::shared_ptr<T>> get_as(ResourceId id) const {
        std::shared_ptr<Resource> found = get(id);
        if (!found) return resource_missing_error(id);
        auto typed = std::dynamic_pointer_cast<T>(found);
        if (!typed) return resource_kind_error(id, *found, T::kKindName);
        return typed;
    }
    // Takes the resource out of the table; null when the id names none.
    std::shared_ptr<Resource> take(ResourceId id) {
        auto node = m_resources.extract(id);
        return node ? std::move(node.mapped()) : nullptr;
    }
    // The id under which `resource` is held, if it is.
    std::optional<ResourceId> id_of(const Resource* resource) const {
        for (const auto& [id, held] : m_resources) {
            if (held.get() == resource) return id;
        }
        return std::nullopt;
    }
    // Empties the table and hands over what it held, for the caller to release after the
    // table's lock (a resource's clean-up is its module's code). Ids are not reused.
    std::map<ResourceId, std::shared_ptr<Resource>> take_all() {
        return std::exchange(m_resources, {});
    }
    std::size_t size() const { return m_resources.size(); }

private:
    std::map<ResourceId, std::shared_ptr<Resource>> m_resources;
    ResourceId m_next_id = 1;
};

using SharedResourceTable = std::shared_ptr<Mutex<ResourceTable>>;

inline SharedResourceTable make_resource_table() {
    return std::make_shared<Mutex<ResourceTable>>();
}

// Empties `table`; what it held is released after the table's lock, since a resource's
// clean-up is its module's code.
inline void release_all(const SharedResourceTable& table) {
    auto released = unwrap(table->lock())->take_all();
}

}  // namespace tc

// Reads the menu group's item arguments (page input) into plans: references to existing
// items ([rid, kind]) and option objects of new ones, nested. Only the JSON shape is checked
// here; the menu group resolves references and makes the items once the whole plan is sound.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/groups/menu_model.h"
#include "support/json_value.h"
#include "support/result.h"

namespace tc {

struct ItemRef {
    ResourceId rid = 0;
    MenuItemKind kind = MenuItemKind::MenuItem;
};

struct ItemPlan {
    // Set for a reference to an existing item; the rest is then unused.
    std::optional<ItemRef> ref;
    MenuItemSpec spec;
    bool id_given = false;
    bool about_given = false;
    bool text_given = false;
    std::optional<ResourceId> icon;
    std::vector<ItemPlan> items;
};

// `[rid, kind]`. Errors are the detail after the argument prefix.
Result<ItemRef> read_item_ref(const JsonValue& value);
// The `options` of `new` for `kind` (absent or null reads as no options).
Result<ItemPlan> read_item_options(MenuItemKind kind, const JsonValue* options);
// An `items` argument: an array of references and option objects, or a single one of them.
Result<std::vector<ItemPlan>> read_item_entries(const JsonValue& value);

}  // namespace tc

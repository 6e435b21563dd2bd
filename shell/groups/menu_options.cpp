/*
 * Turns JSON menu options into ItemPlans, which hold the spec for a new item, flags for which
 * fields were given, an icon rid and any nested plans. read_item_options is the entry point for
 * one item of a known kind. read_options_object reads only the fields that has_property allows for
 * that kind, in a fixed order. Nested "items" go through read_item_entries and read_entry, which
 * read objects recursively with a kind inferred by kind_of_options and read anything else as a
 * [rid, kind] reference. The first bad field ends the read with its error, and no plan is
 * returned.
 */
#include "shell/groups/menu_options.h"

#include <fmt/format.h>

#include "shell/groups/command_table.h"
#include "shell/groups/menu_accelerator.h"
#include "support/url.h"

namespace tc {

namespace {

// Option fields name themselves in their errors ("field `text`: ..."); the menu group puts
// the argument's prefix in front.
constexpr auto kNamed = NestedArg::FieldErrors::Named;

Status read_about(const JsonValue& value, AboutMetadata& about) {
    // Null leaves about untouched, and absent fields keep their earlier values; only the fields
    // that are given overwrite.
    if (value.is_null()) return ok_status();
    if (!value.is_object()) return make_error("field `item`: About expects an object of metadata");
    const NestedArg metadata(value, kNamed);
    const struct {
        const char* name;
        std::string AboutMetadata::*field;
    } fields[] = {{"name", &AboutMetadata::name},
                  {"version", &AboutMetadata::version},
                  {"comments", &AboutMetadata::comments},
                  {"copyright", &AboutMetadata::copyright},
                  {"website", &AboutMetadata::website}};
    for (const auto& f : fields) {
        TC_ASSIGN_OR_RETURN(std::optional<std::string> text,
                            metadata.get_optional<std::string>(f.name));
        // The member pointer writes each value into the AboutMetadata field named beside it.
        if (text) about.*f.field = std::move(*text);
    }
    // The dialog opens the website with the desktop's handler when clicked: web addresses
    // only, never a file or another program's scheme.
    if (!about.website.empty()) {
        // An empty website skips this check; any address that does not parse, or whose scheme is
        // not http or https, is refused.
        auto url = parse_url(about.website);
        if (!url.ok() || (url->scheme() != "https" && url->scheme() != "http")) {
            return make_error("field `website`: expected an http or https address");
        }
    }
    return ok_status();
}

Status read_predefined(const JsonValue& value, ItemPlan& plan) {
    // The string form accepts any name that parse_predefined knows, which excludes About.
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        auto item = parse_predefined(name);
        if (!item) return make_error(fmt::format("unknown predefined item `{}`", name));
        plan.spec.predefined = *item;
        return ok_status();
    }
    // The object must have exactly one key, About; an object with any extra key falls through to
    // the error below.
    if (value.is_object() && value.size() == 1 && value.contains("About")) {
        plan.spec.predefined = PredefinedItem::About;
        plan.about_given = true;
        return read_about(value["About"], plan.spec.about);
    }
    return make_error("field `item`: expected the name of a predefined item or {\"About\": {...}}");
}

Result<ItemPlan> read_options_object(MenuItemKind kind, const NestedArg& options) {
    ItemPlan plan;
    plan.spec.kind = kind;
    TC_ASSIGN_OR_RETURN(std::optional<std::string> id, options.get_optional<std::string>("id"));
    if (id) {
        plan.spec.id = std::move(*id);
        plan.id_given = true;
    }
    // item is required only for Predefined, and a Predefined item may omit text because
    // predefined_text supplies one; every other kind that has Text must give it.
    if (kind == MenuItemKind::Predefined) {
        const JsonValue* item = options.find("item");
        if (!item || item->is_null()) return options.error("missing field `item`");
        TC_TRY(read_predefined(*item, plan));
    }
    if (has_property(kind, ItemProperty::Text)) {
        TC_ASSIGN_OR_RETURN(std::optional<std::string> text,
                            options.get_optional<std::string>("text"));
        if (text) {
            plan.spec.text = std::move(*text);
            plan.text_given = true;
        } else if (kind != MenuItemKind::Predefined) {
            return options.error("missing field `text`");
        }
    }
    if (has_property(kind, ItemProperty::Enabled)) {
        TC_ASSIGN_OR_RETURN(std::optional<bool> enabled, options.get_optional<bool>("enabled"));
        // Unless given, enabled defaults to true and checked defaults to false.
        plan.spec.enabled = enabled.value_or(true);
    }
    if (has_property(kind, ItemProperty::Accelerator)) {
        TC_ASSIGN_OR_RETURN(std::optional<std::string> accelerator,
                            options.get_optional<std::string>("accelerator"));
        if (accelerator) {
            TC_ASSIGN_OR_RETURN(Accelerator parsed, parse_accelerator(*accelerator));
            plan.spec.accelerator = parsed;
        }
    }
    if (has_property(kind, ItemProperty::Checked)) {
        TC_ASSIGN_OR_RETURN(std::optional<bool> checked, options.get_optional<bool>("checked"));
        plan.spec.checked = checked.value_or(false);
    }
    if (has_property(kind, ItemProperty::Icon)) {
        // Only the rid number is read here; no image is looked up.
        TC_ASSIGN_OR_RETURN(plan.icon, options.get_optional<std::uint32_t>("icon"));
    }
    if (kind == MenuItemKind::Menu || kind == MenuItemKind::Submenu) {
        // Each nested entry is read through read_item_entries, so nested objects come back through
        // this function.
        if (const JsonValue* items = options.find("items"); items && !items->is_null()) {
            TC_ASSIGN_OR_RETURN(plan.items, read_item_entries(*items));
        }
    }
    return plan;
}

// The kind of a nested option object, from the fields it has.
MenuItemKind kind_of_options(const JsonValue& options) {
    // The order decides the kind: an object with both item and checked is Predefined, one with
    // none of the four fields is MenuItem, and a Menu never results.
    if (options.contains("item")) return MenuItemKind::Predefined;
    if (options.contains("checked")) return MenuItemKind::Check;
    if (options.contains("icon")) return MenuItemKind::Icon;
    if (options.contains("items")) return MenuItemKind::Submenu;
    return MenuItemKind::MenuItem;
}

Result<ItemPlan> read_entry(const JsonValue& value) {
    if (value.is_object())
        return read_options_object(kind_of_options(value), NestedArg(value, kNamed));
    // A non-object entry must be a reference; its plan carries only ref, and its spec stays at its
    // defaults.
    TC_ASSIGN_OR_RETURN(ItemRef ref, read_item_ref(value));
    ItemPlan plan;
    plan.ref = ref;
    return plan;
}

}  // namespace

Result<ItemRef> read_item_ref(const JsonValue& value) {
    const auto shape = [] { return make_error("expected an item reference [rid, kind]"); };
    // [7, "Check"] gives rid 7 with kind Check. A bad shape, or a first element that does not read
    // as a uint32, gives the shape error, while an unknown kind name gets its own error.
    if (!value.is_array() || value.size() != 2 || !value[1].is_string()) return shape();
    auto rid = read_json_as<std::uint32_t>(value[0]);
    if (!rid.ok()) return shape();
    const auto& name = value[1].get_ref<const std::string&>();
    auto kind = parse_kind(name);
    if (!kind) return make_error(fmt::format("unknown menu item kind `{}`", name));
    return ItemRef{rid.value(), *kind};
}

Result<ItemPlan> read_item_options(MenuItemKind kind, const JsonValue* options) {
    static const JsonValue kEmpty = JsonValue::object();
    // Absent or null options are read as {}: defaults apply, but kinds that need text still fail
    // with missing field `text`.
    if (options == nullptr || options->is_null()) options = &kEmpty;
    const NestedArg view(*options, kNamed);
    if (!options->is_object()) return view.invalid_type(*options, "a map");
    return read_options_object(kind, view);
}

Result<std::vector<ItemPlan>> read_item_entries(const JsonValue& value) {
    std::vector<ItemPlan> plans;
    // One reference ([rid, kind]) or one option object given on its own.
    if (value.is_object() || (value.is_array() && !value.empty() && value[0].is_number())) {
        TC_ASSIGN_OR_RETURN(ItemPlan plan, read_entry(value));
        plans.push_back(std::move(plan));
        return plans;
    }
    if (!value.is_array()) return NestedArg(value).invalid_type(value, "a sequence of items");
    for (const JsonValue& entry : value) {
        TC_ASSIGN_OR_RETURN(ItemPlan plan, read_entry(entry));
        plans.push_back(std::move(plan));
    }
    return plans;
}

}  // namespace tc

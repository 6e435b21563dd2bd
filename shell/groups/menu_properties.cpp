// The menu item property commands: read or change the text, enabled and checked state,
// accelerator or icon of `rid` of `kind`, which must be one of the kinds that have it.
#include "shell/groups/menu_accelerator.h"
#include "shell/groups/menu_call.h"

namespace tc::menu_detail {

namespace {

// Gives the noun for the "a {kind} has no {property}" error; the empty string after the switch is
// reached only for a value outside the listed enumerators.
const char* property_name(ItemProperty property) {
    switch (property) {
    case ItemProperty::Text:
        return "text";
    case ItemProperty::Enabled:
        return "enabled state";
    case ItemProperty::Checked:
        return "checked state";
    case ItemProperty::Accelerator:
        return "accelerator";
    case ItemProperty::Icon:
        return "icon";
    }
    return "";
}

// This is the shared path of every property command. It reads the target rid and kind from the
// arguments and rejects a kind without `property` before any hop to the main thread. It then runs
// the lookup and `work` together inside that hop, so the item is read and changed there.
template <class Work>
CommandResult with_property(const GroupHandle& app, Invoke& call, const Args& args,
                            ItemProperty property, Work work) {
    TC_ASSIGN_OR_RETURN(Target target, target_arguments(args));
    if (!has_property(target.kind, property)) {
        return args.error(
            "kind", fmt::format("a {} has no {}", kind_name(target.kind), property_name(property)));
    }
    return on_main(app, call,
                   [target, work = std::move(work)](const MenuCall& ctx) -> CommandResult {
                       // If the lookup fails, its error ends the command before `work` runs, so a
                       // missing item is never touched.
                       TC_ASSIGN_OR_RETURN(Record item, lookup(ctx.table, target.rid, target.kind));
                       // `work` receives the looked-up record dereferenced; whatever it returns is
                       // the command's answer.
                       return work(ctx, *item);
                   });
}

}  // namespace

CommandResult menu_text(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    return with_property(app, call, args, ItemProperty::Text,
                         [](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             return JsonValue(item.text());
                         });
}

CommandResult menu_set_text(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    // The new text is read before the target, so a missing or mistyped `text` argument is reported
    // before any `rid` or `kind` error.
    TC_ASSIGN_OR_RETURN(std::string text, args.get<std::string>("text"));
    return with_property(app, call, args, ItemProperty::Text,
                         [text](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             item.set_text(text);
                             return JsonValue(nullptr);
                         });
}

CommandResult menu_is_enabled(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    return with_property(app, call, args, ItemProperty::Enabled,
                         [](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             return JsonValue(item.enabled());
                         });
}

CommandResult menu_set_enabled(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(bool enabled, args.get<bool>("enabled"));
    return with_property(app, call, args, ItemProperty::Enabled,
                         [enabled](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             item.set_enabled(enabled);
                             return JsonValue(nullptr);
                         });
}

CommandResult menu_is_checked(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    return with_property(app, call, args, ItemProperty::Checked,
                         [](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             return JsonValue(item.checked());
                         });
}

CommandResult menu_set_checked(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    TC_ASSIGN_OR_RETURN(bool checked, args.get<bool>("checked"));
    return with_property(app, call, args, ItemProperty::Checked,
                         [checked](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             item.set_checked(checked);
                             return JsonValue(nullptr);
                         });
}

CommandResult menu_set_accelerator(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    // A null accelerator stays empty and is passed on as such to `set_accelerator`; only a string
    // is parsed.
    TC_ASSIGN_OR_RETURN(std::optional<std::string> text,
                        args.get_nullable<std::string>("accelerator"));
    std::optional<Accelerator> accelerator;
    if (text) {
        auto parsed = parse_accelerator(*text);
        // The text is parsed on the calling side, so a malformed accelerator is reported against
        // the `accelerator` argument before the item is looked up.
        if (!parsed.ok()) return args.error("accelerator", parsed.error().message);
        accelerator = parsed.value();
    }
    return with_property(app, call, args, ItemProperty::Accelerator,
                         [accelerator](const MenuCall&, MenuItemRecord& item) -> CommandResult {
                             item.set_accelerator(accelerator);
                             return JsonValue(nullptr);
                         });
}

CommandResult menu_set_icon(const GroupHandle& app, Invoke& call) {
    TC_ASSIGN_OR_RETURN(Args args, Args::of(call));
    // `icon` is a resource id to be looked up in the page's table; null leaves `image` empty and
    // is handed to `set_icon` as an empty pointer.
    TC_ASSIGN_OR_RETURN(std::optional<std::uint32_t> icon,
                        args.get_nullable<std::uint32_t>("icon"));
    return with_property(app, call, args, ItemProperty::Icon,
                         [icon](const MenuCall& ctx, MenuItemRecord& item) -> CommandResult {
                             std::shared_ptr<const Image> image;
                             if (icon) {
                                 // The image is read under the table's read access from inside the
                                 // main-thread hop; if `icon_from_table` fails, the command
                                 // returns before `set_icon`, so the item keeps its old icon.
                                 TC_ASSIGN_OR_RETURN(
                                     image, ctx.table.read([&](const ResourceTable& table) {
                                         return icon_from_table(table, *icon);
                                     }));
                             }
                             item.set_icon(std::move(image));
                             return JsonValue(nullptr);
                         });
}

}  // namespace tc::menu_detail

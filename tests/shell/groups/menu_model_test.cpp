// The menu records without a toolkit: structure operations against the records and a native
// side that mirrors what it is told, activation, accelerators, and the readers of page
// arguments (accelerator texts, item options).
#include "shell/groups/menu_model.h"

#include <gtest/gtest.h>

#include <map>

#include "shell/groups/image_resource.h"
#include "shell/groups/menu_accelerator.h"
#include "shell/groups/menu_options.h"

namespace tc {
namespace {

// Keeps the children it is told about, so a test can compare it with the records.
class MirrorItem final : public NativeMenuItem {
public:
    // Fields are public so tests can read what the records told this item.
    explicit MirrorItem(NativeItemOptions options) : options(std::move(options)) {}
    void set_text(const std::string& text) override { options.text = text; }
    void set_enabled(bool enabled) override { options.enabled = enabled; }
    void set_checked(bool checked) override { options.checked = checked; }
    void set_accelerator(const std::optional<Accelerator>& accelerator) override {
        options.accelerator = accelerator;
    }
    void set_icon(std::shared_ptr<const Image> icon) override { options.icon = std::move(icon); }
    // static_pointer_cast relies on every child having come from MirrorMenus::make_item. ASSERT_LE
    // in a void method returns from this method only, but still fails the test.
    void insert(std::size_t position, std::shared_ptr<NativeMenuItem> child) override {
        ASSERT_LE(position, children.size());
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(position),
                        std::static_pointer_cast<MirrorItem>(child));
    }
    void remove(std::size_t position) override {
        ASSERT_LT(position, children.size());
        children.erase(children.begin() + static_cast<std::ptrdiff_t>(position));
    }
    // Uses the same format as the free render for records: ids joined by commas, with each submenu
    // followed by its own children in brackets. This lets the record tree and the native tree be
    // compared as strings.
    std::string render() const {
        std::string out;
        for (const auto& child : children) {
            if (!out.empty()) out += ',';
            out += child->options.id;
            if (child->options.kind == MenuItemKind::Submenu) out += '[' + child->render() + ']';
        }
        return out;
    }

    NativeItemOptions options;
    std::vector<std::shared_ptr<MirrorItem>> children;
};

class MirrorMenus final : public NativeMenus {
public:
    std::shared_ptr<NativeMenuItem> make_item(NativeItemOptions options) override {
        return std::make_shared<MirrorItem>(std::move(options));
    }
    // Showing a bar or a popup always succeeds and records nothing; only perform leaves a trace,
    // as (item, window) pairs.
    Status set_window_bar(const std::string&, std::shared_ptr<NativeMenuItem>) override {
        return ok_status();
    }
    Status popup(const std::string&, std::shared_ptr<NativeMenuItem>,
                 std::optional<Point>) override {
        return ok_status();
    }
    void perform(PredefinedItem item, const std::string& window, const AboutMetadata&) override {
        performed.emplace_back(item, window);
    }
    std::vector<std::pair<PredefinedItem, std::string>> performed;
};

std::string render(const MenuItemRecord& record) {
    std::string out;
    for (const auto& child : record.children()) {
        if (!out.empty()) out += ',';
        out += child->id();
        if (child->kind() == MenuItemKind::Submenu) out += '[' + render(*child) + ']';
    }
    return out;
}

class MenuRecords : public ::testing::Test {
public:
    // at() throws on an unknown id, so a mistyped id fails loudly instead of creating an empty
    // entry.
    std::shared_ptr<MenuItemRecord> operator[](const std::string& id) { return m_items.at(id); }

protected:
    // Both callbacks capture `this`: natives hands out the fixture's mirror, and raise appends
    // each raised id to m_raised.
    MenuRecords() {
        auto env = std::make_shared<MenuEnvironment>();
        env->natives = [this] { return &m_natives; };
        env->raise = [this](const std::string& id) { m_raised.push_back(id); };
        m_env = env;
    }

    // Each record's text equals its id. m_items keeps the record alive under that id until a test
    // erases it.
    std::shared_ptr<MenuItemRecord> make(MenuItemKind kind, const std::string& id,
                                         MenuItemSpec spec = {}) {
        spec.kind = kind;
        spec.id = id;
        spec.text = id;
        m_items[id] = unwrap(MenuItemRecord::make(spec, m_env));
        return m_items[id];
    }
    // The cast holds only because every native here comes from MirrorMenus.
    static const MirrorItem& mirror(const MenuItemRecord& record) {
        return static_cast<const MirrorItem&>(*record.native());
    }

    MirrorMenus m_natives;
    std::vector<std::string> m_raised;
    std::shared_ptr<const MenuEnvironment> m_env;
    std::map<std::string, std::shared_ptr<MenuItemRecord>> m_items;
};

TEST_F(MenuRecords, StructureOperationsKeepRecordsAndNativeInStepAndRefuseBadInputUnchanged) {
    make(MenuItemKind::Menu, "m");
    make(MenuItemKind::Menu, "m2");
    make(MenuItemKind::Submenu, "s");
    make(MenuItemKind::Submenu, "t");
    for (const char* id : {"a", "b", "c"}) make(MenuItemKind::MenuItem, id);
    using Op = std::function<Status(MenuRecords&)>;
    // Each helper returns an Op that looks its records up only when run. The ids are captured by
    // value, so the table can outlive this scope.
    const auto insert = [](const char* target, std::size_t at, std::vector<const char*> ids) {
        return Op([=](MenuRecords& t) {
            std::vector<std::shared_ptr<MenuItemRecord>> items;
            for (const char* id : ids) items.push_back(t[id]);
            return t[target]->insert(at, items);
        });
    };
    const auto remove = [](const char* target, const char* id) {
        return Op([=](MenuRecords& t) { return t[target]->remove(*t[id]); });
    };
    // Cases run in order against shared records, so each render is the state of m after that case
    // and all earlier ones. A refused case must leave both renders as they were. "remove the first
    // occurrence" takes the c held directly by m, not the one inside s; afterwards c is only in s,
    // so removing it from m is refused. In "a submenu into its own child" the batch also holds a,
    // and a is not added either.
    static const struct {
        const char* what;
        Op op;
        const char* error;   // "" for success
        const char* render;  // of "m"
    } cases[] = {
        {"append two", insert("m", 0, {"a", "b"}), "", "a,b"},
        {"insert a submenu between", insert("m", 1, {"s"}), "", "a,s[],b"},
        {"fill the submenu", insert("s", 0, {"c", "t"}), "", "a,s[c,t[]],b"},
        {"the same item twice", insert("m", 3, {"c"}), "", "a,s[c,t[]],b,c"},
        {"remove the first occurrence", remove("m", "c"), "", "a,s[c,t[]],b"},
        {"position past the end", insert("m", 4, {"a"}),
         "position 4 is out of range for a menu of 3 items", "a,s[c,t[]],b"},
        {"a submenu into itself", insert("s", 0, {"s"}),
         "submenu `s` cannot be added into itself or into one of its own submenus", "a,s[c,t[]],b"},
        {"a submenu into its own child", insert("t", 0, {"a", "s"}),
         "submenu `s` cannot be added into itself or into one of its own submenus", "a,s[c,t[]],b"},
        {"a menu as an item", insert("s", 0, {"m2"}),
         "menu `m2` is a Menu and cannot be an item of another menu", "a,s[c,t[]],b"},
        {"items into a plain item", insert("a", 0, {"b"}), "a MenuItem holds no items",
         "a,s[c,t[]],b"},
        {"remove what is not there", remove("m", "c"), "item `c` is not in this menu",
         "a,s[c,t[]],b"},
        {"remove from below", remove("s", "c"), "", "a,s[t[]],b"},
        {"removed item used again", remove("s", "c"), "item `c` is not in this menu", "a,s[t[]],b"},
    };
    for (const auto& c : cases) {
        Status status = c.op(*this);
        EXPECT_EQ(status.ok() ? std::string() : status.error().message, c.error) << c.what;
        EXPECT_EQ(render(*(*this)["m"]), c.render) << c.what;
        // The mirror must match the records after every case, refused ones included.
        EXPECT_EQ(mirror(*(*this)["m"]).render(), c.render) << c.what << " (native)";
    }
    // remove_at hands the item back, or nothing past the end.
    EXPECT_EQ((*this)["m"]->remove_at(1), (*this)["s"]);
    // Index 5 is past the two remaining items, so nothing is removed and the mirror still shows
    // a,b.
    EXPECT_EQ((*this)["m"]->remove_at(5), nullptr);
    EXPECT_EQ(mirror(*(*this)["m"]).render(), "a,b");
    // find looks below submenus too.
    ASSERT_TRUE((*this)["m"]->insert(0, {(*this)["s"]}).ok());
    // t is a child of s, not of m, so finding it shows the search descends into submenus.
    EXPECT_EQ((*this)["m"]->find("t"), (*this)["t"]);
    EXPECT_EQ((*this)["m"]->find("zz"), nullptr);
}

// Nodes a walk of `record` visits: the records' own count when menus form a tree.
std::size_t walked(const MenuItemRecord& record) {
    std::size_t count = 1;
    for (const auto& child : record.children()) count += walked(*child);
    return count;
}

TEST_F(MenuRecords, ASubmenuHasOneParentAtATimeSoMenusStayTrees) {
    make(MenuItemKind::Menu, "m");
    make(MenuItemKind::Menu, "m2");
    make(MenuItemKind::Submenu, "s");
    make(MenuItemKind::Submenu, "t");
    make(MenuItemKind::MenuItem, "a");
    ASSERT_TRUE((*this)["m"]->insert(0, {(*this)["s"], (*this)["a"]}).ok());
    // Each refused insert must leave m as s[],a and m2 empty, in the records and in the mirror. In
    // the third case the whole batch is refused, so even the plain item a is not added.
    static const struct {
        const char* target;
        std::vector<const char*> ids;
        const char* error;
    } refused[] = {
        {"m2", {"s"}, "submenu `s` is already in menu `m`; remove it from there first"},
        {"m", {"s"}, "submenu `s` is already in menu `m`; remove it from there first"},
        {"m2", {"a", "t", "t"}, "submenu `t` is given more than once"},
    };
    for (const auto& c : refused) {
        std::vector<std::shared_ptr<MenuItemRecord>> items;
        for (const char* id : c.ids) items.push_back((*this)[id]);
        Status status = (*this)[c.target]->insert(0, items);
        EXPECT_EQ(status.ok() ? std::string() : status.error().message, c.error) << c.target;
        EXPECT_EQ(render(*(*this)["m"]), "s[],a");
        EXPECT_EQ(render(*(*this)["m2"]), "");
        EXPECT_EQ(mirror(*(*this)["m2"]).render(), "");
    }
    // Plain items may stand in several menus.
    EXPECT_TRUE((*this)["m2"]->insert(0, {(*this)["a"]}).ok());
    // Taken out, the submenu may go elsewhere; a parent that is gone holds nothing.
    ASSERT_TRUE((*this)["m"]->remove(*(*this)["s"]).ok());
    // Position 1 is the end of m2, which so far holds only a.
    ASSERT_TRUE((*this)["m2"]->insert(1, {(*this)["s"]}).ok());
    EXPECT_EQ(render(*(*this)["m2"]), "a,s[]");
    // Erasing m2 drops the fixture's reference to it. The test then expects s, which was inside
    // m2, to be accepted by m.
    m_items.erase("m2");
    EXPECT_TRUE((*this)["m"]->insert(0, {(*this)["s"]}).ok());
    EXPECT_EQ(render(*(*this)["m"]), "s[],a");
}

TEST_F(MenuRecords, DeepMenusAreWalkedOnceEach) {
    // Sixty levels built top-down: each new submenu goes into the last one.
    auto root = make(MenuItemKind::Menu, "root");
    auto parent = root;
    for (int level = 0; level < 60; ++level) {
        auto submenu = make(MenuItemKind::Submenu, "level-" + std::to_string(level));
        ASSERT_TRUE(parent->insert(0, {submenu}).ok());
        parent = submenu;
    }
    ASSERT_TRUE(parent->insert(0, {make(MenuItemKind::MenuItem, "leaf")}).ok());
    EXPECT_EQ(root->find("leaf"), (*this)["leaf"]);
    EXPECT_EQ(root->find("missing"), nullptr);
    // root, 60 levels and leaf: 1 + 60 + 1 = 62.
    EXPECT_EQ(walked(*root), 62u);

    // Built bottom-up with each level offered twice (a tree of 2^60 paths if shared): the
    // second offer is refused, so the walk stays linear.
    auto below = make(MenuItemKind::MenuItem, "bottom");
    for (int level = 0; level < 60; ++level) {
        auto submenu = make(MenuItemKind::Submenu, "up-" + std::to_string(level));
        ASSERT_TRUE(submenu->insert(0, {below}).ok());
        // At level 0, below is the plain item bottom, which may appear more than once and is not
        // offered twice. From level 1 on, below is a submenu already inside this submenu, so the
        // second insert must fail.
        if (below->is_container()) {
            EXPECT_FALSE(submenu->insert(1, {below}).ok()) << level;
        }
        below = submenu;
    }
    auto top = make(MenuItemKind::Menu, "top");
    ASSERT_TRUE(top->insert(0, {below}).ok());
    EXPECT_EQ(top->find("missing"), nullptr);
    // top, 60 submenus and bottom again give 62 distinct nodes, each visited once.
    EXPECT_EQ(walked(*top), 62u);
}

TEST_F(MenuRecords, ActivationFlipsChecksRaisesIdsAndLetsPredefinedItemsAct) {
    MenuItemSpec spec;
    auto check = make(MenuItemKind::Check, "check");
    auto plain = make(MenuItemKind::MenuItem, "plain");
    spec.enabled = false;
    auto off = make(MenuItemKind::MenuItem, "off", spec);
    // spec is reset so that enabled = false does not carry over to quit.
    spec = {};
    spec.predefined = PredefinedItem::Quit;
    auto quit = make(MenuItemKind::Predefined, "quit", spec);

    // Each activation of a check item flips its state, passes the new state to the native, and
    // raises its id.
    check->activate("main");
    EXPECT_TRUE(check->checked());
    EXPECT_TRUE(mirror(*check).options.checked);
    check->activate("main");
    EXPECT_FALSE(check->checked());
    plain->activate("main");
    off->activate("main");
    quit->activate("main");
    // The disabled item raises nothing. The predefined item raises nothing either, but is
    // performed once with the window it was activated in.
    EXPECT_EQ(m_raised, (std::vector<std::string>{"check", "check", "plain"}));
    ASSERT_EQ(m_natives.performed.size(), 1u);
    EXPECT_EQ(m_natives.performed[0], std::pair(PredefinedItem::Quit, std::string("main")));

    // A native item outliving its record activates nothing.
    auto native = plain->native();
    m_items.erase("plain");
    plain.reset();
    static_cast<MirrorItem&>(*native).options.on_activate("main");
    EXPECT_EQ(m_raised.size(), 3u);
}

TEST_F(MenuRecords, AcceleratorsWorkInTheWindowsThatShowTheMenu) {
    auto menu = make(MenuItemKind::Menu, "bar");
    auto sub = make(MenuItemKind::Submenu, "file");
    MenuItemSpec spec;
    spec.accelerator = unwrap(parse_accelerator("CmdOrCtrl+Shift+S"));
    auto save = make(MenuItemKind::MenuItem, "save", spec);
    spec = {};
    spec.predefined = PredefinedItem::Copy;
    spec.accelerator = predefined_accelerator(PredefinedItem::Copy);
    auto copy = make(MenuItemKind::Predefined, "copy", spec);
    spec.predefined = PredefinedItem::CloseWindow;
    spec.accelerator = predefined_accelerator(PredefinedItem::CloseWindow);
    auto close = make(MenuItemKind::Predefined, "close", spec);
    ASSERT_TRUE(sub->insert(0, {save, copy, close}).ok());
    ASSERT_TRUE(menu->insert(0, {sub}).ok());

    // Window, keysym and modifiers. The parsed "S" matches the lowercase 's' used here.
    const AcceleratorKey ctrl_shift_s{"main", 's', kModifierControl | kModifierShift};
    EXPECT_FALSE(menu->translate_accelerator(ctrl_shift_s)) << "not shown anywhere yet";
    menu->shown_in("main", true);
    // A different window, or a missing Shift, does not match.
    EXPECT_FALSE(menu->translate_accelerator({"other", 's', kModifierControl | kModifierShift}));
    EXPECT_FALSE(menu->translate_accelerator({"main", 's', kModifierControl}));
    EXPECT_TRUE(menu->translate_accelerator(ctrl_shift_s));
    EXPECT_EQ(m_raised, std::vector<std::string>{"save"});
    // The editing items leave their keys to the web view.
    EXPECT_FALSE(menu->translate_accelerator({"main", 'c', kModifierControl}));
    // Ctrl+W performs CloseWindow for the window it came from, and raises no id.
    EXPECT_TRUE(menu->translate_accelerator({"main", 'w', kModifierControl}));
    EXPECT_EQ(m_natives.performed.back(),
              std::pair(PredefinedItem::CloseWindow, std::string("main")));
    // Accelerators inside a disabled submenu do not fire, and fire again once it is enabled.
    sub->set_enabled(false);
    EXPECT_FALSE(menu->translate_accelerator(ctrl_shift_s)) << "inside a disabled submenu";
    sub->set_enabled(true);
    save->set_accelerator(std::nullopt);
    EXPECT_FALSE(menu->translate_accelerator(ctrl_shift_s));
    // Once the bar is no longer shown in main, even the predefined Ctrl+W is not translated.
    menu->shown_in("main", false);
    EXPECT_FALSE(menu->translate_accelerator({"main", 'w', kModifierControl}));
    // Across every attempt above, only save was raised.
    EXPECT_EQ(m_raised.size(), 1u);
}

TEST_F(MenuRecords, IconsAreCopiesOfThePagesImagesThatSetIconReplacesOrRemoves) {
    const Image red{{255, 0, 0, 255, 255, 0, 0, 255}, 2, 1};
    const Image blue{{0, 0, 255, 255}, 1, 1};
    ResourceTable table;
    const ResourceId red_rid = table.add(std::make_shared<ImageResource>(red));
    const ResourceId blue_rid = table.add(std::make_shared<ImageResource>(blue));
    MenuItemSpec spec;
    // icon_from_table looks the rid up and, per the test's end, gives the item its own copy of the
    // pixels.
    spec.icon = unwrap(icon_from_table(table, blue_rid));
    auto item = make(MenuItemKind::Icon, "ic", spec);
    ASSERT_TRUE(mirror(*item).options.icon);
    EXPECT_EQ(*mirror(*item).options.icon, blue) << "made with its icon";
    // The item record itself goes into the table as a third resource, so its rid names something
    // that is not an image; the test expects that rid to be 3.
    const ResourceId item_rid = table.add(item);

    // Cases run in order. A failed lookup leaves the icon as it was, which is why blue stays shown
    // through the two refused cases. After every case, item->icon() and the mirror must hold the
    // same pointer.
    static const struct {
        const char* what;
        std::optional<ResourceId> rid;  // nullopt: set_icon(null)
        const char* error;              // "" for success
        const Image* shown;             // nullptr: no icon
    } cases[] = {
        {"removed", std::nullopt, "", nullptr},
        {"set", red_rid, "", &red},
        {"replaced", blue_rid, "", &blue},
        {"a menu item is no image", item_rid, "resource 3 is of kind `menu item`, not `image`",
         &blue},
        {"a rid that names nothing", 99, "no resource with id 99", &blue},
        {"set again", red_rid, "", &red},
    };
    for (const auto& c : cases) {
        std::string error;
        if (!c.rid) {
            item->set_icon(nullptr);
        } else if (auto icon = icon_from_table(table, *c.rid); icon.ok()) {
            item->set_icon(std::move(icon).value());
        } else {
            error = icon.error().message;
        }
        EXPECT_EQ(error, c.error) << c.what;
        const auto& shown = mirror(*item).options.icon;
        EXPECT_EQ(item->icon(), shown) << c.what;
        ASSERT_EQ(shown != nullptr, c.shown != nullptr) << c.what;
        if (shown) {
            EXPECT_EQ(*shown, *c.shown) << c.what;
        }
    }
    // The item holds its own pixels: closing the image leaves the icon as it was.
    std::shared_ptr<Resource> closed = table.take(red_rid);
    EXPECT_NE(mirror(*item).options.icon->rgba.data(),
              static_cast<ImageResource&>(*closed).image().rgba.data());
    closed.reset();
    EXPECT_EQ(*mirror(*item).options.icon, red);
}

// Names are read without regard to case, as "commandorcontrol" shows. Letters become lowercase
// keysyms ("S" gives 's'), spaces around + are ignored, and in "Ctrl++" the second + is the key. A
// text with modifiers only, a key before the last part, or an unknown name, including a non-ASCII
// one, is refused.
TEST(MenuAccelerator, ReadsThePageForm) {
    static const struct {
        const char* text;
        std::uint32_t keysym;
        std::uint32_t modifiers;
        const char* error;
    } cases[] = {
        {"CmdOrCtrl+Shift+S", 's', kModifierControl | kModifierShift, nullptr},
        {"commandorcontrol+q", 'q', kModifierControl, nullptr},
        {"Alt+F4", 0xffc1, kModifierAlt, nullptr},
        {"Super+Enter", 0xff0d, kModifierSuper, nullptr},
        {"Ctrl + 1", '1', kModifierControl, nullptr},
        {"Ctrl++", '+', kModifierControl, nullptr},
        {"Shift+ArrowUp", 0xff52, kModifierShift, nullptr},
        {"F24", 0xffd5, 0, nullptr},
        {"", 0, 0, "invalid accelerator ``: empty part"},
        {"Ctrl+", 0, 0, "invalid accelerator `Ctrl+`: empty part"},
        {"Ctrl+Shift", 0, 0, "invalid accelerator `Ctrl+Shift`: no key"},
        {"Ctrl+S+T", 0, 0, "invalid accelerator `Ctrl+S+T`: a key may only come last"},
        {"Ctrl+Hyper+S", 0, 0, "invalid accelerator `Ctrl+Hyper+S`: unknown key `Hyper`"},
        {"F25", 0, 0, "invalid accelerator `F25`: unknown key `F25`"},
        {"Ctrl+é", 0, 0, "invalid accelerator `Ctrl+é`: unknown key `é`"},
    };
    for (const auto& c : cases) {
        auto parsed = parse_accelerator(c.text);
        if (c.error) {
            ASSERT_FALSE(parsed.ok()) << c.text;
            EXPECT_EQ(parsed.error().message, c.error);
        } else {
            // The error is streamed only if the assertion fails, so error() is read only when
            // parsing did fail.
            ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
            EXPECT_EQ(parsed.value(), (Accelerator{c.keysym, c.modifiers})) << c.text;
        }
    }
}

TEST(MenuOptions, ReadsNestedItemsAndTellsKindsByTheirFields) {
    // Each item's kind is told by its fields. A [rid, kind] pair refers to an existing record.
    // text alone makes a MenuItem, checked makes a Check, items makes a Submenu, and item makes a
    // Predefined entry, either as a name or as a map like the About one with its metadata.
    // Accelerator texts are parsed while reading, so "Ctrl+P" arrives as 'p' with Control.
    const JsonValue given = JsonValue::parse(R"({"id": "bar", "items": [
        [7, "Submenu"],
        {"text": "Plain", "accelerator": "Ctrl+P"},
        {"text": "Check", "checked": true},
        {"text": "Sub", "items": [{"item": "Copy"}, {"item": {"About": {"name": "X", "website": "https://example.com/"}}}]},
        {"item": "Separator"}]})");
    auto plan = read_item_options(MenuItemKind::Menu, &given);
    ASSERT_TRUE(plan.ok()) << plan.error().message;
    const ItemPlan& bar = plan.value();
    EXPECT_EQ(bar.spec.id, "bar");
    ASSERT_EQ(bar.items.size(), 5u);
    EXPECT_EQ(bar.items[0].ref->rid, 7u);
    EXPECT_EQ(bar.items[0].ref->kind, MenuItemKind::Submenu);
    EXPECT_EQ(bar.items[1].spec.kind, MenuItemKind::MenuItem);
    EXPECT_EQ(bar.items[1].spec.accelerator, (Accelerator{'p', kModifierControl}));
    EXPECT_EQ(bar.items[2].spec.kind, MenuItemKind::Check);
    EXPECT_TRUE(bar.items[2].spec.checked);
    EXPECT_EQ(bar.items[3].spec.kind, MenuItemKind::Submenu);
    EXPECT_EQ(bar.items[3].items[1].spec.predefined, PredefinedItem::About);
    EXPECT_EQ(bar.items[3].items[1].spec.about.name, "X");
    EXPECT_EQ(bar.items[4].spec.predefined, PredefinedItem::Separator);

    // About is refused as a bare name and must use the map form, whose website has to be an http
    // or https address. A reference needs two elements, a rid that is not negative, and a known
    // kind name. items must be an array, and the options themselves must be a map.
    static const struct {
        MenuItemKind kind;
        const char* options;
        const char* error;
    } refused[] = {
        {MenuItemKind::MenuItem, "{}", "missing field `text`"},
        {MenuItemKind::MenuItem, R"({"text": 5})",
         "field `text`: invalid type: integer `5`, expected a string"},
        {MenuItemKind::Check, R"({"text": "c", "checked": "yes"})",
         "field `checked`: invalid type: string \"yes\", expected a boolean"},
        {MenuItemKind::MenuItem, R"({"text": "t", "accelerator": "Ctrl+Nope"})",
         "invalid accelerator `Ctrl+Nope`: unknown key `Nope`"},
        {MenuItemKind::Predefined, "{}", "missing field `item`"},
        {MenuItemKind::Predefined, R"({"item": "Print"})", "unknown predefined item `Print`"},
        {MenuItemKind::Predefined, R"({"item": "About"})", "unknown predefined item `About`"},
        {MenuItemKind::Predefined, R"({"item": {"About": {"website": "file:///etc/passwd"}}})",
         "field `website`: expected an http or https address"},
        {MenuItemKind::Menu, R"({"items": [[1]]})", "expected an item reference [rid, kind]"},
        {MenuItemKind::Menu, R"({"items": [[-1, "Menu"]]})",
         "expected an item reference [rid, kind]"},
        {MenuItemKind::Menu, R"({"items": [[1, "Tray"]]})", "unknown menu item kind `Tray`"},
        {MenuItemKind::Menu, R"({"items": 3})",
         "invalid type: integer `3`, expected a sequence of items"},
        {MenuItemKind::Menu, "[]", "invalid type: sequence, expected a map"},
    };
    for (const auto& c : refused) {
        const JsonValue options = JsonValue::parse(c.options);
        auto read = read_item_options(c.kind, &options);
        ASSERT_FALSE(read.ok()) << c.options;
        EXPECT_EQ(read.error().message, c.error) << c.options;
    }
}

}  // namespace
}  // namespace tc

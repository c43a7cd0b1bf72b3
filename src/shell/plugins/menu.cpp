/*
 * Keeps the menu trees that pages build and answers the commands that read and change them. make
 * turns a page's JSON options into MenuNode objects, read_items resolves a mix of new and existing
 * items, and keep enters finished nodes in the resource table so that pages can name them by rid.
 * Commands take a rid together with a kind, and node checks that they agree. mu_ guards the
 * changeable node contents and the change callback, which runs with the lock released and can copy
 * a tree through view. activate reports a chosen item to the page through its handler.
 */
#include "shell/plugins/menu.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include <fmt/format.h>

#include "base/text.hpp"
#include "shell/plugins/app_info.hpp"

namespace tavro::shell::plugins {

// One menu or item. kind, id and handler are set in make and stay fixed, while text, enabled,
// checked, accelerator, icon and items may change later and belong under mu_. rid stays 0 until
// keep adds the node to the table. The table and each parent share ownership, so an item taken out
// of a menu can be put back while the table still holds it.
struct MenuNode : Resource {
    MenuKind kind = MenuKind::MenuItem;
    std::string id, text, predefined;
    bool enabled = true, checked = false;
    std::string accelerator;  // GTK's form
    std::shared_ptr<Image> icon;
    std::optional<Channel> handler;
    std::vector<std::shared_ptr<MenuNode>> items;
};

namespace {

// Menus nest at most this deep: a page's tree is small, and a deeper one is a mistake.
constexpr int MenukMaxDepth = 16;

// name is what a page sends and what the view passes on; text is the label used when the options
// give none.
struct MenuPredefined {
    const char* name;
    const char* text;
};
// The items the window shell can act on by itself, with the text each shows by default.
constexpr std::array MenukPredefined = {
    MenuPredefined{"Separator", ""},
    MenuPredefined{"Copy", "Copy"},
    MenuPredefined{"Cut", "Cut"},
    MenuPredefined{"Paste", "Paste"},
    MenuPredefined{"SelectAll", "Select All"},
    MenuPredefined{"Undo", "Undo"},
    MenuPredefined{"Redo", "Redo"},
    MenuPredefined{"Minimize", "Minimize"},
    MenuPredefined{"Maximize", "Maximize"},
    MenuPredefined{"Fullscreen", "Toggle Full Screen"},
    MenuPredefined{"Hide", "Hide"},
    MenuPredefined{"CloseWindow", "Close Window"},
    MenuPredefined{"Quit", "Quit"},
    MenuPredefined{"About", "About"},
};

const MenuPredefined* menu_predefined(const std::string& name) {
    for (const auto& p : MenukPredefined) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

bool menu_holds_items(MenuKind k) {
    return k == MenuKind::Menu || k == MenuKind::Submenu;
}

bool menu_has_text(MenuKind k) {
    return k != MenuKind::Menu;
}

// Guards is_enabled and set_enabled. A Menu and a Predefined item are left out, so those commands
// fail for them.
bool menu_can_disable(MenuKind k) {
    return k == MenuKind::Submenu || k == MenuKind::MenuItem || k == MenuKind::Check ||
           k == MenuKind::Icon;
}

bool menu_takes_accelerator(MenuKind k) {
    return k == MenuKind::MenuItem || k == MenuKind::Check || k == MenuKind::Icon;
}

// Whether `inner` is `outer` or lies inside it (so it cannot take `outer` as an item).
bool Menucontains(const MenuNode& outer, const MenuNode* inner) {
    // Compares node identity, not id. The recursion ends because insert refuses an item that would
    // close a loop. Call with mu_ held.
    if (&outer == inner) return true;
    return std::any_of(outer.items.begin(), outer.items.end(),
                       [&](const auto& c) { return Menucontains(*c, inner); });
}

// Searches depth first, so a match inside an earlier submenu wins over a later item on the same
// level as that submenu. The start node itself is not tested. Call with mu_ held and use the
// pointer before releasing it.
const MenuNode* menu_find_id(const MenuNode& n, const std::string& id) {
    for (const auto& c : n.items) {
        if (c->id == id) return c.get();
        if (const MenuNode* deeper = menu_find_id(*c, id)) return deeper;
    }
    return nullptr;
}

// Builds the triple a page gets back, such as [7, "open", "MenuItem"]. read_items takes a pair of
// rid and kind instead.
Json menu_item_ref(const MenuNode& n) {
    return Json::array({n.rid, n.id, Menus::kind_name(n.kind)});
}

// The kind of an item given by its options alone.
MenuKind menu_inferred_kind(const Json& options) {
    // Presence decides, not the value, and the first match wins: {"checked": false, "icon": 3} is
    // a Check. Menu is never inferred, so an inline item cannot become one.
    if (options.contains("item")) return MenuKind::Predefined;
    if (options.contains("items")) return MenuKind::Submenu;
    if (options.contains("checked")) return MenuKind::Check;
    if (options.contains("icon")) return MenuKind::Icon;
    return MenuKind::MenuItem;
}

// Translates one key name into the name GTK uses: "A" gives "a", "," gives "comma" and "Esc" gives
// "Escape". An empty result means the key is not known.
std::optional<std::string> menu_gtk_key(const std::string& key) {
    if (key.size() == 1) {
        const unsigned char c = static_cast<unsigned char>(key[0]);
        if (std::isalnum(c)) return std::string(1, static_cast<char>(std::tolower(c)));
        static const std::pair<char, const char*> kPunct[] = {
            {',', "comma"},       {'.', "period"},      {'/', "slash"},        {';', "semicolon"},
            {'\'', "apostrophe"}, {'[', "bracketleft"}, {']', "bracketright"}, {'\\', "backslash"},
            {'-', "minus"},       {'=', "equal"},       {'`', "grave"}};
        for (const auto& [ch, name] : kPunct) {
            if (key[0] == ch) return std::string(name);
        }
        return std::nullopt;
    }
    const std::string k = text::ascii_lower(key);
    // Function keys: "f5" gives "F5", while "f0" and "f25" are refused. A plain "f" has length 1
    // and was handled above as a letter.
    if (k.size() >= 2 && k[0] == 'f' && k.find_first_not_of("0123456789", 1) == std::string::npos) {
        const int n = std::stoi(k.substr(1));
        if (n >= 1 && n <= 24) return "F" + std::to_string(n);
        return std::nullopt;
    }
    // Compared with the lower-case k, so the left side of a new entry must be in lower case.
    static const std::pair<const char*, const char*> kNamed[] = {
        {"enter", "Return"},     {"return", "Return"},       {"tab", "Tab"},
        {"space", "space"},      {"backspace", "BackSpace"}, {"delete", "Delete"},
        {"escape", "Escape"},    {"esc", "Escape"},          {"up", "Up"},
        {"down", "Down"},        {"left", "Left"},           {"right", "Right"},
        {"arrowup", "Up"},       {"arrowdown", "Down"},      {"arrowleft", "Left"},
        {"arrowright", "Right"}, {"home", "Home"},           {"end", "End"},
        {"pageup", "Page_Up"},   {"pagedown", "Page_Down"},  {"insert", "Insert"},
        {"plus", "plus"},        {"minus", "minus"}};
    for (const auto& [from, to] : kNamed) {
        if (k == from) return std::string(to);
    }
    return std::nullopt;
}

struct MenuNewArgs {
    std::string kind;
    std::optional<Json> options;
    std::optional<Channel> handler;
    void fields(auto& f) { f("kind", kind), f("options", options), f("handler", handler); }
};

struct MenuNodeArgs {
    Whole<uint32_t> rid;
    std::string kind;
    void fields(auto& f) { f("rid", rid), f("kind", kind); }
};

// position counts from 0. For insert it may equal the number of items; for remove_at that is
// already past the end.
struct MenuPositionArgs {
    Whole<uint32_t> rid;
    std::string kind;
    Whole<uint32_t> position;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("position", position); }
};

struct MenuGetArgs {
    Whole<uint32_t> rid;
    std::string kind;
    std::string id;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("id", id); }
};

struct MenuTextArgs {
    Whole<uint32_t> rid;
    std::string kind;
    std::string text;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("text", text); }
};

struct MenuEnabledArgs {
    Whole<uint32_t> rid;
    std::string kind;
    bool enabled = true;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("enabled", enabled); }
};

struct MenuCheckedArgs {
    Whole<uint32_t> rid;
    std::string kind;
    bool checked = false;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("checked", checked); }
};

struct MenuAcceleratorArgs {
    Whole<uint32_t> rid;
    std::string kind;
    std::optional<std::string> accelerator;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("accelerator", accelerator); }
};

struct MenuIconArgs {
    Whole<uint32_t> rid;
    std::string kind;
    std::optional<Whole<uint32_t>> icon;
    void fields(auto& f) { f("rid", rid), f("kind", kind), f("icon", icon); }
};

}  // namespace

// Goes through kind_name so that the spelling lives in one place. A new kind must be added to this
// list as well as to the switch.
std::optional<MenuKind> Menus::kind_of(const std::string& name) {
    for (MenuKind k : {MenuKind::Menu, MenuKind::Submenu, MenuKind::MenuItem, MenuKind::Check,
                       MenuKind::Icon, MenuKind::Predefined}) {
        if (name == kind_name(k)) return k;
    }
    return std::nullopt;
}

const char* Menus::kind_name(MenuKind kind) {
    switch (kind) {
        case MenuKind::Menu:
            return "Menu";
        case MenuKind::Submenu:
            return "Submenu";
        case MenuKind::MenuItem:
            return "MenuItem";
        case MenuKind::Check:
            return "Check";
        case MenuKind::Icon:
            return "Icon";
        case MenuKind::Predefined:
            return "Predefined";
    }
    return "";
}

// Splits at '+', maps all parts but the last to modifiers and the last to a key:
// "CmdOrCtrl+Shift+Z" becomes "<Control><Shift>z". Modifiers keep the order they were written in.
// One unknown part fails the whole text.
Result<std::string> Menus::gtk_accelerator(const std::string& text) {
    std::vector<std::string> parts;
    size_t at = 0;
    while (true) {
        const size_t plus = text.find('+', at);
        // "Ctrl++": the last part is the plus key itself.
        if (plus == at && plus + 1 == text.size() && !parts.empty()) {
            parts.push_back("+");
            break;
        }
        parts.push_back(text.substr(at, plus == std::string::npos ? plus : plus - at));
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    std::string mods;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string m = text::ascii_lower(text::trim(parts[i]));
        if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control") {
            mods += "<Control>";
        } else if (m == "shift") {
            mods += "<Shift>";
        } else if (m == "alt" || m == "option") {
            mods += "<Alt>";
        } else if (m == "super" || m == "cmd" || m == "command" || m == "meta") {
            mods += "<Super>";
        } else {
            return fail(fmt::format("invalid accelerator {}: unknown modifier {}",
                                    Json(text).dump(), Json(parts[i]).dump()));
        }
    }
    // menu_gtk_key has no '+' in its punctuation list, so that key is passed by name: "Ctrl++"
    // gives "<Control>plus".
    const std::string last = parts.back() == "+" ? "plus" : std::string(text::trim(parts.back()));
    auto key = menu_gtk_key(last);
    if (!key) {
        return fail(fmt::format("invalid accelerator {}: unknown key {}", Json(text).dump(),
                                Json(last).dump()));
    }
    return mods + *key;
}

void Menus::on_change(std::function<void()> fn) {
    std::lock_guard lock(mu_);
    on_change_ = std::move(fn);
}

// Runs change under mu_ and reports afterwards. The inner block ends first because changed() takes
// mu_ itself. Checks that can fail belong before the call, since an error returned by change would
// be ignored.
template <class F>
Result<Json> Menus::update(F&& change) {
    {
        std::lock_guard lock(mu_);
        change();
    }
    changed();
    return Json();
}

// The callback is copied under the lock and called without it, so it may call view, which locks
// mu_ again. Callers must have released mu_.
void Menus::changed() {
    std::function<void()> fn;
    {
        std::lock_guard lock(mu_);
        fn = on_change_;
    }
    if (fn) fn();
}

Result<std::shared_ptr<MenuNode>> Menus::node(uint32_t rid, const std::string& kind) const {
    auto k = kind_of(kind);
    if (!k) return fail(fmt::format("unknown menu kind {}", Json(kind).dump()));
    auto n = TRY(table_->get<MenuNode>(rid, "a menu or menu item"));
    if (n->kind != *k) {
        return fail(fmt::format("resource id {} is a {}, not a {}", rid, kind_name(n->kind), kind));
    }
    return n;
}

// Called with mu_ held for the parts it reads of existing nodes.
Result<std::shared_ptr<MenuNode>> Menus::make(MenuKind kind, const Json& options,
                                              const std::optional<Channel>& handler,
                                              const Args& args, int depth) {
    // A node made by itself has depth 0, an inline child one more than its parent, and read_items
    // starts at 1. Depth 16 is accepted and 17 refused, which also bounds the recursion.
    if (depth > MenukMaxDepth) return fail("menus nest at most 16 deep");
    if (!options.is_null() && !options.is_object()) {
        return args.type_error("options", options, "a map");
    }
    // Args keeps a reference: the object it reads must outlive it.
    const Json fields = options.is_null() ? Json::object() : options;
    const Args o(args.command(), fields, kPluginArgs);
    auto n = std::make_shared<MenuNode>();
    n->kind = kind;
    n->handler = handler;
    if (auto id = TRY(o.opt_str("id"))) {
        n->id = *id;
    } else {
        // The counter is shared by all nodes, so it is read and raised under mu_. The commands and
        // read_items call make without holding the lock.
        std::lock_guard lock(mu_);
        n->id = fmt::format("tavro-menu-{}", next_id_++);
    }
    if (kind == MenuKind::Predefined) {
        const Json* item = o.find("item");
        if (!item) return o.missing("item");
        // {"About": {...}} names the item by its one key.
        std::string name = item->is_object() && item->size() == 1 ? item->begin().key()
                           : item->is_string()                    ? item->get<std::string>()
                                                                  : "";
        const MenuPredefined* p = menu_predefined(name);
        if (!p) {
            return fail(fmt::format("unknown predefined menu item {}", item->dump()));
        }
        n->predefined = p->name;
        // Converting to std::string compares the characters; two char pointers would compare
        // addresses.
        n->text = p->name == std::string("About") ? fmt::format("About {}", kAppName) : p->text;
    }
    // Comes after the predefined defaults so that a text in the options replaces them.
    if (auto t = TRY(o.opt_str("text"))) n->text = *t;
    if (auto e = TRY(o.opt_bool("enabled"))) n->enabled = *e;
    if (auto c = TRY(o.opt_bool("checked"))) n->checked = *c;
    if (auto a = TRY(o.opt_str("accelerator"))) n->accelerator = TRY(gtk_accelerator(*a));
    if (const Json* icon = o.find("icon")) {
        auto rid = as_u64(*icon);
        // The range is checked before the cast: 4294967296 would otherwise turn into rid 0.
        if (!rid || *rid > UINT32_MAX) return o.type_error("icon", *icon, "an image rid");
        n->icon = TRY(table_->get<Image>(static_cast<uint32_t>(*rid), "an image"));
    }
    if (menu_holds_items(kind) && o.find("items")) {
        const Json& list = *o.find("items");
        if (!list.is_array()) return o.type_error("items", list, "a sequence");
        for (const auto& entry : list) {
            if (entry.is_object()) {
                // Inline children take over this node's handler. On an error the partly built tree
                // is dropped; its new nodes are not in the table yet, since keep runs only after
                // make has succeeded.
                n->items.push_back(
                    TRY(make(menu_inferred_kind(entry), entry, handler, o, depth + 1)));
            } else {
                // An existing item is given as [rid, kind]. It is wrapped in a list of one so that
                // read_items can apply its checks, including the refusal of a Menu.
                const Json wrapped = {{"items", Json::array({entry})}};
                const Args one_item(args.command(), wrapped, kPluginArgs);
                std::vector<std::shared_ptr<MenuNode>> one =
                    TRY(read_items(one_item, "items", handler));
                n->items.insert(n->items.end(), one.begin(), one.end());
            }
        }
    }
    return n;
}

// Resolves the items under key into nodes: objects become new nodes that get handler, while pairs
// name existing nodes, which keep the handler they have. The order is kept, and the first bad
// entry fails the whole call. New nodes have no rid yet, so a caller that stores them must pass
// them to keep.
Result<std::vector<std::shared_ptr<MenuNode>>> Menus::read_items(
    const Args& args, const char* key, const std::optional<Channel>& handler) {
    const Json* list = args.find(key);
    if (!list) return args.missing(key);
    // One item or a list of them.
    const bool single =
        list->is_object() || (list->is_array() && list->size() == 2 && (*list)[1].is_string());
    // [5, "Check"] is one pair and gets wrapped. [[5, "Check"], [6, "Check"]] also has two
    // elements, but its second is not a string, so it stays a list.
    const Json items = single ? Json::array({*list}) : *list;
    if (!items.is_array()) return args.type_error(key, *list, "a sequence");
    std::vector<std::shared_ptr<MenuNode>> out;
    for (const auto& entry : items) {
        if (entry.is_object()) {
            out.push_back(TRY(make(menu_inferred_kind(entry), entry, handler, args, 1)));
            continue;
        }
        if (!entry.is_array() || entry.size() != 2 || !entry[1].is_string()) {
            return args.type_error(key, entry, "[rid, kind] or the options of a new item");
        }
        auto rid = as_u64(entry[0]);
        if (!rid || *rid > UINT32_MAX) return args.type_error(key, entry, "[rid, kind]");
        auto n = TRY(node(static_cast<uint32_t>(*rid), entry[1].get<std::string>()));
        if (n->kind == MenuKind::Menu) {
            return fail("a Menu cannot be an item of another menu; use a Submenu");
        }
        out.push_back(std::move(n));
    }
    return out;
}

// Copies the node and everything below it; icons are shared, not copied. The caller holds mu_, as
// the items are walked here.
MenuView Menus::view_of(const MenuNode& n) const {
    MenuView v;
    v.rid = n.rid;
    v.kind = n.kind;
    v.id = n.id;
    v.text = n.text;
    v.predefined = n.predefined;
    v.enabled = n.enabled;
    v.checked = n.checked;
    v.accelerator = n.accelerator;
    v.icon = n.icon;
    for (const auto& c : n.items) v.items.push_back(view_of(*c));
    return v;
}

Result<MenuView> Menus::view(uint32_t rid, const std::string& kind) const {
    auto n = TRY(node(rid, kind));
    if (!menu_holds_items(n->kind)) {
        return fail(fmt::format("resource id {} is a {}, not a menu", rid, kind_name(n->kind)));
    }
    std::lock_guard lock(mu_);
    return view_of(*n);
}

// Returns false when the rid does not name a menu node, as after the item was released, or when
// the item is disabled. An enabled item without a handler still returns true.
bool Menus::activate(uint32_t rid) {
    auto n = table_->get<MenuNode>(rid, "a menu item");
    std::shared_ptr<MenuNode> item;
    if (n) {
        item = *n;
    } else {
        return false;
    }
    std::optional<Channel> handler;
    std::string id;
    {
        std::lock_guard lock(mu_);
        if (!item->enabled) return false;
        // The mark flips before the page hears of it, so a page that asks is_checked in response
        // gets the new value.
        if (item->kind == MenuKind::Check) item->checked = !item->checked;
        // Copied so that the callback and the send below run without the lock.
        handler = item->handler;
        id = item->id;
    }
    if (item->kind == MenuKind::Check) changed();
    if (handler) handler->send(Json(id));
    return true;
}

// Adds n and the nodes below it to the table. A rid of 0 marks a node that is not there yet, so
// existing items given by reference are not added again.
void Menus::keep(const std::shared_ptr<MenuNode>& n) {
    // Items made inline are resources of their own too, so a page can name them later.
    if (n->rid == 0) table_->add(n);
    for (const auto& c : n->items) keep(c);
}

// The handlers capture this, so the Menus object must outlive the commands in out.
void Menus::add_commands(PluginCommands& out) {
    const auto add = [&](const char* name, DeclaredHandler handler) {
        out.push_back({command_name("menu", name), std::move(handler)});
    };
    add("new", [this](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<MenuNewArgs>());
        auto kind = kind_of(a.kind);
        if (!kind) return fail(fmt::format("unknown menu kind {}", Json(a.kind).dump()));
        auto n = TRY(make(*kind, a.options.value_or(Json()), a.handler, args, 0));
        // Must come before the answer, as it gives n its rid.
        keep(n);
        return Json::array({n->rid, n->id});
    });
    add("create_default", [this](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        // Built through make like a page's own options, but without a handler, so choosing one of
        // these items sends nothing to a page.
        const Json options = Json::parse(R"({"items": [
            {"text": "Edit", "items": [{"item": "Undo"}, {"item": "Redo"}, {"item": "Separator"},
              {"item": "Cut"}, {"item": "Copy"}, {"item": "Paste"}, {"item": "SelectAll"}]},
            {"text": "Window", "items": [{"item": "Minimize"}, {"item": "Maximize"},
              {"item": "Separator"}, {"item": "CloseWindow"}]}]})");
        auto n = TRY(make(MenuKind::Menu, options, std::nullopt, args, 0));
        keep(n);
        return Json::array({n->rid, n->id});
    });
    // Shared by append, prepend and insert. A given at wins; without it, front selects the start
    // or the end. With 3 items, at may be 0 to 3, where 3 appends and 4 fails.
    const auto insert = [this](const Call& call, std::optional<uint32_t> at,
                               bool front) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<MenuNodeArgs>());
        auto parent = TRY(node(a.rid.value, a.kind));
        if (!menu_holds_items(parent->kind)) {
            return fail(fmt::format("a {} holds no items", kind_name(parent->kind)));
        }
        // Done before locking, because make takes mu_ for new ids. New items inherit the parent's
        // handler.
        auto items = TRY(read_items(args, "items", parent->handler));
        {
            std::lock_guard lock(mu_);
            // The checks come before the insertion and under the same lock, so a refused call
            // leaves the parent unchanged.
            for (const auto& item : items) {
                if (Menucontains(*item, parent.get())) {
                    return fail("a menu cannot hold itself or a menu that holds it");
                }
            }
            const size_t size = parent->items.size();
            if (at && *at > size) {
                return fail(
                    fmt::format("position {} is past the end of the menu ({} items)", *at, size));
            }
            const size_t pos = at ? *at : front ? 0 : size;
            parent->items.insert(parent->items.begin() + static_cast<ptrdiff_t>(pos), items.begin(),
                                 items.end());
        }
        // New items need their rids before changed() lets the listener look at the menu.
        for (const auto& item : items) keep(item);
        changed();
        return Json();
    };
    // insert is captured by copy: the local lambda is gone once add_commands returns.
    add("append", [insert](const Call& c) { return insert(c, std::nullopt, false); });
    add("prepend", [insert](const Call& c) { return insert(c, std::nullopt, true); });
    add("insert", [insert](const Call& c) -> Result<Json> {
        auto a = TRY(Args(c, kPluginArgs).read<MenuPositionArgs>());
        return insert(c, a.position.value, false);
    });
    add("remove", [this](const Call& call) -> Result<Json> {
        const Args args(call, kPluginArgs);
        auto a = TRY(args.read<MenuNodeArgs>());
        auto parent = TRY(node(a.rid.value, a.kind));
        auto items = TRY(read_items(args, "item", std::nullopt));
        {
            std::lock_guard lock(mu_);
            for (const auto& item : items) {
                // Matches by identity, so the items must be given as [rid, kind]; an options
                // object makes a fresh node that is in no menu. For an item that occurs twice, the
                // first occurrence goes. Removed items stay in the table.
                auto it = std::find(parent->items.begin(), parent->items.end(), item);
                if (it == parent->items.end()) {
                    return fail(
                        fmt::format("resource id {} is not an item of this menu", item->rid));
                }
                parent->items.erase(it);
            }
        }
        changed();
        return Json();
    });
    add("remove_at", with_args([this](MenuPositionArgs a) -> Result<Json> {
            auto parent = TRY(node(a.rid.value, a.kind));
            Json removed;
            {
                std::lock_guard lock(mu_);
                // A position past the end answers null instead of failing, unlike insert.
                if (a.position.value >= parent->items.size()) return Json();
                auto it = parent->items.begin() + a.position.value;
                // Taken before the erase, which may drop the last reference to the node.
                removed = menu_item_ref(**it);
                parent->items.erase(it);
            }
            changed();
            return removed;
        }));
    add("items", with_args([this](MenuNodeArgs a) -> Result<Json> {
            auto parent = TRY(node(a.rid.value, a.kind));
            std::lock_guard lock(mu_);
            Json list = Json::array();
            for (const auto& c : parent->items) list.push_back(menu_item_ref(*c));
            return list;
        }));
    add("get", with_args([this](MenuGetArgs a) -> Result<Json> {
            auto parent = TRY(node(a.rid.value, a.kind));
            std::lock_guard lock(mu_);
            const MenuNode* found = menu_find_id(*parent, a.id);
            return found ? menu_item_ref(*found) : Json();
        }));
    add("text", with_args([this](MenuNodeArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (!menu_has_text(n->kind)) return fail("a Menu has no text");
            std::lock_guard lock(mu_);
            return Json(n->text);
        }));
    add("set_text", with_args([this](MenuTextArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (!menu_has_text(n->kind)) return fail("a Menu has no text");
            return update([&] { n->text = a.text; });
        }));
    add("is_enabled", with_args([this](MenuNodeArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (!menu_can_disable(n->kind)) {
                return fail(fmt::format("a {} cannot be enabled or disabled", a.kind));
            }
            std::lock_guard lock(mu_);
            return Json(n->enabled);
        }));
    add("set_enabled", with_args([this](MenuEnabledArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (!menu_can_disable(n->kind)) {
                return fail(fmt::format("a {} cannot be enabled or disabled", a.kind));
            }
            return update([&] { n->enabled = a.enabled; });
        }));
    add("is_checked", with_args([this](MenuNodeArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (n->kind != MenuKind::Check)
                return fail(fmt::format("a {} has no check mark", a.kind));
            std::lock_guard lock(mu_);
            return Json(n->checked);
        }));
    add("set_checked", with_args([this](MenuCheckedArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (n->kind != MenuKind::Check)
                return fail(fmt::format("a {} has no check mark", a.kind));
            return update([&] { n->checked = a.checked; });
        }));
    add("set_accelerator", with_args([this](MenuAcceleratorArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (!menu_takes_accelerator(n->kind)) {
                return fail(fmt::format("a {} has no accelerator", a.kind));
            }
            std::string gtk;
            // Parsed before update, so a bad text leaves the old accelerator in place. With none
            // given, gtk stays empty and clears it.
            if (a.accelerator) gtk = TRY(gtk_accelerator(*a.accelerator));
            return update([&] { n->accelerator = gtk; });
        }));
    add("set_icon", with_args([this](MenuIconArgs a) -> Result<Json> {
            auto n = TRY(node(a.rid.value, a.kind));
            if (n->kind != MenuKind::Icon) return fail(fmt::format("a {} has no icon", a.kind));
            std::shared_ptr<Image> icon;
            // Looked up before update, so an unknown rid leaves the old icon in place. Without a
            // rid the icon is removed.
            if (a.icon) icon = TRY(table_->get<Image>(a.icon->value, "an image"));
            return update([&] { n->icon = std::move(icon); });
        }));
    // macOS's application-wide Window and Help menus: this desktop has neither.
    for (const char* name : {"set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp"}) {
        // The reference is still checked, so a wrong rid or kind fails; otherwise nothing happens.
        add(name, with_args([this](MenuNodeArgs a) -> Result<Json> {
                (void)TRY(node(a.rid.value, a.kind));
                return Json();
            }));
    }
}

}  // namespace tavro::shell::plugins

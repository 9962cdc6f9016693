// Spelling: the engine's spell checker (enchant, with the system's hunspell
// dictionaries) checks the editor's text in the document's language, and
// the view's context menu keeps only what makes sense in an editor: the
// spelling suggestions, ignoring and learning a word, and the clipboard.
// A suggestion chosen there reaches the page as an input event of its own
// ("insertReplacementText"), which the editor records as one history step.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/spelling_language.hpp"
#include "platform/trace.hpp"

namespace penrook::platform::gtk {
namespace {

// The engine's items the menu keeps, under our own labels; nullptr keeps
// the engine's label, which for a suggestion is the word it puts in.
struct KeptItem {
    WebKitContextMenuAction action;
    const char* label;
    const char* name;  // for the test log
};

constexpr KeptItem KEPT_ITEMS[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS, nullptr, "spelling-guess"},
    {WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND, "No suggestions", "no-guesses"},
    {WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING, "Ignore spelling", "ignore-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING, "Learn spelling", "learn-spelling"},
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Cut", "cut"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copy", "copy"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Paste", "paste"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Select all", "select-all"},
    {WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT, nullptr, "inspect"},
};

// Items of one group stand together; a separator parts the groups.
int group_of(WebKitContextMenuAction action) {
    switch (action) {
        case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
        case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
            return 0;
        case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
        case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
            return 1;
        case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT:
            return 3;
        default:
            return 2;
    }
}

const KeptItem* kept(WebKitContextMenuAction action) {
    for (const auto& item : KEPT_ITEMS) {
        if (item.action == action) {
            return &item;
        }
    }
    return nullptr;
}

// Builds made for testing: with PENROOK_AUTOMATION and
// PENROOK_TEST_CONTEXT_MENU naming a file, every menu shown is appended to
// it as one JSON line of its items. Empty otherwise, and always in other
// builds.
std::string test_context_menu_log() {
#ifdef PENROOK_TEST_HOOKS
    static const std::string path = [] {
        const char* named = std::getenv("PENROOK_TEST_CONTEXT_MENU");
        return named != nullptr && std::getenv("PENROOK_AUTOMATION") != nullptr ? std::string(named) : std::string();
    }();
    return path;
#else
    return {};
#endif
}

void log_menu(WebKitContextMenu* menu) {
    const std::string path = test_context_menu_log();
    if (path.empty()) {
        return;
    }
    Json items = Json::array();
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        if (webkit_context_menu_item_is_separator(item)) {
            items.push_back({{"action", "separator"}});
            continue;
        }
        GAction* action = webkit_context_menu_item_get_gaction(item);
        const KeptItem* known = kept(webkit_context_menu_item_get_stock_action(item));
        // The label only the toolkit's action still tells.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        GtkAction* shown = webkit_context_menu_item_get_action(item);
        const char* label = shown != nullptr ? gtk_action_get_label(shown) : nullptr;
        G_GNUC_END_IGNORE_DEPRECATIONS
        items.push_back({{"action", known != nullptr ? known->name : "other"},
                         {"label", label != nullptr ? label : ""},
                         {"enabled", action == nullptr || g_action_get_enabled(action)}});
    }
    if (std::FILE* file = std::fopen(path.c_str(), "a")) {
        std::fputs((Json{{"items", items}}.dump() + "\n").c_str(), file);
        std::fclose(file);
    }
}

// A kept item under our label, enabled as the engine's was.
WebKitContextMenuItem* relabelled(WebKitContextMenuItem* item, const KeptItem& keep) {
    WebKitContextMenuItem* copy = webkit_context_menu_item_new_from_stock_action_with_label(keep.action, keep.label);
    GAction* engine_action = webkit_context_menu_item_get_gaction(item);
    GAction* copy_action = webkit_context_menu_item_get_gaction(copy);
    if (engine_action != nullptr && copy_action != nullptr && G_IS_SIMPLE_ACTION(copy_action)) {
        g_simple_action_set_enabled(G_SIMPLE_ACTION(copy_action), g_action_get_enabled(engine_action));
    }
    return copy;
}

// Ignoring and learning act on the selected word, but a right click
// leaves a caret in it; the engine offers both disabled then. Our items
// are enabled for a misspelled word and select it first: this runs before
// the engine sends the item's action to the page, and scripts and actions
// reach the page in the order they were sent.
constexpr const char* SELECT_WORD_AT_CARET = R"js((() => {
  const s = document.getSelection();
  const n = s && s.focusNode;
  if (!n || !s.isCollapsed || n.nodeType !== Node.TEXT_NODE) return;
  const t = n.data, letter = /[\p{L}\p{M}\p{N}'\u2019]/u;
  let a = s.focusOffset, b = a;
  while (a > 0 && letter.test(t[a - 1])) a--;
  while (b < t.length && letter.test(t[b])) b++;
  if (a < b) s.setBaseAndExtent(n, a, n, b);
})())js";

void on_word_action(GSimpleAction*, GVariant*, gpointer view) {
    webkit_web_view_evaluate_javascript(WEBKIT_WEB_VIEW(view), SELECT_WORD_AT_CARET, -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void act_on_word(WebKitContextMenuItem* item, WebKitWebView* view) {
    GAction* action = webkit_context_menu_item_get_gaction(item);
    if (action == nullptr || !G_IS_SIMPLE_ACTION(action)) {
        return;
    }
    g_simple_action_set_enabled(G_SIMPLE_ACTION(action), TRUE);
    g_signal_connect_object(action, "activate", G_CALLBACK(on_word_action), view, G_CONNECT_DEFAULT);
}

bool is_word_action(WebKitContextMenuAction action) {
    return action == WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING || action == WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING;
}

// Answers TRUE to show no menu at all.
gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    // Items are the menu's own: the ones that stay are held across the
    // rebuild, new ones are floating until the menu sinks them.
    struct Entry {
        WebKitContextMenuAction action;
        WebKitContextMenuItem* item;
    };
    std::vector<Entry> entries;
    bool misspelled = false;
    for (GList* link = webkit_context_menu_get_items(menu); link != nullptr; link = link->next) {
        auto* item = WEBKIT_CONTEXT_MENU_ITEM(link->data);
        if (webkit_context_menu_item_is_separator(item)) {
            continue;
        }
        WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
        const KeptItem* keep = kept(action);
        if (keep == nullptr) {
            continue;
        }
        misspelled = misspelled || group_of(action) == 0;
        entries.push_back(
            {action, keep->label == nullptr ? WEBKIT_CONTEXT_MENU_ITEM(g_object_ref(item)) : relabelled(item, *keep)});
    }
    webkit_context_menu_remove_all(menu);
    int last_group = -1;
    for (auto [action, item] : entries) {
        if (last_group != -1 && group_of(action) != last_group) {
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
        }
        last_group = group_of(action);
        if (misspelled && is_word_action(action)) {
            act_on_word(item, view);
        }
        const bool held = !g_object_is_floating(item);
        webkit_context_menu_append(menu, item);
        if (held) {
            g_object_unref(item);
        }
    }
    log_menu(menu);
    return entries.empty() ? TRUE : FALSE;
}

}  // namespace

// Loading a dictionary holds the user-interface thread for tens of
// milliseconds, which would hold up the web process's start, the page's
// calls and the drawing of its first frames.
void GtkShell::start_spell_checking() {
    if (m_spelling_started) {
        return;
    }
    m_spelling_started = true;
    webkit_web_context_set_spell_checking_enabled(m_web_context, TRUE);
    if (!m_spelling_language_set) {
        (void)set_spelling_language({});
    }
    trace("spell checking on");
}

gboolean GtkShell::on_spelling_due(gpointer self) {
    static_cast<GtkShell*>(self)->start_spell_checking();
    return G_SOURCE_REMOVE;
}

void GtkShell::start_spell_checking_soon() {
    if (!m_spelling_started) {
        g_idle_add(on_spelling_due, this);
    }
}

void GtkShell::start_spell_checking_later() {
    if (!m_spelling_started) {
        g_timeout_add(SPELLING_AT_THE_LATEST_MS, on_spelling_due, this);
    }
}

std::string GtkShell::set_spelling_language(std::string_view language) {
    if (m_web_context == nullptr) {
        return {};
    }
    // The document's language wins over the default, whichever comes first.
    m_spelling_language_set = true;
    // The engine loads the dictionaries it finds and lists those alone.
    for (const std::string& name : spelling_languages_to_try(language)) {
        const char* const names[] = {name.c_str(), nullptr};
        webkit_web_context_set_spell_checking_languages(m_web_context, names);
        const gchar* const* loaded = webkit_web_context_get_spell_checking_languages(m_web_context);
        if (loaded != nullptr && g_strv_contains(loaded, name.c_str())) {
            trace("spelling in " + name);
            return name;
        }
    }
    std::fprintf(stderr, "penrook: no spelling dictionary for %s is installed\n",
                 std::string(DEFAULT_SPELLING_LANGUAGE).c_str());
    return {};
}

void GtkShell::trim_context_menu(Window& window) {
    g_signal_connect(window.view.get(), "context-menu", G_CALLBACK(on_context_menu), &window);
}

}  // namespace penrook::platform::gtk

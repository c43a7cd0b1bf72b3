/*
 * Registers the clipboard read and write commands on a router, backed either by GTK or by two
 * strings in memory. Both versions share the command names and argument structs, so a page sees
 * the same interface with or without a display. In the GTK version the handlers run off the main
 * thread and pass each GTK call to it through MainThread::call. Reading has a second step, because
 * the text arrives later in a callback that fulfils a promise the handler waits on.
 */
#include "shell/clipboard.hpp"

#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "shell/main_thread.hpp"
#include "shell/plugins/plugin_common.hpp"

namespace tavro::shell {

namespace {

constexpr const char* kRead = "plugin:clipboard-manager|read_text";
constexpr const char* kWrite = "plugin:clipboard-manager|write_text";

// An owner that never answers must not hold the plugin thread for long.
constexpr auto kReadLimit = std::chrono::seconds(3);

// `selection`: "clipboard" (also when absent) or "primary", judged as it is read.
struct SelectionArg {
    Selection value = Selection::Clipboard;
};

// The unnamed pointer carries no data; its type alone selects this overload for SelectionArg.
const char* ts_type(const SelectionArg*) {
    return "\"clipboard\" | \"primary\"";
}

// An absent key reads as the clipboard, and "secondary" fails with "unknown selection: secondary".
// Dereferencing `name` in the error is valid because selection_from_name returns nothing only for
// a name that is present.
Status read_arg(const Args& a, const char* key, SelectionArg& out) {
    auto name = TRY(a.opt_str(key));
    auto s = selection_from_name(name);
    if (!s) return fail(fmt::format("unknown selection: {}", *name));
    out.value = *s;
    return {};
}

struct ClipboardReadArgs {
    SelectionArg selection;
    void fields(auto& f) { f("selection", selection); }
};

struct ClipboardWriteArgs {
    SelectionArg selection;
    std::string text;
    void fields(auto& f) { f("selection", selection), f("text", text); }
};

GtkClipboard* gtk_selection(Selection s) {
    return gtk_clipboard_get(s == Selection::Primary ? GDK_SELECTION_PRIMARY
                                                     : GDK_SELECTION_CLIPBOARD);
}

}  // namespace

std::optional<Selection> selection_from_name(const std::optional<std::string>& name) {
    if (!name || *name == "clipboard") return Selection::Clipboard;
    if (*name == "primary") return Selection::Primary;
    return std::nullopt;
}

void register_clipboard_commands(Router& router) {
    router.add_plugin_command(
        kRead, plugins::with_args([](ClipboardReadArgs a) -> Result<Json> {
            const Selection s = a.selection.value;
            // The owner answers through the loop; this thread waits for the text.
            auto promise = std::make_shared<std::promise<std::string>>();
            auto text = promise->get_future();
            auto posted = MainThread::call<bool>([s, promise]() -> Result<bool> {
                // The C callback can carry only a raw pointer, so it gets a heap-allocated
                // shared_ptr of its own. That reference keeps the promise alive when the handler
                // has already timed out and returned; the callback deletes it after setting the
                // value.
                auto* held = new std::shared_ptr<std::promise<std::string>>(promise);
                gtk_clipboard_request_text(
                    gtk_selection(s),
                    [](GtkClipboard*, const gchar* t, gpointer p) {
                        auto* held = static_cast<std::shared_ptr<std::promise<std::string>>*>(p);
                        (*held)->set_value(t ? t : "");
                        delete held;
                    },
                    held);
                return true;
            });
            if (!posted) return posted.take_error();
            // The limit covers only the wait for the owner's answer, not the MainThread::call
            // before it. An answer after 3 seconds still sets the promise, but nobody reads it.
            if (text.wait_for(kReadLimit) != std::future_status::ready) {
                return fail("clipboard read timed out");
            }
            return Json(text.get());
        }));
    router.add_plugin_command(
        kWrite, plugins::with_args([](ClipboardWriteArgs a) -> Result<Json> {
            auto done = MainThread::call<bool>(
                [s = a.selection.value, text = std::move(a.text)]() -> Result<bool> {
                    // GTK copies the text, so the string may end with this lambda. The length is
                    // given in bytes, not characters.
                    gtk_clipboard_set_text(gtk_selection(s), text.data(),
                                           static_cast<gint>(text.size()));
                    return true;
                });
            if (!done) return done.take_error();
            return Json(nullptr);
        }));
}

void register_headless_clipboard(Router& router) {
    struct Store {
        std::mutex mu;
        std::string clipboard, primary;
        std::string& of(Selection s) { return s == Selection::Primary ? primary : clipboard; }
    };
    // Both handlers hold the store, so it lives as long as either of them. Its strings start
    // empty, so a read before any write gives "".
    auto store = std::make_shared<Store>();
    router.add_plugin_command(kRead,
                              plugins::with_args([store](ClipboardReadArgs a) -> Result<Json> {
                                  std::lock_guard lock(store->mu);
                                  // The Json is built from the string before the lock is released,
                                  // so a concurrent write cannot change it halfway.
                                  return Json(store->of(a.selection.value));
                              }));
    router.add_plugin_command(kWrite,
                              plugins::with_args([store](ClipboardWriteArgs a) -> Result<Json> {
                                  std::lock_guard lock(store->mu);
                                  store->of(a.selection.value) = std::move(a.text);
                                  return Json(nullptr);
                              }));
}

}  // namespace tavro::shell

// Page commands: a JSON request from the page's message handler, run on the
// UI thread or on the worker pool, answered through the message's reply.

#include <memory>
#include <string>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"

namespace penrook::platform::gtk {

// Takes one JSON request from the page, finds the named handler in m_commands and answers through
// the message's reply. A request that can't be run gets an error reply before the early return, so
// the page isn't left waiting. Handlers marked for the UI thread run at once; the others run in
// m_pool, and dispatch brings their result back, because send_reply works with the page's JS
// context.
void GtkShell::on_command(Window& window, JSCValue* message, WebKitScriptMessageReply* reply) {
    // Only the application's own page may call the host.
    if (!is_page_uri(webkit_web_view_get_uri(window.view.get()))) {
        webkit_script_message_reply_return_error_message(reply, "Untrusted caller");
        return;
    }
    Json request;
    GCharPtr text;
    if (jsc_value_is_string(message)) {
        text.reset(jsc_value_to_string(message));
        // With exceptions off, bad JSON gives a discarded value instead of a throw. A message that
        // is not a string leaves request null, and both fail is_object below.
        request = Json::parse(text.get(), nullptr, false);
    }
    if (!request.is_object() || !request.contains("command") || !request["command"].is_string()) {
        webkit_script_message_reply_return_error_message(reply, "Malformed host command");
        // Discarded means a parse failed, so text holds a string here. Valid JSON without a
        // command, such as {"args":{}}, gets the error reply only.
        if (request.is_discarded() && m_undecodable) {
            m_undecodable(text.get());
        }
        return;
    }
    const std::string name = request["command"].get<std::string>();
    auto found = m_commands.find(name);
    if (found == m_commands.end()) {
        webkit_script_message_reply_return_error_message(reply, ("Unknown command: " + name).c_str());
        return;
    }
    Json args = request.contains("args") ? request["args"] : Json::object();
    CommandContext context{window.label};
    const Command& command = found->second;
    if (command.thread == CommandThread::ui) {
        send_reply(jsc_value_get_context(message), reply, command.handler(args, context));
        return;
    }
    // The reply and the JS context must outlive the worker's run.
    JSCContext* js_context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
    webkit_script_message_reply_ref(reply);
    // The task owns its copy of the handler and the moved args, so it needs nothing from this
    // call's stack.
    m_pool.submit([this, handler = command.handler, args = std::move(args), context, js_context, reply] {
        auto result = std::make_shared<CommandResult>(handler(args, context));
        dispatch([this, result, js_context, reply] {
            send_reply(js_context, reply, std::move(*result));
            webkit_script_message_reply_unref(reply);
            g_object_unref(js_context);
        });
    });
}

void GtkShell::send_reply(JSCContext* js_context, WebKitScriptMessageReply* reply, CommandResult result) {
    if (!result) {
        webkit_script_message_reply_return_error_message(reply, result.error().c_str());
        return;
    }
    // Invalid UTF-8 in a handler's result becomes a replacement character; the default error
    // handler would throw instead.
    std::string text = result->dump(-1, ' ', false, Json::error_handler_t::replace);
    GObjectPtr<JSCValue> value(jsc_value_new_string(js_context, text.c_str()));
    webkit_script_message_reply_return_value(reply, value.get());
}

}  // namespace penrook::platform::gtk

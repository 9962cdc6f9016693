// WebDriver sessions (WebKitWebDriver) drive the main window's page, for
// benchmarks and tests in the real engine. Only a launch with
// PENROOK_AUTOMATION set accepts them.

#include "platform/gtk/gtk_shell.hpp"

namespace penrook::platform::gtk {
namespace {

WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer shell) {
    return static_cast<GtkShell*>(shell)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer shell) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Penrook");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), shell);
}

}  // namespace

void GtkShell::allow_automation() {
    webkit_web_context_set_automation_allowed(m_web_context, TRUE);
    g_signal_connect(m_web_context, "automation-started", G_CALLBACK(on_automation_started), this);
}

WebKitWebView* GtkShell::automation_view() const {
    return m_windows.empty() ? nullptr : m_windows.begin()->second->view.get();
}

}  // namespace penrook::platform::gtk

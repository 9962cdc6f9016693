// WebDriver sessions (WebKitWebDriver) drive the main window's page, for
// benchmarks and tests in the real engine. Only a launch with
// PENROOK_AUTOMATION set accepts them.

#include "platform/gtk/gtk_shell.hpp"

namespace penrook::platform::gtk {

void GtkShell::allow_automation() {
    webkit_web_context_set_automation_allowed(m_web_context, TRUE);
    g_signal_connect(m_web_context, "automation-started",
                     G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, "Penrook");
                         webkit_automation_session_set_application_info(session, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(session, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) -> WebKitWebView* {
                                              auto* shell = static_cast<GtkShell*>(data);
                                              Window* main = shell->m_windows.empty()
                                                                 ? nullptr
                                                                 : shell->m_windows.begin()->second.get();
                                              return main != nullptr ? main->view : nullptr;
                                          }),
                                          self);
                     }),
                     this);
}

}  // namespace penrook::platform::gtk

// Printing a window's page to a PDF file with no dialog: the engine's own
// print operation, sent to GTK's file printer. Asked for from a worker
// thread, run on the UI thread, the worker blocked until the engine reports
// the end of the job or the application shuts down.

#include <memory>
#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/gtk_shell.hpp"
#include "platform/trace.hpp"

namespace penrook::platform::gtk {
namespace {

// GTK's own name for its printer that writes files.
constexpr const char* FILE_PRINTER = "Print to File";

struct PendingPrint {
    PendingAnswers* answers;
    PendingAnswers::Ticket ticket;
    // Empty while nothing failed; the board's answer "" means written.
    std::string failure;
    // The printed view, watched for its page stopping: the engine then ends
    // the job without a word, and the wait would never end.
    GObjectPtr<WebKitWebView> view;
    gulong stopped_handler = 0;
};

void on_page_stopped(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    auto* pending = static_cast<PendingPrint*>(data);
    // The first answer counts, so a "finished" that still comes changes nothing.
    pending->answers->give(pending->ticket, std::string("the page stopped while it was printed"));
}

void on_print_failed(WebKitPrintOperation*, GError* error, gpointer data) {
    auto* pending = static_cast<PendingPrint*>(data);
    pending->failure = error != nullptr && error->message != nullptr && *error->message != '\0'
                           ? error->message
                           : "the engine could not print the page";
}

// The engine emits "finished" after "failed" too, and only once.
void on_print_finished(WebKitPrintOperation* operation, gpointer data) {
    std::unique_ptr<PendingPrint> pending(static_cast<PendingPrint*>(data));
    pending->answers->give(pending->ticket, pending->failure);
    g_signal_handler_disconnect(pending->view.get(), pending->stopped_handler);
    g_signal_handlers_disconnect_by_data(operation, data);
    g_object_unref(operation);
}

GObjectPtr<GtkPrintSettings> file_settings(const std::string& uri) {
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), FILE_PRINTER);
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.c_str());
    gtk_print_settings_set_n_copies(settings.get(), 1);
    gtk_print_settings_set_print_pages(settings.get(), GTK_PRINT_PAGES_ALL);
    gtk_print_settings_set_scale(settings.get(), 100.0);
    return settings;
}

// The paper as given, upright: the page has already turned it for
// landscape, so the PDF's pages have the page's width and height as they
// are and need no rotation.
GObjectPtr<GtkPageSetup> paper_setup(const PdfPaper& paper) {
    GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
    GtkPaperSize* size = gtk_paper_size_new_custom("penrook", "Penrook", paper.width_mm, paper.height_mm, GTK_UNIT_MM);
    gtk_page_setup_set_paper_size(setup.get(), size);
    gtk_paper_size_free(size);
    gtk_page_setup_set_orientation(setup.get(), GTK_PAGE_ORIENTATION_PORTRAIT);
    gtk_page_setup_set_top_margin(setup.get(), 0, GTK_UNIT_MM);
    gtk_page_setup_set_bottom_margin(setup.get(), 0, GTK_UNIT_MM);
    gtk_page_setup_set_left_margin(setup.get(), 0, GTK_UNIT_MM);
    gtk_page_setup_set_right_margin(setup.get(), 0, GTK_UNIT_MM);
    return setup;
}

}  // namespace

std::expected<void, std::string> GtkShell::print_to_pdf(std::string_view label, const PdfPaper& paper,
                                                        const std::string& file) {
    if (std::this_thread::get_id() == m_ui_thread) {
        return std::unexpected(std::string("A PDF was requested on the interface thread"));
    }
    if (!(paper.width_mm > 0 && paper.height_mm > 0)) {
        return std::unexpected(std::string("the paper has no size"));
    }
    GError* raw_error = nullptr;
    GCharPtr uri(g_filename_to_uri(file.c_str(), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (!uri) {
        return std::unexpected(std::string(error ? error->message : "the file has no address"));
    }
    const PendingAnswers::Ticket ticket = m_dialog_answers.open();
    dispatch([this, window = std::string(label), paper, uri = std::string(uri.get()), ticket] {
        Window* record = find(window);
        if (record == nullptr || !record->view) {
            m_dialog_answers.give(ticket, std::string("the window is closed"));
            return;
        }
        WebKitPrintOperation* operation = webkit_print_operation_new(record->view.get());
        webkit_print_operation_set_print_settings(operation, file_settings(uri).get());
        webkit_print_operation_set_page_setup(operation, paper_setup(paper).get());
        auto* pending =
            new PendingPrint{&m_dialog_answers, ticket, {}, GObjectPtr<WebKitWebView>(record->view.get()), 0};
        g_object_ref(record->view.get());
        pending->stopped_handler =
            g_signal_connect(record->view.get(), "web-process-terminated", G_CALLBACK(on_page_stopped), pending);
        g_signal_connect(operation, "failed", G_CALLBACK(on_print_failed), pending);
        g_signal_connect(operation, "finished", G_CALLBACK(on_print_finished), pending);
        trace("pdf printing " + window);
        webkit_print_operation_print(operation);
    });
    // Should the application shut down first, the wait ends as cancelled.
    auto answer = m_dialog_answers.wait(ticket);
    trace("pdf printed " + std::string(label) + ": " +
          (answer ? (answer->empty() ? "written" : *answer) : "cancelled"));
    if (!answer) {
        return std::unexpected(std::string("the application closed before the PDF was written"));
    }
    if (!answer->empty()) {
        return std::unexpected(std::move(*answer));
    }
    return {};
}

}  // namespace penrook::platform::gtk

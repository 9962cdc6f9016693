/*
 * Lets a printer function produce a PDF and puts it at its target only after checking what was
 * printed. Both the agent's and the page's way in end in write_pdf, which runs printer and check
 * inside the atomic write. The agent names its path directly, while the page's export asks the
 * user through a Save dialog first. The command at the end checks its arguments, then ties that
 * export to the shell's dialog and printer.
 */
#include "documents/pdf_files.hpp"

#include <cmath>
#include <fstream>
#include <system_error>

namespace penrook {
namespace {

using platform::CommandContext;
using platform::CommandResult;
using platform::CommandThread;
using platform::Json;

constexpr std::string_view PDF_SIGNATURE = "%PDF-";

// Whether what the printer left at file is a PDF; its size when it is. An
// engine that fails quietly leaves the empty file it was given.
std::expected<std::uintmax_t, std::string> checked_pdf(const std::filesystem::path& file) {
    // With an error code, a file that is missing or cannot be examined comes back as a text
    // instead of an exception.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error) {
        return std::unexpected(error.message());
    }
    // Tested before the signature, so that an engine which printed nothing gets its own message;
    // the short read below would call it no PDF.
    if (size == 0) {
        return std::unexpected(std::string(EMPTY_PDF));
    }
    std::string head(PDF_SIGNATURE.size(), '\0');
    std::ifstream stream(file, std::ios::binary);
    // A file shorter than the signature fails the read, and one that has it anywhere but at the
    // first byte fails the comparison.
    if (!stream.read(head.data(), static_cast<std::streamsize>(head.size())) || head != PDF_SIGNATURE) {
        return std::unexpected(std::string(NOT_A_PDF));
    }
    return size;
}

std::string cannot_write(std::string_view path, const platform::WriteFailure& failure) {
    return "Cannot write " + std::string(path) + ": " + failure.reason;
}

// The number test comes first, so the value is converted only when it is one. 210 passes; 0, -5,
// "210" and null do not.
bool positive_millimetres(const Json& value) {
    return value.is_number() && std::isfinite(value.get<double>()) && value.get<double>() > 0;
}

}  // namespace

std::expected<std::uintmax_t, platform::WriteFailure> write_pdf(const std::filesystem::path& target,
                                                                platform::ExistingFile existing,
                                                                const PdfPrinter& print) {
    // The callback can report only success or an error text, so the size leaves it through this
    // variable. It is read only after the write has succeeded.
    std::uintmax_t size = 0;
    auto written = platform::write_file_atomically_by(
        target, existing, [&](const std::filesystem::path& file) -> std::expected<void, std::string> {
            if (auto printed = print(file); !printed) {
                return std::unexpected(printed.error());
            }
            // Checked inside the callback, so that bad output counts as a failed write. After
            // write_file_atomically_by returns, it would be too late to stop it.
            auto checked = checked_pdf(file);
            if (!checked) {
                return std::unexpected(checked.error());
            }
            size = *checked;
            return {};
        });
    if (!written) {
        return std::unexpected(std::move(written.error()));
    }
    return size;
}

std::expected<std::uintmax_t, std::string> write_pdf_for_agent(std::string_view path, platform::ExistingFile existing,
                                                               const PdfPrinter& print) {
    // Settled before the printer runs. Case does not matter, so "A.PDF" passes, but a missing
    // extension is refused here, where export_pdf would add it.
    if (document_extension(path) != "pdf") {
        return std::unexpected(std::string(NOT_A_PDF_PATH));
    }
    auto written = write_pdf(std::filesystem::path(path), existing, print);
    if (!written) {
        return std::unexpected(cannot_write(path, written.error()));
    }
    return *written;
}

std::expected<platform::PdfPaper, std::string> paper_from_json(const Json& paper) {
    // A missing side becomes null and fails the test like a wrong one. Both keys therefore exist
    // when they are read below: widthMm 210 and heightMm 297 give a paper of 210 by 297.
    if (!paper.is_object() || !positive_millimetres(paper.value("widthMm", Json())) ||
        !positive_millimetres(paper.value("heightMm", Json()))) {
        return std::unexpected(std::string("the paper of the PDF has no size"));
    }
    return platform::PdfPaper{paper["widthMm"].get<double>(), paper["heightMm"].get<double>()};
}

std::expected<std::optional<DocumentFile>, std::string> export_pdf(DocumentFiles& files, const FileDialog& dialog,
                                                                   std::string owner_window,
                                                                   std::string_view suggested_name,
                                                                   const PdfPrinter& print) {
    platform::FileDialogOptions options{.title = "Export as PDF",
                                        .owner_window = std::move(owner_window),
                                        .filters = {{"PDF document", {"pdf"}}},
                                        .suggested_name = last_component(suggested_name),
                                        .folder = files.last_folder().native()};
    auto chosen = dialog(options);
    if (!chosen) {
        return std::unexpected(chosen.error());
    }
    // Cancelling ends the export before anything is printed; the empty result is no error.
    if (!*chosen) {
        return std::nullopt;
    }
    // Adds "pdf" only where the user typed no extension: "plan" becomes "plan.pdf".
    auto target = resolve_document_path(with_default_extension(std::move(**chosen), "pdf"));
    if (!target) {
        return std::unexpected(target.error());
    }
    if (auto written = write_pdf(*target, platform::ExistingFile::replace, print); !written) {
        return std::unexpected(cannot_write(target->native(), written.error()));
    }
    // Calls used, not allow: the next dialog starts in this folder, but the page gains no right to
    // write the file.
    files.used(*target);
    return DocumentFile{.native_path = target->native(), .name = last_component(target->native())};
}

// The handler keeps references to app and files, so both must outlive the registered command.
void register_pdf_commands(platform::Shell& app, DocumentFiles& files) {
    app.register_command(
        "export_pdf_file", CommandThread::worker,
        [&app, &files](const Json& args, const CommandContext& context) -> CommandResult {
            // Arguments that are no object become null here and fail the string test like a
            // missing name.
            const Json suggested = args.is_object() ? args.value("suggestedName", Json()) : Json();
            if (!suggested.is_string()) {
                return std::unexpected(
                    std::string("invalid args `suggestedName` for command `export_pdf_file`: expected a string"));
            }
            // Checked before the dialog opens, so the user is not asked for a place when the
            // export cannot go ahead.
            auto paper = paper_from_json(args.is_object() ? args.value("paper", Json()) : Json());
            if (!paper) {
                return std::unexpected(paper.error());
            }
            FileDialog dialog = [&app](const platform::FileDialogOptions& options) {
                return app.save_file_dialog(options);
            };
            // Refers to context and paper of this one call, so it must not be kept beyond it.
            // export_pdf uses it only before returning.
            PdfPrinter print = [&app, &context, &paper](const std::filesystem::path& file) {
                return app.print_to_pdf(context.window_label, *paper, file.native());
            };
            auto exported = export_pdf(files, dialog, context.window_label, suggested.get<std::string>(), print);
            if (!exported) {
                return std::unexpected(exported.error());
            }
            return *exported ? to_json(**exported) : Json(nullptr);
        });
}

}  // namespace penrook

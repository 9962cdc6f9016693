// PDF copies of the document, printed by the web engine and written by the
// host. The page prepares its print copy first; the engine prints it to a
// temporary file beside the target, which must then hold a PDF before it
// takes the target's name in one step (the host's one atomic write), so a
// failed print never leaves a partial file at the target, nor a temporary
// one behind.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "documents/document_files.hpp"
#include "platform/files.hpp"
#include "platform/shell.hpp"

namespace penrook {

inline constexpr const char* EMPTY_PDF = "the printed file is empty";
inline constexpr const char* NOT_A_PDF = "the printed file is not a PDF";
inline constexpr const char* NOT_A_PDF_PATH = "Use a .pdf output path";

// Prints the document to the file at the path it is given.
using PdfPrinter = std::function<std::expected<void, std::string>(const std::filesystem::path& file)>;

// Prints through print and puts the result at target; answers the PDF's
// size in bytes. A file already at target is replaced or, with
// ExistingFile::keep, refused before anything is printed.
std::expected<std::uintmax_t, platform::WriteFailure> write_pdf(const std::filesystem::path& target,
                                                                platform::ExistingFile existing,
                                                                const PdfPrinter& print);

// write_pdf for an agent, which names any absolute path ending in .pdf (the
// tool has checked that it is absolute). Failures read "Cannot write {path}:
// {reason}".
std::expected<std::uintmax_t, std::string> write_pdf_for_agent(std::string_view path, platform::ExistingFile existing,
                                                               const PdfPrinter& print);

// The page's paper record {widthMm, heightMm}; both positive and finite.
std::expected<platform::PdfPaper, std::string> paper_from_json(const platform::Json& paper);

// Export as PDF: the Save dialog (PDF filter, starting in the folder the user
// works in) and, unless cancelled, the PDF written at the chosen path, a
// ".pdf" added to a name without an extension. The dialog already asked
// before replacing a file.
std::expected<std::optional<DocumentFile>, std::string> export_pdf(DocumentFiles& files, const FileDialog& dialog,
                                                                   std::string owner_window,
                                                                   std::string_view suggested_name,
                                                                   const PdfPrinter& print);

// export_pdf_file {suggestedName, paper}: export_pdf on the shell's worker
// pool, printing the calling window's page; answers {nativePath, name}, or
// null when the dialog was cancelled.
void register_pdf_commands(platform::Shell& app, DocumentFiles& files);

}  // namespace penrook

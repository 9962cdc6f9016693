// The file side of the agent's open_document and save_document. An agent
// names any absolute path, unlike the page: what it reads does not become
// writable by the page's commands, and what it saves is a copy, never the
// page's own document, so neither touches DocumentFiles. Failures are
// worded for the agent: "Cannot read {path}: {reason}", and
// "Cannot write {path}: {reason}" (a failed write of the bytes themselves:
// the reason alone).
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "platform/files.hpp"

namespace penrook {

// The whole file. A Word document (by its extension) is bytes; any other
// file is text and must be UTF-8. Only regular files are read.
std::expected<std::string, std::string> read_for_agent(std::string_view path);

// Writes bytes as the file at path through the one atomic write; with
// ExistingFile::keep a file already there is refused and left untouched.
std::expected<void, std::string> save_copy_for_agent(std::string_view path, std::string_view bytes,
                                                     platform::ExistingFile existing);

}  // namespace penrook

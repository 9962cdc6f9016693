// The fixed texts carried by the executable, exactly as stored in resources/.
#pragma once

#include <string_view>

namespace penrook::texts {

extern const std::string_view help_text;        // cli-help.txt, LF
extern const std::string_view version_line;     // version.txt, LF
extern const std::string_view agent_guide;      // AGENTS.md, CRLF
extern const std::string_view tool_catalogue;   // tools.json, CRLF
extern const std::string_view software_notice;  // NOTICE.txt, CRLF
extern const std::string_view agent_identity;   // agent.json, the identity block

}  // namespace penrook::texts

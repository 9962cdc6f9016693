#include "platform/spelling_language.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using penrook::platform::spelling_languages_to_try;
using Names = std::vector<std::string>;

struct Case {
    const char* declared;
    Names names;
};

TEST(SpellingLanguage, DictionariesToTryForADeclaredLanguage) {
    const Case cases[] = {
        {"", {"en_GB"}},
        {"en", {"en_GB"}},
        {"en-GB", {"en_GB"}},
        {" en_gb ", {"en_GB"}},
        {"en-US", {"en_US", "en_GB"}},
        {"EN-au", {"en_AU", "en_GB"}},
        {"de", {"de", "en_GB"}},
        {"de-DE", {"de_DE", "de", "en_GB"}},
        {"pt_br", {"pt_BR", "pt", "en_GB"}},
        {"sr-Latn-RS", {"sr_RS", "sr", "en_GB"}},
        {"es-419", {"es_419", "es", "en_GB"}},
        {"zh-Hant", {"zh", "en_GB"}},
        {"x-klingon", {"en_GB"}},
        {"1234", {"en_GB"}},
        {"de-x-private", {"de", "en_GB"}},
    };
    for (const auto& [declared, names] : cases) {
        EXPECT_EQ(spelling_languages_to_try(declared), names) << '"' << declared << '"';
    }
}

}  // namespace

// The checks of the host's own page commands: addresses opened in the
// user's browser and release versions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/host.hpp"

namespace penrook {
namespace {

std::string https_address_of_length(std::size_t length) {
    std::string url = "https://donate.example/";
    url += std::string(length - url.size(), 'a');
    return url;
}

TEST(PageCommands, DonationAddresses) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://donate.example/give?amount=5#top", true},
        {"HTTPS://Donate.Example", true},
        {"https://donate.example:8443/x", true},
        {"https://[2001:db8::1]/give", true},
        {"https://spenden.example/f\xC3\xBCr", true},
        {https_address_of_length(2048), true},
        {https_address_of_length(2049), false},
        {"http://donate.example/", false},
        {"https://ann@donate.example/", false},
        {"https://ann:secret@donate.example/", false},
        {"https://@donate.example/", false},
        {"https://donate.example/a b", false},
        {"https://donate.example/\x7f", false},
        {"https://donate.example/\t", false},
        {"https://", false},
        {"https:///path", false},
        {"https://:443/", false},
        {"https://donate.example:99999/", false},
        {"https://donate.example:80a/", false},
        {"https:donate.example", false},
        {"javascript:alert(1)", false},
        {"", false},
    };
    for (const auto& [url, valid] : cases) {
        EXPECT_EQ(is_donation_address(url), valid) << url;
    }
}

TEST(PageCommands, ReleaseVersions) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1.1.10", true},   {"0.0.0", true},   {"10.20.30", true}, {"1.01.0", false}, {"1.1", false},
        {"1.1.1.1", false}, {"1.1.x", false},  {"", false},        {"1..1", false},   {"1.1.1.", false},
        {".1.1", false},    {"-1.1.1", false}, {"1.1.1 ", false},  {"00.1.1", false}, {"1.1.\xd9\xa3", false},
    };
    for (const auto& [version, valid] : cases) {
        EXPECT_EQ(is_release_version(version), valid) << version;
    }
    EXPECT_EQ(update_download_url("1.2.3"), "https://penrook.halberk.example/Penrook/penrook_1.2.3_amd64.deb");
    EXPECT_STREQ(UPDATE_PLATFORM, "linux-x64");
}

}  // namespace
}  // namespace penrook

/*
 * Checks that file-open requests keep their batches and order in the queue, that their paths
 * become absolute text, and that malformed UTF-8 is detected and repaired.
 */
#include <gtest/gtest.h>

#include "file_open/file_open_requests.hpp"
#include "lib/utf8.hpp"

namespace penrook {
namespace {

TEST(OpenFiles, BatchesAreTakenOnceInOrderAndEmptyOnesNeverQueue) {
    FileOpenRequests queue;
    queue.push({"/a.html"});
    // Adds no batch, so the take below yields two entries, not three.
    queue.push({});
    queue.push({"/b.docx", "/c.txt"});
    EXPECT_EQ(queue.take_all(), (std::vector<OpenFileBatch>{{"/a.html"}, {"/b.docx", "/c.txt"}}));
    EXPECT_TRUE(queue.take_all().empty());
}

TEST(OpenFiles, PathsBecomeAbsoluteText) {
    const std::vector<std::string> files{"notes.html", "/srv/report.docx", "../up.txt", "bad\xff.txt"};
    // The join is purely textual: ".." stays unresolved, an absolute path ignores the working
    // directory, and the stray byte FF becomes U+FFFD (EF BF BD).
    EXPECT_EQ(absolute_paths(files, std::string("/home/ann/work")),
              (OpenFileBatch{"/home/ann/work/notes.html", "/srv/report.docx", "/home/ann/work/../up.txt",
                             "/home/ann/work/bad\xEF\xBF\xBD.txt"}));
    // Without a known working directory relative paths stay as given.
    EXPECT_EQ(absolute_paths(files, std::nullopt),
              (OpenFileBatch{"notes.html", "/srv/report.docx", "../up.txt", "bad\xEF\xBF\xBD.txt"}));
}

TEST(OpenFiles, Utf8Validation) {
    // The rejected cases include an overlong "/" (C0 AF), the surrogate U+D800, U+110000 just past
    // the last code point, and truncated sequences.
    const std::pair<std::string, bool> cases[] = {
        {"plain", true},     {"caf\xC3\xA9", true},   {"\xF0\x9F\x98\x80", true},  {"\xC3", false},
        {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"\xE2\x82", false},
        {"\x80", false},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << text;
        EXPECT_TRUE(is_valid_utf8(to_valid_utf8(text))) << text;
    }
    // C3 needs a continuation byte; "z" is not one, so only C3 is replaced and "z" survives.
    EXPECT_EQ(to_valid_utf8("a\xC3z"), "a\xEF\xBF\xBDz");
}

}  // namespace
}  // namespace penrook

// The host's side of Export as PDF against real files in a temporary folder,
// with stand-ins for the engine's printer and the user at the Save dialog:
// what the dialog shows, where the PDF goes, and that a printer which
// replaces its file (as the toolkit's file printer does) still ends in one
// atomic step that keeps the replaced file's permissions.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "documents/pdf_files.hpp"

namespace penrook {
namespace {

namespace fs = std::filesystem;

constexpr const char* PDF = "%PDF-1.7\nfine\n";

class PdfFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "penrook-pdf-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = fs::canonical(pattern);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }
    std::string read(const std::string& name) const {
        std::stringstream text;
        text << std::ifstream(dir / name, std::ios::binary).rdbuf();
        return text.str();
    }

    fs::path dir;
};

// Prints PDF into the file it is given and counts the prints.
struct CountingPrinter {
    int prints = 0;
    PdfPrinter printer() {
        return [this](const fs::path& file) -> std::expected<void, std::string> {
            ++prints;
            std::ofstream(file, std::ios::binary) << PDF;
            return {};
        };
    }
};

FileDialog answering(std::optional<std::string> answer, std::vector<platform::FileDialogOptions>& shown) {
    return [answer, &shown](const platform::FileDialogOptions& options) {
        shown.push_back(options);
        return std::expected<std::optional<std::string>, std::string>(answer);
    };
}

TEST_F(PdfFiles, TheDialogOffersPdfInTheFolderTheUserWorksInAndCancellingPrintsNothing) {
    DocumentFiles files;
    files.used(dir / "report.html");
    std::vector<platform::FileDialogOptions> shown;
    CountingPrinter engine;
    auto cancelled = export_pdf(files, answering(std::nullopt, shown), "main", "Report.pdf", engine.printer());
    ASSERT_TRUE(cancelled) << cancelled.error();
    EXPECT_FALSE(cancelled->has_value());
    EXPECT_EQ(engine.prints, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Export as PDF");
    EXPECT_EQ(shown[0].owner_window, "main");
    EXPECT_EQ(shown[0].suggested_name, "Report.pdf");
    EXPECT_EQ(shown[0].folder, dir.native());
    ASSERT_EQ(shown[0].filters.size(), 1u);
    EXPECT_EQ(shown[0].filters[0].name, "PDF document");
    EXPECT_EQ(shown[0].filters[0].extensions, std::vector<std::string>{"pdf"});
}

TEST_F(PdfFiles, TheChosenFileIsWrittenAndANameWithoutExtensionGetsPdf) {
    struct Case {
        std::string chosen;
        std::string written;
    };
    for (const Case& row : {Case{"typed", "typed.pdf"}, Case{"Report.PDF", "Report.PDF"}, Case{"odd.", "odd."}}) {
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove(entry.path());
        }
        DocumentFiles files;
        std::vector<platform::FileDialogOptions> shown;
        CountingPrinter engine;
        auto written =
            export_pdf(files, answering((dir / row.chosen).native(), shown), "main", "x.pdf", engine.printer());
        ASSERT_TRUE(written) << written.error();
        ASSERT_TRUE(written->has_value());
        EXPECT_EQ((*written)->native_path, (dir / row.written).native());
        EXPECT_EQ((*written)->name, row.written);
        EXPECT_EQ(names(), std::vector<std::string>{row.written});
        EXPECT_EQ(read(row.written), PDF);
        // The next dialog starts where this file went.
        EXPECT_EQ(files.last_folder(), dir);
    }
}

TEST_F(PdfFiles, AFailedPrintKeepsTheFileTheUserAgreedToReplace) {
    std::ofstream(dir / "out.pdf") << "the old one";
    DocumentFiles files;
    std::vector<platform::FileDialogOptions> shown;
    auto failed =
        export_pdf(files, answering((dir / "out.pdf").native(), shown), "main", "out.pdf",
                   [](const fs::path&) -> std::expected<void, std::string> { return std::unexpected("boom"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "Cannot write " + (dir / "out.pdf").native() + ": boom");
    EXPECT_EQ(read("out.pdf"), "the old one");
    EXPECT_EQ(names(), std::vector<std::string>{"out.pdf"});
}

TEST_F(PdfFiles, APrinterThatReplacesItsFileStillEndsInOneStepWithThePermissionsKept) {
    std::ofstream(dir / "out.pdf") << "old";
    fs::permissions(dir / "out.pdf", fs::perms(0600));
    auto written = write_pdf(dir / "out.pdf", platform::ExistingFile::replace,
                             [&](const fs::path& file) -> std::expected<void, std::string> {
                                 const fs::path beside = dir / ".printing";
                                 std::ofstream(beside, std::ios::binary) << PDF;
                                 fs::permissions(beside, fs::perms(0644));
                                 fs::rename(beside, file);
                                 return {};
                             });
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, std::string(PDF).size());
    EXPECT_EQ(read("out.pdf"), PDF);
    EXPECT_EQ(fs::status(dir / "out.pdf").permissions(), fs::perms(0600));
    EXPECT_EQ(names(), std::vector<std::string>{"out.pdf"});
}

TEST(PdfPaper, ThePagesPaperMustHaveAPositiveSize) {
    auto a4 = paper_from_json(platform::Json::parse(R"({"widthMm":210,"heightMm":297})"));
    ASSERT_TRUE(a4);
    EXPECT_EQ(a4->width_mm, 210);
    EXPECT_EQ(a4->height_mm, 297);
    for (const char* bad : {R"(null)", R"({})", R"({"widthMm":210})", R"({"widthMm":"210","heightMm":297})",
                            R"({"widthMm":0,"heightMm":297})", R"({"widthMm":210,"heightMm":-1})", R"([210,297])"}) {
        auto refused = paper_from_json(platform::Json::parse(bad));
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "the paper of the PDF has no size") << bad;
    }
}

}  // namespace
}  // namespace penrook

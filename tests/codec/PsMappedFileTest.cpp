#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "primitives/PsMappedFile.h"
#include "support/Fixtures.h"

namespace tessaly {
namespace {

namespace fs = std::filesystem;

class PsMappedFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_folder = fs::temp_directory_path() /
                   ("tessaly-mapped-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path write(const fs::path& name, const std::string& content) {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    fs::path m_folder;
};

TEST_F(PsMappedFileTest, HoldsTheFileBytesAfterTheFileIsRemoved) {
    const fs::path path = write("a.psd", std::string("8BPS\0\x01", 6));
    const PsBytes bytes = mapPsFile(path);
    fs::remove(path);
    EXPECT_EQ(bytes, test::bytesOf({'8', 'B', 'P', 'S', 0, 1}));
    EXPECT_EQ(bytes.slice(4, 2), test::bytesOf({0, 1}));
}

// Released pages come back from the file; memory that is no mapping is never touched.
TEST_F(PsMappedFileTest, ReleasedPagesReadTheSameAndOtherMemoryIsLeftAlone) {
    std::string content(64 * 1024, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + 1);
    const PsBytes expected =
        PsBytes::copyOf({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    const PsBytes mapped = mapPsFile(write("pages.psd", content));
    releasePsFilePages(mapped.slice(100, 40000));
    releasePsFilePages(mapped);
    EXPECT_TRUE(mapped == expected);

    const PsBytes heap = PsBytes::copyOf(expected.span());
    releasePsFilePages(heap);
    EXPECT_TRUE(heap == expected);
}

TEST_F(PsMappedFileTest, EmptyFileIsEmptyBytes) {
    EXPECT_TRUE(mapPsFile(write("empty.psd", "")).empty());
}

// On Windows a path may use either separator or the extended-length prefix, and its name may lie
// outside the ANSI code page; each spelling must reach the same file.
TEST_F(PsMappedFileTest, OpensEverySpellingOfAPathAndNamesBeyondAscii) {
    const fs::path path = write(fs::path(u8"海报 ü.psd"), "8BPS");
    std::vector<fs::path> spellings{path};
#ifdef _WIN32
    const std::wstring native = fs::absolute(path).wstring();
    spellings.emplace_back(L"\\\\?\\" + native);
    std::wstring forward = native;
    std::replace(forward.begin(), forward.end(), L'\\', L'/');
    spellings.emplace_back(forward);
#endif
    for (const fs::path& spelling : spellings)
        EXPECT_EQ(mapPsFile(spelling), test::bytesOf({'8', 'B', 'P', 'S'})) << spelling;
}

TEST_F(PsMappedFileTest, FailuresCarryTheSystemReason) {
    struct Case {
        fs::path path;
        std::errc expected;
    };
    for (const Case& c : {Case{m_folder / "missing.psd", std::errc::no_such_file_or_directory},
                          Case{m_folder, std::errc::is_a_directory}}) {
        try {
            mapPsFile(c.path);
            ADD_FAILURE() << c.path << " was mapped";
        } catch (const std::system_error& e) {
            // A condition, not a code: Windows reports its own error numbers for the same reasons.
            EXPECT_EQ(e.code(), std::make_error_condition(c.expected)) << c.path << ": " << e.what();
        }
    }
}

}  // namespace
}  // namespace tessaly

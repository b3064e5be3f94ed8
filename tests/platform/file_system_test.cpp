#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Names in UTF-8 beyond any one code page: accented Latin letters, Greek,
// Japanese, and a letter outside the basic plane (a surrogate pair in UTF-16).
const std::vector<std::string> NAMES = {"plain.bin",
                                        "Donn\xc3\xa9"
                                        "es.bin",
                                        "R\xc3\xa9seau \xc3\xbc.nnw",
                                        "\xce\xb1\xce\xb2.bin",
                                        "\xe6\x97\xa5\xe6\x9c\xac.bin",
                                        "emoji \xf0\x9f\x98\x80.bin"};

using FileSystemTest = TempFolderTest;

std::string readAll(const std::string& path) {
  std::FILE* file = openFile(path, "rb");
  if (file == nullptr) return "<cannot open>";
  std::string text;
  char piece[64];
  for (size_t n; (n = std::fread(piece, 1, sizeof piece, file)) > 0;) text.append(piece, n);
  std::fclose(file);
  return text;
}

bool writeAll(const std::string& path, const std::string& text) {
  std::FILE* file = openFile(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// Every call keeps the name as it is: the folder's listing shows it letter for
// letter, and each call finds the file again by it.
TEST_F(FileSystemTest, EveryCallKeepsTheNamesLetters) {
  const std::string folder = utf8OfPath(dir_);
  for (const std::string& name : NAMES) {
    SCOPED_TRACE(name);
    const std::string path = utf8OfPath(pathOfUtf8(folder) / pathOfUtf8(name));
    ASSERT_TRUE(writeAll(path, "old " + name));
    ASSERT_TRUE(writeAll(path + ".new", "new " + name));
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir_))
      listed.push_back(utf8OfPath(entry.path().filename()));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{name, name + ".new"}));
    EXPECT_FALSE(isFolderPath(path));

    std::error_code error;
    renameFile(path + ".new", path, error);  // replaces the old file
    EXPECT_FALSE(error) << error.message();
    EXPECT_EQ(readAll(path), "new " + name);
    EXPECT_EQ(openFile(path + ".new", "rb"), nullptr);

    EXPECT_TRUE(removeFile(path));
    EXPECT_EQ(openFile(path, "rb"), nullptr);
    EXPECT_FALSE(removeFile(path));

    ASSERT_TRUE(fs::create_directory(pathOfUtf8(path)));
    EXPECT_TRUE(isFolderPath(path));
    fs::remove(pathOfUtf8(path));
    EXPECT_TRUE(fs::is_empty(dir_));
  }
}

#ifdef _WIN32
// The wide form the system is given is the name's own UTF-16, and back.
TEST(WideNames, AreTheUtf16OfTheName) {
  struct Case {
    std::string utf8;
    std::wstring wide;
  };
  const Case cases[] = {{"", L""},
                        {"C:\\Donn\xc3\xa9"
                         "es\\R\xc3\xa9seau.nnw",
                         L"C:\\Donn\u00e9es\\R\u00e9seau.nnw"},
                        {"\xe6\x97\xa5", L"\u65e5"},
                        {"\xf0\x9f\x98\x80", L"\xd83d\xde00"}};
  for (const Case& c : cases) {
    EXPECT_EQ(wideOfUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(utf8OfWide(c.wide), c.utf8) << c.utf8;
    EXPECT_EQ(pathOfUtf8(c.utf8).wstring(), c.wide) << c.utf8;
  }
}
#endif

}  // namespace

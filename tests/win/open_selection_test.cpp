/*
 * Checks how the raw buffers of a file-open dialog become a folder and a list of names. With a
 * title, the buffer holds one full path, split at the given offset; with an empty title it holds
 * the folder and then the names, each terminated, with one more terminator to close the list. A
 * selection that is not closed inside the buffer must be refused with the output untouched.
 */
#include "app/open_selection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace quenby {
namespace {

// The dialog's 260-byte buffer, zero-filled, with `content` (embedded terminators included)
// at its start.
std::string Buffer(const std::string& content, size_t size = 260) {
  std::string buffer(size, '\0');
  // Content longer than the buffer is cut, which leaves no terminator at the end.
  std::memcpy(buffer.data(), content.data(), std::min(content.size(), size));
  return buffer;
}

TEST(ParseOpenSelection, OneFileOrAFolderWithSeveralNames) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    std::string buffer;
    std::string title;
    // Index of the file name in the path; the folder ends one character earlier. Offset 7 in
    // "C:\dir\b.nwk" gives the six characters "C:\dir".
    size_t offset;
    // With several names the folder is taken as it stands, so a root stays "C:\"; with one file
    // the separator goes and "C:" is left.
    std::string folder;
    std::vector<std::string> names;
  } cases[] = {
      {"one file in a drive's root", "C:\\a.nwa\0"s, "a.nwa", 3, "C:", {"a.nwa"}},
      {"one file in a folder", "C:\\dir\\b.nwk\0"s, "b.nwk", 7, "C:\\dir", {"b.nwk"}},
      {"several names keep the dialog's order",
       "C:\\dir\0b.nwk\0a.nwa\0c.ovk\0\0"s,
       "",
       0,
       "C:\\dir",
       {"b.nwk", "a.nwa", "c.ovk"}},
      {"several in a drive's root", "C:\\\0a.nwa\0b.nwa\0\0"s, "", 0, "C:\\", {"a.nwa", "b.nwa"}},
      {"an offset of 0 gives an empty folder", "a.nwa\0"s, "a.nwa", 0, "", {"a.nwa"}},
      {"an offset past the path is held at its length",
       "C:\\a.nwa\0"s,
       "a.nwa",
       200,
       "C:\\a.nwa",
       {"a.nwa"}},
  };
  for (const Case& c : cases) {
    const std::string buffer = Buffer(c.buffer);
    const std::string title = Buffer(c.title, 256);
    OpenSelection selection;
    ASSERT_TRUE(ParseOpenSelection(buffer.data(), buffer.size(), title.data(), title.size(),
                                   c.offset, selection))
        << c.what;
    EXPECT_EQ(selection.folder, c.folder) << c.what;
    EXPECT_EQ(selection.names, c.names) << c.what;
  }
}

// Wine cuts a selection too long for the buffer at the buffer's end and reports success.
TEST(ParseOpenSelection, RefusesASelectionThatDoesNotEndInsideTheBuffer) {
  // 15 bytes of folder and 17 names of 14 bytes make 253, so the last 7 bytes hold the cut name
  // "long-na".
  std::string cut = "C:\\some folder";
  cut.push_back('\0');
  while (cut.size() < 260) cut += std::string("long-name.nwa") + '\0';
  cut.resize(260);
  ASSERT_NE(cut.back(), '\0');

  std::string lastNameEndsAtTheEnd = cut.substr(0, 259 - 5) + std::string("x.nwa", 5);
  lastNameEndsAtTheEnd.resize(259);
  lastNameEndsAtTheEnd.push_back('\0');  // a name's terminator in the last byte, but no final one

  // Nothing here stops a plain string read, so the parser has to keep to the size it is given.
  const std::string noTerminatorAtAll(260, 'x');
  for (const std::string* buffer :
       std::initializer_list<const std::string*>{&cut, &lastNameEndsAtTheEnd, &noTerminatorAtAll}) {
    OpenSelection selection;
    selection.folder = "kept";
    EXPECT_FALSE(ParseOpenSelection(buffer->data(), buffer->size(), "", 1, 0, selection));
    EXPECT_EQ(selection.folder, "kept") << "nothing is changed";
  }
}

TEST(ParseOpenSelection, AFullBufferWithItsClosingTerminatorFits) {
  // The largest selection that fits: 5 bytes of folder, a name of 253 and two terminators make
  // 260.
  std::string buffer = "C:\\d";
  buffer.push_back('\0');
  const std::string name(260 - 5 - 2, 'n');
  buffer += name;
  buffer.push_back('\0');
  buffer.push_back('\0');
  ASSERT_EQ(buffer.size(), 260u);
  OpenSelection selection;
  ASSERT_TRUE(ParseOpenSelection(buffer.data(), buffer.size(), "", 1, 0, selection));
  EXPECT_EQ(selection.names, std::vector<std::string>{name});
}

}  // namespace
}  // namespace quenby

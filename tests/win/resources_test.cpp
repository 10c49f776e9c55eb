// The resources as compiled into the executable: read back from the module, not from live
// windows (the system adds styles to live windows).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/win/win_test_util.h"

namespace {

using quenby::test::Utf16;

// Every lookup in Find uses this language, so the dialogs, icon group and manifest all have to be
// stored under it.
constexpr WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);

// The numbers of the templates and controls are the program's outside interface (tools that
// drive or inspect its windows find them by number); everything else refers to them by name.
static_assert(IDR_MAINFRAME == 128 && IDD_MAINDLG == 129 && IDD_PROGRESS == 201);
static_assert(IDC_OUTPUT_FOLDER == 1000 && IDC_BROWSE_OUTPUT == 1001 && IDC_SELECT_FOLDER == 1002 &&
              IDC_SELECT_FILES == 1003 && IDC_INPUT_LIST == 1006);
static_assert(IDC_PROGRESS_BAR == 1007 && IDC_PROGRESS_TEXT == 1008 && IDC_STATIC == -1);

// Points into the loaded module and owns nothing. Null data with size 0 means the resource was not
// found.
struct Resource {
  const unsigned char* data = nullptr;
  size_t size = 0;
};

// The bytes stay valid as long as the module is loaded, so there is nothing to free. A missing
// resource comes back empty instead of failing here, and callers have to check for it.
Resource Find(LPCSTR type, LPCSTR name) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC found = FindResourceExA(module, type, name, kJapanese);
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  return {static_cast<const unsigned char*>(LockResource(loaded)), SizeofResource(module, found)};
}

// Reads the extended dialog template format.
class TemplateReader {
 public:
  // An empty resource is accepted: the first read then fails the bounds check before the null
  // pointer is used.
  explicit TemplateReader(Resource r) : m_data(r.data), m_size(r.size) {}
  bool ok() const { return m_ok; }
  WORD Word() { return Take<WORD>(); }
  DWORD Dword() { return Take<DWORD>(); }
  short Short() { return static_cast<short>(Take<WORD>()); }
  BYTE Byte() { return Take<BYTE>(); }
  // A string or an ordinal ("#n"); the predefined control classes come as ordinals.
  std::wstring SzOrOrd() {
    // The first word decides: 0xFFFF means that an ordinal follows (FFFF 0080 gives "#128"), 0 is
    // an empty string, and anything else is already the first character. A read past the end
    // yields 0, so a truncated string ends the loop as well.
    WORD first = Word();
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    std::wstring s;
    for (WORD c = first; c != 0 && m_ok; c = Word()) s.push_back(static_cast<wchar_t>(c));
    return s;
  }
  // Rounds the position up to a multiple of 4, counted from the template's start: 5 becomes 8, and
  // 8 stays.
  void AlignDword() { m_pos = (m_pos + 3) & ~size_t{3}; }
  // Moves on even when it fails, so later reads fail too instead of returning bytes from the wrong
  // place.
  void Skip(size_t n) {
    if (m_pos + n > m_size) m_ok = false;
    m_pos += n;
  }

 private:
  // Copies with memcpy because a field need not be aligned for its type. On failure it returns
  // zero and leaves the position alone, so a shorter read may still succeed afterwards; a result
  // counts only if ok() holds at the end.
  template <typename T>
  T Take() {
    T v{};
    if (m_pos + sizeof(T) > m_size) {
      m_ok = false;
      return v;
    }
    std::memcpy(&v, m_data + m_pos, sizeof(T));
    m_pos += sizeof(T);
    return v;
  }
  const unsigned char* m_data;
  size_t m_size;
  size_t m_pos = 0;
  // Never set back to true, so one check after a series of reads covers all of them.
  bool m_ok = true;
};

// Used for the controls read and for the expected tables, whose initialisers depend on this field
// order. Positions and sizes are in dialog units, not pixels.
struct Control {
  int id;
  std::wstring cls, text;
  short x, y, cx, cy;
  DWORD style, exStyle;
};

// The font fields keep their defaults unless the style has DS_SETFONT.
struct Dialog {
  DWORD style = 0, exStyle = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::wstring menu, cls, caption, font;
  WORD points = 0, weight = 0;
  BYTE italic = 0, charset = 0;
  std::vector<Control> controls;
};

// The format has no field tags, so the reads must follow its exact order; one missing or extra
// read shifts everything after it. Returns false for another template version or for data that
// ends too early, and `d` may then be partly filled.
bool ReadDialog(Resource r, Dialog& d) {
  TemplateReader in(r);
  if (in.Word() != 1 || in.Word() != 0xFFFF) return false;  // extended template
  in.Dword();                                               // help id
  d.exStyle = in.Dword();
  d.style = in.Dword();
  WORD count = in.Word();
  // The comma operator runs these reads from left to right, which is their order in the data.
  d.x = in.Short(), d.y = in.Short(), d.cx = in.Short(), d.cy = in.Short();
  d.menu = in.SzOrOrd();
  d.cls = in.SzOrOrd();
  d.caption = in.SzOrOrd();
  // These fields exist only with this style bit; reading them without it would eat into the first
  // control.
  if (d.style & DS_SETFONT) {
    d.points = in.Word(), d.weight = in.Word(), d.italic = in.Byte(), d.charset = in.Byte();
    d.font = in.SzOrOrd();
  }
  // Stops at the first failed read, so a wrong count cannot fill the list with empty controls.
  for (WORD i = 0; i < count && in.ok(); ++i) {
    // Needed before the first control too, since the header ends in strings of varying length.
    in.AlignDword();
    Control c{};
    in.Dword();  // help id
    c.exStyle = in.Dword();
    c.style = in.Dword();
    c.x = in.Short(), c.y = in.Short(), c.cx = in.Short(), c.cy = in.Short();
    // Stored as 32 bits: 0xFFFFFFFF becomes -1 here and so matches IDC_STATIC.
    c.id = static_cast<int>(in.Dword());
    c.cls = in.SzOrOrd();
    c.text = in.SzOrOrd();
    // The word is the byte length of the control's creation data, which is not compared; it has to
    // be skipped to reach the next control.
    in.Skip(in.Word());
    d.controls.push_back(c);
  }
  return in.ok();
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// The predefined window classes in the form SzOrOrd gives to ordinals.
const std::wstring kButton = L"#128", kEdit = L"#129", kStatic = L"#130", kListBox = L"#131";
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;

// Compares position by position, so the order of the controls counts as well; it sets the tab
// order. A different number of controls ends the helper before anything is indexed.
void ExpectControls(const Dialog& d, const std::vector<Control>& expected) {
  ASSERT_EQ(d.controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const Control& a = d.controls[i];
    const Control& e = expected[i];
    SCOPED_TRACE(testing::Message() << "control #" << i + 1 << ", id " << e.id);
    EXPECT_EQ(a.id, e.id);
    // Window class names are case-insensitive (the resource compiler writes them in capitals).
    EXPECT_EQ(Lower(a.cls), Lower(e.cls));
    EXPECT_EQ(a.text, e.text);
    EXPECT_EQ(a.x, e.x);
    EXPECT_EQ(a.y, e.y);
    EXPECT_EQ(a.cx, e.cx);
    EXPECT_EQ(a.cy, e.cy);
    EXPECT_EQ(a.style, e.style) << std::hex << a.style << " vs " << e.style;
    EXPECT_EQ(a.exStyle, 0u);
  }
}

TEST(Resources, MainDialogTemplate) {
  Dialog d;
  ASSERT_TRUE(ReadDialog(Find(RT_DIALOG, MAKEINTRESOURCEA(IDD_MAINDLG)), d));
  // The whole value is compared, so an added WS_VISIBLE would fail here; the dialog has to start
  // hidden.
  EXPECT_EQ(d.style, static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_SETFONT));
  EXPECT_EQ(d.exStyle, 0u);
  EXPECT_EQ(d.x, 0);
  EXPECT_EQ(d.y, 0);
  EXPECT_EQ(d.cx, 201);
  EXPECT_EQ(d.cy, 160);
  EXPECT_EQ(d.menu, L"");
  EXPECT_EQ(d.cls, L"");
  EXPECT_EQ(d.caption, L"Quenby");
  EXPECT_EQ(d.font, L"MS UI Gothic");
  EXPECT_EQ(d.points, 9);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.italic, 0);
  EXPECT_EQ(d.charset, 128);
  // LBS_SORT on the list box puts added names in order, which the main dialog's listing relies on.
  ExpectControls(d, {
                        {IDOK, kButton, Utf16("変換"), 40, 139, 50, 14,
                         kChild | BS_DEFPUSHBUTTON | WS_TABSTOP, 0},
                        {IDCANCEL, kButton, Utf16("終了"), 111, 139, 50, 14,
                         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
                        {IDC_OUTPUT_FOLDER, kEdit, L"", 7, 118, 168, 12,
                         kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0},
                        {IDC_BROWSE_OUTPUT, kButton, Utf16("参照"), 176, 117, 18, 13,
                         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
                        {IDC_SELECT_FOLDER, kButton, Utf16("フォルダ指定"), 37, 21, 44, 14,
                         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
                        {IDC_SELECT_FILES, kButton, Utf16("ファイル単位 (複数可)"), 95, 21, 69, 14,
                         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
                        {IDC_STATIC, kStatic, Utf16("出力フォルダ"), 18, 106, 59, 8,
                         kChild | SS_LEFT | WS_GROUP, 0},
                        {IDC_STATIC, kButton, Utf16("NWAファイルの指定"), 7, 7, 187, 94,
                         kChild | BS_GROUPBOX, 0},
                        {IDC_INPUT_LIST, kListBox, L"", 15, 39, 172, 58,
                         kChild | LBS_NOTIFY | LBS_SORT | LBS_NOINTEGRALHEIGHT | WS_VSCROLL |
                             WS_BORDER | WS_TABSTOP,
                         0},
                    });
}

TEST(Resources, ProgressDialogTemplate) {
  Dialog d;
  ASSERT_TRUE(ReadDialog(Find(RT_DIALOG, MAKEINTRESOURCEA(IDD_PROGRESS)), d));
  // The style has to include DS_SETFONT, or ReadDialog would leave the font fields checked below
  // at their defaults.
  EXPECT_EQ(d.style, 0x80C800C0u);
  EXPECT_EQ(d.cx, 187);
  EXPECT_EQ(d.cy, 84);
  EXPECT_EQ(d.caption, Utf16("展開中..."));
  EXPECT_EQ(d.font, L"MS UI Gothic");
  EXPECT_EQ(d.points, 9);
  EXPECT_EQ(d.weight, 400);
  EXPECT_EQ(d.italic, 0);
  EXPECT_EQ(d.charset, 128);
  // The progress bar is no predefined class, so its class comes as a name and not as an ordinal.
  ExpectControls(d, {
                        {IDCANCEL, kButton, Utf16("キャンセル"), 68, 63, 50, 14,
                         kChild | BS_PUSHBUTTON | WS_TABSTOP, 0},
                        {IDC_PROGRESS_BAR, L"msctls_progress32", L"", 7, 40, 173, 14,
                         kChild | WS_BORDER, 0},
                        {IDC_PROGRESS_TEXT, kStatic, L"initializing...", 7, 7, 173, 26,
                         kChild | SS_LEFT | WS_GROUP, 0},
                    });
}

TEST(Resources, IconGroupHoldsA32And16PixelImageOf16Colours) {
  Resource group = Find(RT_GROUP_ICON, MAKEINTRESOURCEA(IDR_MAINFRAME));
  ASSERT_NE(group.data, nullptr);
  // Sizes are checked before the bytes are read: the header takes 6, and the two entries take 14
  // each, 34 in all.
  ASSERT_GE(group.size, 6u);
  WORD count;
  std::memcpy(&count, group.data + 4, 2);
  ASSERT_EQ(count, 2);
  ASSERT_GE(group.size, 6u + 2 * 14);
  std::vector<int> sizes;
  for (int i = 0; i < count; ++i) {
    // Entry 1 starts at byte 20. Within an entry, bytes 0 and 1 are width and height, byte 2 the
    // number of colours and bytes 6 and 7 the bits per pixel; 4 bits agree with 16 colours.
    const unsigned char* e = group.data + 6 + 14 * i;
    WORD bits;
    std::memcpy(&bits, e + 6, 2);
    EXPECT_EQ(e[0], e[1]) << "square";
    EXPECT_EQ(e[2], 16) << "16 colours";
    EXPECT_EQ(bits, 4);
    sizes.push_back(e[0]);
  }
  EXPECT_EQ(sizes, (std::vector<int>{32, 16}));
  // The group is just a directory, so loading at both system sizes shows that the images behind it
  // are there.
  for (int metric : {SM_CXICON, SM_CXSMICON}) {
    const int size = GetSystemMetrics(metric);
    HICON icon =
        static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINFRAME),
                                      IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    EXPECT_NE(icon, nullptr);
  }
}

TEST(Resources, ManifestAsksForCommonControls6) {
  Resource manifest = Find(RT_MANIFEST, MAKEINTRESOURCEA(1));
  ASSERT_NE(manifest.data, nullptr);
  // The resource has no terminator, so the length must be passed along.
  const std::string text(reinterpret_cast<const char*>(manifest.data), manifest.size);
  // Searching for single parts keeps the test independent of white space and attribute order.
  for (const char* part :
       {R"(name="Quenby")", R"(version="1.0.0.0")", R"(processorArchitecture="x86")",
        R"(type="win32")", "<description>Quenby Application</description>",
        R"(name="Microsoft.Windows.Common-Controls")", R"(version="6.0.0.0")",
        R"(publicKeyToken="6595b64144ccf1df")", R"(language="*")"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part;
  }
}

// Reads the version block through the executable's path, unlike the tests above, which use the
// loaded module.
TEST(Resources, VersionInformation) {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path, &ignored);
  ASSERT_GT(size, 0u);
  // VerQueryValue returns pointers into this buffer, so it must outlive `fixed`, `translation` and
  // each `value`.
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00020001u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00020001u);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &length));
  // The length is in bytes: 4 is exactly one pair of language and code page, and both words are
  // read next.
  ASSERT_EQ(length, 4u);
  EXPECT_EQ(translation[0], 0x0800);
  EXPECT_EQ(translation[1], 1200);

  struct {
    const char* key;
    const char* value;
  } strings[] = {{"FileDescription", "Quenby Module"}, {"FileVersion", "1, 0, 2, 1"},
                 {"InternalName", "Quenby"},           {"OriginalFilename", "Quenby.exe"},
                 {"ProductName", "Quenby Module"},     {"ProductVersion", "1, 0, 2, 1"}};
  for (const auto& s : strings) {
    char* value = nullptr;
    // The block's name is the translation pair in hexadecimal: 0x0800, then 1200 as 04b0. A change
    // to the pair must be made here too.
    std::string key = "\\StringFileInfo\\080004b0\\";
    key += s.key;
    ASSERT_TRUE(VerQueryValueA(info.data(), key.c_str(), reinterpret_cast<void**>(&value), &length))
        << s.key;
    EXPECT_STREQ(value, s.value);
  }
}

// Called for a resource that was found; `p` carries the address of the caller's flag. Returning
// FALSE ends the enumeration, as one hit is enough.
BOOL CALLBACK NoteAny(HMODULE, LPCSTR, LPSTR, LONG_PTR p) {
  *reinterpret_cast<bool*>(p) = true;
  return FALSE;
}

TEST(Resources, NoMenuAcceleratorOrStringTable) {
  HMODULE module = GetModuleHandleA(nullptr);
  for (LPCSTR type : {RT_MENU, RT_ACCELERATOR, RT_STRING}) {
    bool any = false;
    // For a type with no resources the call returns FALSE and never reaches NoteAny, so the flag
    // gives the answer and not the return value.
    EnumResourceNamesA(module, type, NoteAny, reinterpret_cast<LONG_PTR>(&any));
    EXPECT_FALSE(any);
  }
}

}  // namespace

// The resources of the built trivolan.exe, read back through the platform's
// own functions and compared with what the program must carry.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "shell/main_window_class.h"
#include "shell/resource_ids.h"

namespace {

// A language identifier has the primary language in its low ten bits and the sublanguage above
// them: 1 << 10 | 0x11 gives 1041, and 1 << 10 | 0x09 gives 1033. Lookups in these tests name one
// of the two.
const WORD kJapanese = MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT);     // 1041
const WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 1033

// The program named by TRIVOLAN_PROGRAM, so that one build of these tests can
// read another build's program; otherwise trivolan.exe, built beside them.
std::string ProgramPath() {
  char path[MAX_PATH];
  const DWORD length = GetEnvironmentVariableA("TRIVOLAN_PROGRAM", path, MAX_PATH);
  // The length is 0 when the variable is not set, and the size needed, at least MAX_PATH, when the
  // value does not fit. Both cases fall through to the default.
  if (length > 0 && length < MAX_PATH) return path;
  GetModuleFileNameA(NULL, path, MAX_PATH);
  std::string folder(path);
  // Keeps the folder with its last separator: C:\out\tests.exe becomes C:\out\trivolan.exe.
  // Without a separator, npos + 1 wraps to 0 and the bare file name remains.
  return folder.substr(0, folder.find_last_of("\\/") + 1) + "trivolan.exe";
}

// Loads the program once for a whole suite and shares the handle among its tests. A failed load is
// reported by SetUp, which stops each test before it uses the null handle.
class ResourcesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Mapped as data, the program's code does not run and its imports are not loaded; the handle
    // serves for reading resources.
    program_ = LoadLibraryExA(ProgramPath().c_str(), NULL, LOAD_LIBRARY_AS_DATAFILE);
  }
  static void TearDownTestSuite() { FreeLibrary(program_); }
  void SetUp() override { ASSERT_NE(nullptr, program_) << ProgramPath(); }

  // The bytes of one resource in the given language.
  static std::vector<unsigned char> Bytes(LPCSTR type, LPCSTR name, WORD language) {
    HRSRC found = FindResourceExA(program_, type, name, language);
    // A missing resource gives an empty vector, so a caller that reads through a raw pointer has
    // to check the size first.
    if (found == NULL) return {};
    const unsigned char* data =
        static_cast<const unsigned char*>(LockResource(LoadResource(program_, found)));
    // The locked pointer leads into the mapped module and needs no release. Copying makes the
    // bytes independent of it.
    return std::vector<unsigned char>(data, data + SizeofResource(program_, found));
  }

  static HMODULE program_;
};

HMODULE ResourcesTest::program_ = NULL;

// A little-endian reader over a resource's bytes.
class Reader {
 public:
  // Keeps a reference, not a copy, so the vector must outlive the reader.
  explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
  size_t at = 0;
  WORD Word() {
    // The bytes 11 04 give 0x0411. The checked at() throws past the end, so a resource that is too
    // short fails the test instead of reading foreign memory.
    const WORD value = static_cast<WORD>(bytes_.at(at) | bytes_.at(at + 1) << 8);
    at += 2;
    return value;
  }
  DWORD Dword() {
    // The low half is read in a statement of its own, because the order in which the two operands
    // of | are evaluated is not fixed. The bytes C0 00 C8 00 give 0x00C800C0.
    const DWORD low = Word();
    return low | static_cast<DWORD>(Word()) << 16;
  }
  short Short() { return static_cast<short>(Word()); }
  std::wstring Text() {
    std::wstring text;
    // The closing zero is consumed but not stored, so the position ends just behind the string.
    for (WORD c = Word(); c != 0; c = Word()) text += static_cast<wchar_t>(c);
    return text;
  }
  // A name or number field of a dialog template: "#N" for a number.
  std::wstring NameOrNumber() {
    // Three forms start with this word. FFFF 0082 is a number and gives "#130", a lone zero is an
    // empty field, and anything else is already the first character, so the position goes back for
    // Text to read it again.
    const WORD first = Word();
    if (first == 0xFFFF) return L"#" + std::to_wstring(Word());
    if (first == 0) return L"";
    at -= 2;
    return Text();
  }
  // Counts from the start of the resource and leaves an aligned position alone: for a boundary of
  // 4, 5 becomes 8 and 8 stays 8. It may step past the end, which AtEnd allows for.
  void AlignTo(size_t boundary) { at = (at + boundary - 1) / boundary * boundary; }
  bool AtEnd() const { return at >= bytes_.size(); }

 private:
  const std::vector<unsigned char>& bytes_;
};

// Innermost of three nested enumerations. The out parameter carries the caller's vector through
// all of them, and TRUE asks for the next entry. Types and names are printed as numbers, which is
// right for resources identified by integers.
BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR out) {
  char label[64];
  wsprintfA(label, "type %u name %u language %u", static_cast<unsigned>(LOWORD(type)),
            static_cast<unsigned>(LOWORD(name)), language);
  reinterpret_cast<std::vector<std::string>*>(out)->push_back(label);
  return TRUE;
}

BOOL CALLBACK CollectNames(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR out) {
  // Handing on the inner result means that a failure inside ends the outer enumeration too.
  return EnumResourceLanguagesA(module, type, name, CollectLanguage, out);
}

BOOL CALLBACK CollectTypes(HMODULE module, LPSTR type, LONG_PTR out) {
  return EnumResourceNamesA(module, type, CollectNames, out);
}

// Compares the complete list in order, so an extra, missing or differently tagged resource fails.
// The types are icon 3, menu 4, dialog 5, string 6, accelerator 9, icon group 14, version 16 and
// manifest 24. Strings are stored in blocks of sixteen: block 7 holds identifiers 96 to 111.
TEST_F(ResourcesTest, AllButTheManifestAreJapanese) {
  std::vector<std::string> found;
  EnumResourceTypesA(program_, CollectTypes, reinterpret_cast<LONG_PTR>(&found));
  const std::vector<std::string> expected = {
      "type 3 name 1 language 1041",    "type 3 name 2 language 1041",
      "type 3 name 3 language 1041",    "type 4 name 109 language 1041",
      "type 5 name 103 language 1041",  "type 6 name 7 language 1041",
      "type 9 name 109 language 1041",  "type 14 name 107 language 1041",
      "type 14 name 108 language 1041", "type 16 name 1 language 1041",
      "type 24 name 1 language 1033",
  };
  EXPECT_EQ(expected, found);
}

TEST_F(ResourcesTest, StringTableNamesTheWindow) {
  const struct {
    UINT id;
    const char* text;
  } strings[] = {{STR_WINDOW_TITLE, "trivolan"}, {STR_WINDOW_CLASS, MAIN_WINDOW_CLASS}};
  for (const auto& entry : strings) {
    char buffer[100] = "untouched";
    // The returned length leaves out the closing zero.
    EXPECT_EQ(static_cast<int>(strlen(entry.text)),
              LoadStringA(program_, entry.id, buffer, sizeof buffer));
    EXPECT_STREQ(entry.text, buffer);
    // Room for four characters and the zero, so "trivolan" must come back as "triv".
    char small[5];
    LoadStringA(program_, entry.id, small, sizeof small);
    EXPECT_EQ(std::string(entry.text, 4), small) << "cut to the buffer, zero-terminated";
  }
}

TEST_F(ResourcesTest, MenuHasFileAndHelp) {
  const std::vector<unsigned char> bytes =
      Bytes(RT_MENU, MAKEINTRESOURCEA(RES_MAIN_MENU), kJapanese);
  ASSERT_GE(bytes.size(), 4u);
  // The first word is the template's version; 0 is the standard layout and 1 the extended one. The
  // size check above keeps these reads inside the vector.
  EXPECT_EQ(0, bytes[0] | bytes[1]) << "standard menu template, version 0";
  HMENU bar = LoadMenuIndirectW(bytes.data());
  ASSERT_NE(nullptr, bar);
  const struct {
    const wchar_t* popup;
    const wchar_t* item;
    UINT command;
  } expected[] = {
      {L"ﾌｧｲﾙ(&F)", L"ｱﾌﾟﾘｹｰｼｮﾝの終了(&X)", CMD_EXIT},
      {L"ﾍﾙﾌﾟ(&H)", L"ﾊﾞｰｼﾞｮﾝ情報(&A) ...", CMD_VERSION_INFO},
  };
  ASSERT_EQ(2, GetMenuItemCount(bar));
  for (int i = 0; i < 2; ++i) {
    wchar_t text[64];
    // Read with the wide functions, so the Japanese text does not depend on the system's code
    // page.
    GetMenuStringW(bar, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
    EXPECT_STREQ(expected[i].popup, text);
    HMENU popup = GetSubMenu(bar, i);
    ASSERT_NE(nullptr, popup);
    ASSERT_EQ(1, GetMenuItemCount(popup));
    GetMenuStringW(popup, 0, text, 64, MF_BYPOSITION);
    EXPECT_STREQ(expected[i].item, text);
    EXPECT_EQ(expected[i].command, GetMenuItemID(popup, 0));
  }
  // A menu made from a template in memory belongs to the caller; destroying the bar destroys its
  // popups as well.
  DestroyMenu(bar);
}

TEST_F(ResourcesTest, AcceleratorsOpenTheVersionBoxOnAltCharacters) {
  const std::vector<unsigned char> bytes =
      Bytes(RT_ACCELERATOR, MAKEINTRESOURCEA(RES_MAIN_ACCELERATORS), kJapanese);
  // Two entries of eight bytes: flags, key, command and a padding word, which is read below
  // without a check.
  ASSERT_EQ(16u, bytes.size());
  Reader reader(bytes);
  // 0x10 is FALT, and 0x80 marks the last entry, which makes 0x90 for the second. The virtual key
  // bit is clear in both, so the key is a character.
  const WORD expected[2][3] = {{0x10, '?', CMD_VERSION_INFO}, {0x90, '/', CMD_VERSION_INFO}};
  for (const auto& entry : expected) {
    EXPECT_EQ(entry[0], reader.Word()) << "flags";
    EXPECT_EQ(entry[1], reader.Word()) << "key";
    EXPECT_EQ(entry[2], reader.Word()) << "command";
    reader.Word();
  }
  HACCEL table = LoadAcceleratorsA(program_, MAKEINTRESOURCEA(RES_MAIN_ACCELERATORS));
  ASSERT_NE(nullptr, table);
  // One place more than needed, so that a third entry would be counted as 3 instead of being cut
  // off at 2.
  ACCEL copied[3];
  ASSERT_EQ(2, CopyAcceleratorTableA(table, copied, 3));
  for (const ACCEL& accel : copied) {
    // The third place was not filled, so the loop stops before it.
    if (&accel == &copied[2]) break;
    EXPECT_EQ(FALT, accel.fVirt & ~0x80) << "Alt with the character, not a virtual key";
    EXPECT_EQ(CMD_VERSION_INFO, accel.cmd);
  }
  EXPECT_EQ('?', copied[0].key);
  EXPECT_EQ('/', copied[1].key);
  DestroyAcceleratorTable(table);
}

struct Control {
  // In a standard template a control's fields are stored in this order, apart from the extended
  // style, which the test expects to be 0 for each. An id of 0xFFFF is the usual -1 of a control
  // that nothing refers to.
  DWORD style;
  short x, y, cx, cy;
  WORD id;
  const wchar_t* kind;  // "#130" is the static class, "#128" the button
  const wchar_t* text;  // "#107" is the icon resource by number
};

TEST_F(ResourcesTest, VersionBoxTemplate) {
  const std::vector<unsigned char> bytes =
      Bytes(RT_DIALOG, MAKEINTRESOURCEA(RES_VERSION_DIALOG), kJapanese);
  ASSERT_FALSE(bytes.empty());
  Reader reader(bytes);
  // Caption 0x00C00000, system menu 0x00080000, modal frame 0x80 and set font 0x40. The last bit
  // is the reason why a point size and a font name follow the title.
  EXPECT_EQ(0x00C800C0u, reader.Dword()) << "style";
  EXPECT_EQ(0u, reader.Dword()) << "extended style";
  const WORD count = reader.Word();
  ASSERT_EQ(4, count);
  // Position and size in dialog units: x, y, width, height.
  EXPECT_EQ(22, reader.Short());
  EXPECT_EQ(17, reader.Short());
  EXPECT_EQ(230, reader.Short());
  EXPECT_EQ(75, reader.Short());
  EXPECT_EQ(L"", reader.NameOrNumber()) << "menu";
  EXPECT_EQ(L"", reader.NameOrNumber()) << "class";
  EXPECT_EQ(L"ﾊﾞｰｼﾞｮﾝ情報", reader.Text());
  EXPECT_EQ(8, reader.Word()) << "point size";
  EXPECT_EQ(L"System", reader.Text());

  const Control expected[] = {
      {0x50000003, 14, 9, 20, 20, CTL_VERSION_ICON, L"#130", L"#107"},
      {0x50020080, 49, 10, 119, 8, 0xFFFF, L"#130", L"trivolan Version 1.0.0.1"},
      {0x50020000, 49, 20, 119, 8, 0xFFFF, L"#130", L"(C) 2026 the trivolan team"},
      {0x50030001, 195, 6, 30, 11, IDOK, L"#128", L"OK"},
  };
  for (const Control& control : expected) {
    // Controls start on a four-byte boundary, while the strings before them end at any even
    // offset.
    reader.AlignTo(4);
    EXPECT_EQ(control.style, reader.Dword()) << control.kind;
    EXPECT_EQ(0u, reader.Dword());
    EXPECT_EQ(control.x, reader.Short());
    EXPECT_EQ(control.y, reader.Short());
    EXPECT_EQ(control.cx, reader.Short());
    EXPECT_EQ(control.cy, reader.Short());
    EXPECT_EQ(control.id, reader.Word());
    EXPECT_EQ(control.kind, reader.NameOrNumber());
    EXPECT_EQ(control.text, reader.NameOrNumber());
    EXPECT_EQ(0, reader.Word()) << "creation data";
  }
  // Nothing may follow the fourth control, so data that the count does not cover would show here.
  EXPECT_TRUE(reader.AtEnd());
}

// One node of a version block: its key, its text value and its children.
struct VersionNode {
  std::wstring key;
  std::wstring text;
  std::vector<VersionNode> children;
};

// Reads one node and, by calling itself, all nodes inside it. The position must be at the node's
// length word on entry. Alignment counts from the start of the resource, so the reader has to
// cover the whole block.
VersionNode ReadVersionNode(Reader& reader) {
  // The stored length counts from here and includes the children, so start + length is where the
  // child loop ends.
  const size_t start = reader.at;
  const WORD length = reader.Word();
  const WORD valueLength = reader.Word();
  const WORD type = reader.Word();
  VersionNode node;
  node.key = reader.Text();
  reader.AlignTo(4);
  if (type == 1) {  // text: valueLength counts characters, the zero included
    for (WORD i = 0; i < valueLength; ++i) {
      const WORD c = reader.Word();
      // Zeros are dropped, so the terminator does not become part of the text and an empty value
      // stays empty.
      if (c != 0) node.text += static_cast<wchar_t>(c);
    }
  } else {
    // Binary values, such as the fixed part, are stepped over here; VersionBlock reads them
    // through the version functions.
    reader.at += valueLength;
  }
  reader.AlignTo(4);
  while (reader.at < start + length) {
    node.children.push_back(ReadVersionNode(reader));
    // A node's length leaves out the padding behind it, so the position is moved on to where a
    // sibling would begin.
    reader.AlignTo(4);
  }
  return node;
}

// Pairs in file order instead of a map, so a comparison also catches entries that are swapped or
// doubled.
typedef std::vector<std::pair<std::wstring, std::wstring>> StringTable;

StringTable Strings(const VersionNode& table) {
  StringTable strings;
  for (const VersionNode& entry : table.children) strings.emplace_back(entry.key, entry.text);
  return strings;
}

TEST_F(ResourcesTest, VersionBlock) {
  const std::vector<unsigned char> bytes =
      Bytes(RT_VERSION, MAKEINTRESOURCEA(VS_VERSION_INFO), kJapanese);
  ASSERT_FALSE(bytes.empty());
  Reader reader(bytes);
  const VersionNode root = ReadVersionNode(reader);
  EXPECT_EQ(L"VS_VERSION_INFO", root.key);
  ASSERT_EQ(2u, root.children.size());
  const VersionNode& fileInfo = root.children[0];
  EXPECT_EQ(L"StringFileInfo", fileInfo.key);
  ASSERT_EQ(2u, fileInfo.children.size());
  // A table's key is its language and code page in hexadecimal: 0409 with 0000, and 0411 with
  // 04b0, which is 1200, Unicode. The translation pairs at the end must name the same two.
  EXPECT_EQ(L"04090000", fileInfo.children[0].key);
  EXPECT_EQ(L"041104b0", fileInfo.children[1].key);
  const StringTable english = {
      {L"Comments", L""},
      {L"CompanyName", L"The trivolan team"},
      {L"FileDescription", L"trivolan"},
      {L"FileVersion", L"1, 0, 0, 1"},
      {L"InternalName", L"trivolan"},
      {L"LegalCopyright", L"(C) 2026 the trivolan team"},
      {L"LegalTrademarks", L""},
      {L"OriginalFilename", L"trivolan.exe"},
      {L"PrivateBuild", L""},
      {L"ProductName", L"trivolan"},
      {L"ProductVersion", L"1, 0, 0, 1"},
      {L"SpecialBuild", L""},
  };
  StringTable japanese = english;
  // The positions count in the list above: 1 is CompanyName and 9 is ProductName. An entry
  // inserted there shifts them.
  japanese[1].second = L"個人";
  japanese[9].second = L"個人 trivolan";
  EXPECT_EQ(english, Strings(fileInfo.children[0]));
  EXPECT_EQ(japanese, Strings(fileInfo.children[1]));
  EXPECT_EQ(L"VarFileInfo", root.children[1].key);

  // The fixed part and the translations, as the version functions see them.
  const std::string path = ProgramPath();
  DWORD ignored = 0;
  std::vector<unsigned char> info(GetFileVersionInfoSizeA(path.c_str(), &ignored));
  ASSERT_FALSE(info.empty());
  ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
  VS_FIXEDFILEINFO* fixed = NULL;
  UINT size = 0;
  // The pointer received leads into info, so the vector must stay alive and unchanged while it is
  // used.
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &size));
  EXPECT_EQ(0xFEEF04BDu, fixed->dwSignature);
  // Two numbers are packed in each half: 0x00010000 is 1 and 0, 0x00000001 is 0 and 1, together
  // 1.0.0.1.
  EXPECT_EQ(0x00010000u, fixed->dwFileVersionMS);
  EXPECT_EQ(0x00000001u, fixed->dwFileVersionLS);
  EXPECT_EQ(0x00010000u, fixed->dwProductVersionMS);
  EXPECT_EQ(0x00000001u, fixed->dwProductVersionLS);
  EXPECT_EQ(0x3Fu, fixed->dwFileFlagsMask);
  EXPECT_EQ(0u, fixed->dwFileFlags);
  EXPECT_EQ(0x40004u, fixed->dwFileOS);
  EXPECT_EQ(1u, fixed->dwFileType);
  EXPECT_EQ(0u, fixed->dwFileSubtype);
  EXPECT_EQ(0u, fixed->dwFileDateMS | fixed->dwFileDateLS);
  WORD* translation = NULL;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &size));
  // Two pairs of 16-bit words, language then code page, make eight bytes.
  ASSERT_EQ(8u, size);
  EXPECT_EQ(0x0409, translation[0]);
  EXPECT_EQ(0x0000, translation[1]);
  EXPECT_EQ(0x0411, translation[2]);
  EXPECT_EQ(0x04B0, translation[3]);
}

TEST_F(ResourcesTest, ManifestAsksForNothing) {
  const std::vector<unsigned char> bytes =
      Bytes(MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(1), kEnglishUs);
  const std::string expected =
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
      "</assembly>";
  // A byte for byte comparison: the line break must be CR LF and nothing may follow the closing
  // tag. With an empty assembly the program requests no execution level and no dependent
  // libraries.
  EXPECT_EQ(expected, std::string(bytes.begin(), bytes.end()));
}

// One image of an icon group: size, and its colour indices with the mask.
struct IconImage {
  int size;
  // One palette index from 0 to 15 for each pixel, in the order of the file. The mask is checked
  // while reading and not kept.
  std::vector<unsigned char> colour;
};

// The position is the colour index: ExpectBlackAndWhite relies on 0 being black and 15 white.
// RGBQUAD stores blue first, so the comparison goes by field name and not by byte order.
const BYTE kStandardPalette[16][3] = {
    // red, green, blue
    {0, 0, 0},     {128, 0, 0},     {0, 128, 0},     {128, 128, 0},   {0, 0, 128}, {128, 0, 128},
    {0, 128, 128}, {192, 192, 192}, {128, 128, 128}, {255, 0, 0},     {0, 255, 0}, {255, 255, 0},
    {0, 0, 255},   {255, 0, 255},   {0, 255, 255},   {255, 255, 255},
};

class IconsTest : public ResourcesTest {
 protected:
  // Checks one icon group's directory and each image; returns the images.
  std::vector<IconImage> Group(WORD id, const std::vector<int>& sizes) {
    std::vector<IconImage> images;
    const std::vector<unsigned char> bytes = Bytes(RT_GROUP_ICON, MAKEINTRESOURCEA(id), kJapanese);
    Reader reader(bytes);
    EXPECT_EQ(0, reader.Word());
    EXPECT_EQ(1, reader.Word()) << "icons, not cursors";
    // The order of the sizes counts as well, since the loop below matches them with the entries
    // one by one.
    EXPECT_EQ(sizes.size(), reader.Word());
    for (int size : sizes) {
      EXPECT_EQ(size, bytes.at(reader.at)) << "width";
      EXPECT_EQ(size, bytes.at(reader.at + 1)) << "height";
      EXPECT_EQ(16, bytes.at(reader.at + 2)) << "colours";
      // Steps over the three bytes just checked and a reserved one.
      reader.at += 4;
      EXPECT_EQ(1, reader.Word()) << "planes";
      EXPECT_EQ(4, reader.Word()) << "bits per pixel";
      // The byte count of the image is passed over; Image checks the real size of the resource
      // instead.
      reader.Dword();
      // The directory holds no pixels, just the number of the separate icon resource that does.
      const WORD image = reader.Word();
      images.push_back(Image(image, size));
    }
    return images;
  }

  IconImage Image(WORD id, int size) {
    const std::vector<unsigned char> bytes = Bytes(RT_ICON, MAKEINTRESOURCEA(id), kJapanese);
    const BITMAPINFOHEADER* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
    EXPECT_EQ(size, header->biWidth);
    // An icon's header gives the height of the colour and mask bitmaps together, so a 32 pixel
    // icon says 64.
    EXPECT_EQ(2 * size, header->biHeight) << "colour and mask";
    EXPECT_EQ(4, header->biBitCount);
    const RGBQUAD* palette = reinterpret_cast<const RGBQUAD*>(bytes.data() + header->biSize);
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(kStandardPalette[i][0], palette[i].rgbRed) << "palette entry " << i;
      EXPECT_EQ(kStandardPalette[i][1], palette[i].rgbGreen) << "palette entry " << i;
      EXPECT_EQ(kStandardPalette[i][2], palette[i].rgbBlue) << "palette entry " << i;
    }
    const size_t colourStart = header->biSize + 16 * sizeof(RGBQUAD);
    // Two pixels share a byte: 512 bytes for 32 by 32 and 128 for 16 by 16. At these sizes a row
    // is already a multiple of four bytes, so it needs no padding.
    const size_t colourBytes = static_cast<size_t>(size * size / 2);
    // One bit a pixel, with rows padded to 32 bits. For 32 pixels that is 4 bytes times 32 rows,
    // 128; for 16 pixels it is still 4 bytes a row, 64 in all.
    const size_t maskBytes = static_cast<size_t>((size + 31) / 32 * 4 * size);
    EXPECT_EQ(colourStart + colourBytes + maskBytes, bytes.size());
    IconImage image = {size, {}};
    for (size_t i = 0; i < colourBytes; ++i) {
      const unsigned char pair = bytes.at(colourStart + i);
      // The high half of the byte is the left pixel: 0xF0 gives 15, then 0.
      image.colour.push_back(pair >> 4);
      image.colour.push_back(pair & 15);
    }
    for (size_t i = 0; i < maskBytes; ++i) {
      // A clear mask bit means that the pixel is drawn, a set one that the background shows
      // through.
      EXPECT_EQ(0, bytes.at(colourStart + colourBytes + i)) << "every pixel opaque";
    }
    return image;
  }
};

// Black and white only, and both of them: a picture, not a blank.
void ExpectBlackAndWhite(const IconImage& image) {
  int black = 0;
  int white = 0;
  for (unsigned char index : image.colour) {
    black += index == 0;
    white += index == 15;
  }
  // The two counts add up to the pixel count, 1024 for size 32, only if no other index occurs.
  EXPECT_EQ(image.size * image.size, black + white) << image.size << "x" << image.size;
  EXPECT_GT(black, 0);
  EXPECT_GT(white, 0);
}

TEST_F(IconsTest, GroupsHoldBlackAndWhitePictures) {
  const std::vector<IconImage> app = Group(RES_APP_ICON, {32, 16});
  const std::vector<IconImage> small = Group(RES_SMALL_ICON, {16});
  ASSERT_EQ(2u, app.size());
  ASSERT_EQ(1u, small.size());
  for (const IconImage& image : {app[0], app[1], small[0]}) ExpectBlackAndWhite(image);
  // Compares the two pictures of 16 pixels, the second of the program icon and the one of the
  // small icon group.
  EXPECT_NE(app[1].colour, small[0].colour) << "the small icon is a picture of its own";
}

}  // namespace

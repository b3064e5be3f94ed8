// What a Windows user sees of the window beyond its picture, under the real
// window system (Wine in the tests): the class's icon is the program's own,
// the text line's font grows in both directions with the DPI, and the
// programs' files hold their 256-pixel icon as a PNG.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace {

TEST(WindowDetails, TheWindowsClassCarriesTheProgramsIcon) {
  // This test's file holds the programs' resources, the icon among them.
  const HINSTANCE instance = GetModuleHandleA(nullptr);
  ASSERT_TRUE(registerWindowClass(instance));
  // A message-only window, which needs no display; without a training file
  // the window only says so.
  HWND window = CreateWindowExA(0, WINDOW_CLASS_NAME, WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 220,
                                250, HWND_MESSAGE, nullptr, instance, nullptr);
  ASSERT_NE(window, nullptr) << GetLastError();
  const HICON icon = reinterpret_cast<HICON>(GetClassLongPtrA(window, GCLP_HICON));
  EXPECT_NE(icon, nullptr);
  EXPECT_NE(icon, LoadIconA(nullptr, IDI_APPLICATION));
  EXPECT_EQ(icon, LoadIconA(instance, MAKEINTRESOURCEA(PROGRAM_ICON)));
  DestroyWindow(window);
  UnregisterClassA(WINDOW_CLASS_NAME, instance);
}

struct TextSize {
  int height;
  int width;
};

TextSize sizeOfText(const LOGFONTA& font) {
  const HFONT made = CreateFontIndirectA(&font);
  HDC screen = GetDC(nullptr);
  const HGDIOBJ before = SelectObject(screen, made);
  TEXTMETRICA metrics{};
  GetTextMetricsA(screen, &metrics);
  SIZE extent{};
  const char* const text = "results: dolphin 87.5 confidence";
  GetTextExtentPoint32A(screen, text, static_cast<int>(std::strlen(text)), &extent);
  SelectObject(screen, before);
  ReleaseDC(nullptr, screen);
  DeleteObject(made);
  return {metrics.tmHeight, extent.cx};
}

// The font at 1.5 and 2 times the DPI is as much taller and wider: on a
// monitor of that DPI, and where the system's DPI is that one and the stock
// font has a taller height but its old width (as Wine's at 144 DPI).
TEST(WindowDetails, TheTextFontGrowsInBothDirectionsWithTheDpi) {
  LOGFONTA stock{};
  ASSERT_NE(GetObjectA(GetStockObject(SYSTEM_FONT), sizeof stock, &stock), 0);
  ASSERT_NE(stock.lfHeight, 0);
  HDC screen = GetDC(nullptr);
  const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  const TextSize base = sizeOfText(textFontAt(stock, systemDpi, systemDpi));
  ASSERT_GT(base.width, 0);
  for (const int percent : {150, 200}) {
    const UINT dpi = static_cast<UINT>(systemDpi * percent / 100);
    LOGFONTA raisedStock = stock;
    raisedStock.lfHeight = MulDiv(stock.lfHeight, percent, 100);
    const struct {
      const char* how;
      TextSize size;
    } cases[] = {{"a monitor of that DPI", sizeOfText(textFontAt(stock, systemDpi, dpi))},
                 {"the system at that DPI",
                  sizeOfText(textFontAt(raisedStock, static_cast<int>(dpi), dpi))}};
    for (const auto& c : cases) {
      SCOPED_TRACE(std::to_string(percent) + "% on " + c.how);
      EXPECT_NEAR(100.0 * c.size.height / base.height, percent, 15) << c.size.height;
      EXPECT_NEAR(100.0 * c.size.width / base.width, percent, 15) << c.size.width;
    }
  }
}

// The pictures of a file's icon: their sizes, and whether each is a PNG.
struct IconPicture {
  int side;
  bool png;
};

BOOL CALLBACK takeIconPicture(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR kept) {
  const HRSRC found = FindResourceA(module, name, type);
  const unsigned char* bytes =
      static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
  const DWORD size = SizeofResource(module, found);
  auto& pictures = *reinterpret_cast<std::vector<IconPicture>*>(kept);
  static const unsigned char PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 24 && std::memcmp(bytes, PNG_SIGNATURE, 8) == 0) {
    // IHDR's width, big-endian.
    pictures.push_back(
        {(bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19], true});
  } else if (size >= sizeof(BITMAPINFOHEADER)) {
    BITMAPINFOHEADER header;
    std::memcpy(&header, bytes, sizeof header);
    pictures.push_back({header.biWidth, false});
  }
  return TRUE;
}

TEST(WindowDetails, TheProgramsFilesHoldTheLargeIconAsPng) {
  const std::vector<std::string> arguments = testing::internal::GetArgvs();
  ASSERT_GE(arguments.size(), 2u) << "give the programs' .exe files";
  for (size_t i = 1; i < arguments.size(); ++i) {
    SCOPED_TRACE(arguments[i]);
    const HMODULE file = LoadLibraryExA(arguments[i].c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(file, nullptr);
    std::vector<IconPicture> pictures;
    EnumResourceNamesA(file, reinterpret_cast<LPCSTR>(RT_ICON), takeIconPicture,
                       reinterpret_cast<LONG_PTR>(&pictures));
    FreeLibrary(file);
    std::string found;
    for (const IconPicture& p : pictures)
      found += std::to_string(p.side) + (p.png ? " PNG " : " bitmap ");
    EXPECT_EQ(found, "16 bitmap 32 bitmap 48 bitmap 256 PNG ");
  }
}

}  // namespace

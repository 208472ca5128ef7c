/*
 * Picks a face by trying candidates in order against a caller-supplied test, so the choice itself
 * needs no GDI. The one-argument ChooseFontFace plugs in FontFaceInstalled, which has GDI
 * enumerate the family, and DefaultGuiFontFace, which is queried even when an earlier candidate
 * wins.
 */
#include "platform/uikit/gdi_fonts.h"

#include "platform/win32.h"

namespace uikit {

namespace {

// Runs only when a family matches, so the caller's flag stays false otherwise.
int CALLBACK NoteFamily(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;  // one match answers the question
}

}  // namespace

std::wstring ChooseFontFace(const std::wstring& skinFamily,
                            const std::function<bool(const std::wstring&)>& installed,
                            const std::wstring& fallback) {
  for (const std::wstring& face :
       {skinFamily, std::wstring(L"Microsoft YaHei"), std::wstring(L"SimSun")}) {
    if (!face.empty() && installed(face)) return face;
  }
  return fallback;
}

std::wstring ChooseFontFace(const std::wstring& skinFamily) {
  return ChooseFontFace(skinFamily, FontFaceInstalled, DefaultGuiFontFace());
}

bool FontFaceInstalled(const std::wstring& face) {
  // The name needs room for its terminator, which the zeroed query supplies after the copy; a
  // longer one counts as not installed.
  if (face.empty() || face.size() >= LF_FACESIZE) return false;
  LOGFONTW query{};
  query.lfCharSet = DEFAULT_CHARSET;  // any script of the family
  face.copy(query.lfFaceName, face.size());
  HDC dc = GetDC(nullptr);
  if (!dc) return false;
  bool found = false;
  EnumFontFamiliesExW(dc, &query, NoteFamily, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

std::wstring DefaultGuiFontFace() {
  LOGFONTW font{};
  if (!GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof(font), &font)) return std::wstring();
  return std::wstring(font.lfFaceName);
}

}  // namespace uikit

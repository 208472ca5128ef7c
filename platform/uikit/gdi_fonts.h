// Which installed face the Windows painter draws a skin font with.
#pragma once

#include <functional>
#include <string>

namespace uikit {

// The skin's family when it is installed, else the first installed of the CJK faces that
// Chinese Windows ships ("Microsoft YaHei", then "SimSun"), else `fallback`, the face of the
// system's default GUI font.
std::wstring ChooseFontFace(const std::wstring& skinFamily,
                            const std::function<bool(const std::wstring&)>& installed,
                            const std::wstring& fallback);
// The same with the fonts installed on this system.
std::wstring ChooseFontFace(const std::wstring& skinFamily);

// Whether a font family of this name is installed (EnumFontFamiliesEx knows it).
bool FontFaceInstalled(const std::wstring& face);
// The face of DEFAULT_GUI_FONT.
std::wstring DefaultGuiFontFace();

}  // namespace uikit

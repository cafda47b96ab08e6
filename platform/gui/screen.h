#pragma once
// Screen size, work area and the drawing resolution the programs were laid out for. Readable
// from any thread; the GUI thread keeps the values current, and tests may set them.

#include "platform/win/types.h"

namespace win {

inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXFULLSCREEN = 16;
inline constexpr int SM_CYFULLSCREEN = 17;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
int GetSystemMetrics(int index);

inline constexpr UINT SPI_GETWORKAREA = 0x0030;
// Only SPI_GETWORKAREA (into a RECT): the screen less the panels of the desktop.
bool SystemParametersInfo(UINT action, UINT param, void* out, UINT winIni);

inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
// 96 dots per inch, for the programs' MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72).
int GetDeviceCaps(const void* dc, int index);
// number × numerator / denominator, rounded half away from zero; -1 when denominator is 0.
int MulDiv(int number, int numerator, int denominator);

namespace detail {
void InitScreenMetrics();
void SetScreenMetrics(const RECT& screen, const RECT& workArea, bool pinned);
}  // namespace detail

}  // namespace win

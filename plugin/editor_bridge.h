#pragma once
// Pieces of the editor bridge that stand on their own: the response-curve grid and level rule,
// the page-message text rules and the information object's fixed texts. TavrikCorvel's editor
// operations (editor_bridge.cpp, user_presets.cpp) are built from them.

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "platform/framework/editor_background.h"

namespace tc::editor {

// The response-curve grid: 30 points per decade from 10 Hz, four decades. Per decade m the factor
// starts at 1.0 and grows by repeated addition of 0.3 while it is at most 10, so it carries
// double rounding: point 7 is 30.999999999999996 Hz and each decade's 31st factor,
// 10.000000000000002, ends the decade. The page's chart plots on the same points.
inline constexpr int kCurvePointCount = 120;
const std::array<double, kCurvePointCount>& CurveGrid();

// -100 dB as the plug-in's dB-to-amplitude conversion gives it: exp(-100 * 0.1151292546497).
// The band curves' floor.
double BandFloorAmplitude();

// A level in dB rounded down to a multiple of 0.1 dB: floor(ln(x) * 20 / ln 10 * 10) / 10.
// Band curve points take max(v, BandFloorAmplitude()) first (a NaN counts as the floor); the EQ
// curve takes |E| and has no floor (0 gives minus infinity, which the JSON writer sends as null).
double BandCurveLevel(double v);
double EqCurveLevel(double magnitudeProduct);

// A page message's text: the bytes up to the first zero byte, or all `dataSize` bytes when there
// is none. Never reads past `dataSize`; empty for a null address or a size below 1.
std::string_view PayloadText(const void* data, int dataSize);

// Whether `name` can stand as one file-name component inside the user preset folder: valid UTF-8
// (the page's names are; a file whose name is not could never be named back, and another name
// would make a second file), no "/" or "\", and not "." or "..". The empty name is usable (it is
// the file ".fxp"). On Windows also no ":" (a drive or an alternate data stream), none of the other
// characters Windows refuses in names, and no device name ("CON", "NUL", "COM1"...), which would
// open the device. The folder scan lists exactly the names this accepts.
bool IsUsablePresetName(std::string_view name);

// A plain decimal reader: leading blanks, an optional sign, then digits up to the first other
// character; no digits give 0. Values beyond the int range saturate at its ends.
int ReadDecimalInt(std::string_view text);

// A JSON number or boolean as an int: numbers truncated toward zero, saturating at the int range;
// true 1, false 0. False (and `out` untouched) for any other JSON type.
bool JsonToIntSaturated(const nlohmann::json& value, int& out);

// How the editor's window looks before the page has painted in UI mode `uiMode` (UIMode): the
// page's background, light or dark as the page will take it: Light and Dark as they are, Auto as
// the system prefers, and any other value light (the page then keeps its initial light theme).
tc::fw::EditorBackground PageBackground(int uiMode);

// "Mmm dd yyyy", the day padded with a blank, from the compiler's build date.
std::string BuildDateText();
// The one-line notice of the About dialog.
extern const char* const kCopyrightText;

}  // namespace tc::editor

// Prints, as one JSON object, the plug-in's numbers that the page's scripts write out as well: the
// message tags, the band layout, the parameter indices the page's rules name and the UI modes; and
// the page's background colours as the editor's window takes them.
// page.constants compares them with the page's own constants.
#include <cstdio>

#include "page/EditorPage.h"
#include "platform/framework/page_protocol.h"
#include "plugin/plugin_types.h"

int main() {
  std::printf("{\"kMsgTagParamConfig\":%d,\"kMsgTagPlugInfo\":%d,\"kMsgTagResizeEditor\":%d,",
              tc::fw::kMsgTagParamConfig, kMsgTagPlugInfo, kMsgTagResizeEditor);
  std::printf("\"kMsgTagBandCurveLow\":%d,\"kMsgTagBandCurveLowMid\":%d,\"kMsgTagBandCurveHighMid\":%d,",
              kMsgTagBandCurveLow, kMsgTagBandCurveLowMid, kMsgTagBandCurveHighMid);
  std::printf("\"kMsgTagBandCurveHigh\":%d,\"kMsgTagEqCurve\":%d,\"kMsgTagLoadFactoryPreset\":%d,",
              kMsgTagBandCurveHigh, kMsgTagEqCurve, kMsgTagLoadFactoryPreset);
  std::printf("\"kMsgTagLoadUserPreset\":%d,\"kMsgTagSaveUserPreset\":%d,\"kMsgTagUserPresetList\":%d,",
              kMsgTagLoadUserPreset, kMsgTagSaveUserPreset, kMsgTagUserPresetList);
  std::printf("\"kMsgTagPreferences\":%d,", kMsgTagPreferences);
  std::printf("\"kEditorPageBackgroundLight\":%u,\"kEditorPageBackgroundDark\":%u,",
              static_cast<unsigned>(kEditorPageBackgroundLight), static_cast<unsigned>(kEditorPageBackgroundDark));
  std::printf("\"kUIModeAuto\":%d,\"kUIModeLight\":%d,\"kUIModeDark\":%d,", kUIModeAuto, kUIModeLight, kUIModeDark);
  std::printf("\"kBandCount\":%d,\"kBandParamCount\":%d,\"kParamCount\":%d,\"kCurveCount\":%d,", kBandCount,
              kBandParamCount, kParamCount, kCurveCount);
  std::printf("\"kBandAttack\":%d,\"kBandRelease\":%d,\"kBandThreshold\":%d,\"kBandRatio\":%d,\"kBandKnee\":%d,",
              kBandAttack, kBandRelease, kBandThreshold, kBandRatio, kBandKnee);
  std::printf("\"kOutputLevel\":%d,\"kLinkIO\":%d,\"kAutoAttackRelease\":%d,\"kAutoRatio\":%d,\"kAutoThreshold\":%d}\n",
              kOutputLevel, kLinkIO, kAutoAttackRelease, kAutoRatio, kAutoThreshold);
  return 0;
}

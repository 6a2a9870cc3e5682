#pragma once
// IEditController: parameters, controller state and editor creation; IComponentHandler: the host's
// side, through which the controller reports edits and asks for restarts; IEditController2:
// optional knob mode, help and about box.

#include "platform/vst3/interfaces/bstream.h"
#include "platform/vst3/interfaces/parameter_changes.h"
#include "platform/vst3/interfaces/plug_view.h"
#include "platform/vst3/interfaces/plugin_base.h"

namespace tc::vst3 {

using UnitID = int32;
using KnobMode = int32;

inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr UnitID kRootUnitId = 0;
inline constexpr UnitID kNoParentUnitId = -1;

// Name passed to IEditController::createView for the main editor.
namespace ViewType {
inline constexpr CString kEditor = "editor";
}  // namespace ViewType

struct ParameterInfo {
  enum ParameterFlags : int32 {
    kNoFlags = 0,
    kCanAutomate = 1 << 0,
    kIsReadOnly = 1 << 1,
    kIsWrapAround = 1 << 2,
    kIsList = 1 << 3,  // stepped, shown as a list of its value strings
    kIsHidden = 1 << 4,
    kIsProgramChange = 1 << 15,
    kIsBypass = 1 << 16,  // the one parameter the host uses as the plug-in's bypass
  };

  ParamID id;
  String128 title;
  String128 shortTitle;
  String128 units;
  int32 stepCount;  // 0: continuous; n: n + 1 discrete values
  ParamValue defaultNormalizedValue;
  UnitID unitId;
  int32 flags;  // ParameterFlags
};

// Steinberg validator values for 64-bit targets (vststructsizecheck.h).
static_assert(sizeof(void*) != 8 || (sizeof(ParameterInfo) == 792 && alignof(ParameterInfo) == 8));

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32 {
  kReloadComponent = 1 << 0,
  kIoChanged = 1 << 1,
  kParamValuesChanged = 1 << 2,
  kLatencyChanged = 1 << 3,
  kParamTitlesChanged = 1 << 4,
  kMidiCCAssignmentChanged = 1 << 5,
  kNoteExpressionChanged = 1 << 6,
  kIoTitlesChanged = 1 << 7,
  kPrefetchableSupportChanged = 1 << 8,
  kRoutingInfoChanged = 1 << 9,
  kKeyswitchChanged = 1 << 10,
};

enum KnobModes : KnobMode {
  kCircularMode = 0,
  kRelativCircularMode = 1,  // (sic) the published name
  kLinearMode = 2,
};

// Implemented by the host; called on the main thread only.
class IComponentHandler : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);

  virtual tresult TC_VST3_API beginEdit(ParamID id) = 0;
  virtual tresult TC_VST3_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
  virtual tresult TC_VST3_API endEdit(ParamID id) = 0;
  virtual tresult TC_VST3_API restartComponent(int32 flags) = 0;  // RestartFlags
};

class IEditController : public IPluginBase {
 public:
  static constexpr TuidBytes iid = makeTuid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);

  // Receives the component's state (what IComponent::getState wrote) to sync the controller.
  virtual tresult TC_VST3_API setComponentState(IBStream* state) = 0;
  virtual tresult TC_VST3_API setState(IBStream* state) = 0;
  virtual tresult TC_VST3_API getState(IBStream* state) = 0;
  virtual int32 TC_VST3_API getParameterCount() = 0;
  virtual tresult TC_VST3_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
  virtual tresult TC_VST3_API getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
  virtual tresult TC_VST3_API getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) = 0;
  virtual ParamValue TC_VST3_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
  virtual ParamValue TC_VST3_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
  virtual ParamValue TC_VST3_API getParamNormalized(ParamID id) = 0;
  virtual tresult TC_VST3_API setParamNormalized(ParamID id, ParamValue value) = 0;
  virtual tresult TC_VST3_API setComponentHandler(IComponentHandler* handler) = 0;
  // Returns a new view with one reference held by the caller, or nullptr.
  virtual IPlugView* TC_VST3_API createView(FIDString name) = 0;
};

class IEditController2 : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);

  virtual tresult TC_VST3_API setKnobMode(KnobMode mode) = 0;
  virtual tresult TC_VST3_API openHelp(TBool onlyCheck) = 0;
  virtual tresult TC_VST3_API openAboutBox(TBool onlyCheck) = 0;
};

}  // namespace tc::vst3

#include "platform/vst3/win/module_pin_win.h"

#include <windows.h>

namespace tc::vst3 {

void KeepModuleLoaded() {
  HMODULE self = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                     reinterpret_cast<LPCWSTR>(&KeepModuleLoaded), &self);
}

}  // namespace tc::vst3

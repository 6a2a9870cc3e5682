#pragma once
// IBStream: the host's byte stream, through which component and controller state is saved and
// restored.

#include "platform/vst3/interfaces/funknown.h"

namespace tc::vst3 {

class IBStream : public FUnknown {
 public:
  static constexpr TuidBytes iid = makeTuid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

  enum IStreamSeekMode : int32 {
    kIBSeekSet = 0,  // from the start
    kIBSeekCur = 1,  // from the current position
    kIBSeekEnd = 2,  // from the end
  };

  // numBytesRead / numBytesWritten / result / pos may be null.
  virtual tresult TC_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
  virtual tresult TC_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
  virtual tresult TC_VST3_API seek(int64 pos, int32 mode, int64* result) = 0;
  virtual tresult TC_VST3_API tell(int64* pos) = 0;
};

}  // namespace tc::vst3

#pragma once
// The host's side of the VST3 conversation: the objects a plug-in is handed and calls back into.
// Each is a ComObject (platform/vst3/com.h): the creator holds the first reference (keep it in a
// Ref made with Ref::adopt) and the object deletes itself when the last one is released.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/vst3/com.h"
#include "platform/vst3/interfaces/bstream.h"
#include "platform/vst3/interfaces/edit_controller.h"
#include "platform/vst3/interfaces/host_application.h"
#include "platform/vst3/interfaces/parameter_changes.h"

namespace tc::vst3::host {

// The context given to IPluginBase::initialize and IPluginFactory3::setHostContext. Offers
// IHostApplication only; it creates no host objects (messages, attribute lists).
class HostApplication final : public ComObject<HostApplication, IHostApplication> {
 public:
  explicit HostApplication(std::string name);

  tresult TC_VST3_API getName(String128 name) override;
  tresult TC_VST3_API createInstance(TUID cid, TUID queriedIid, void** obj) override;

 private:
  friend ComObject;
  ~HostApplication() = default;
  std::u16string mName;
};

// Records what the edit controller reports (edits and restart requests) in arrival order, for
// tests and for the host to act on.
class ComponentHandler final : public ComObject<ComponentHandler, IComponentHandler> {
 public:
  struct Call {
    enum Kind { kBeginEdit, kPerformEdit, kEndEdit, kRestart };
    Kind kind;
    ParamID id;        // kNoParamId for kRestart
    ParamValue value;  // kPerformEdit only
    int32 flags;       // kRestart only (RestartFlags)
    bool operator==(const Call&) const = default;
  };

  ComponentHandler() = default;
  tresult TC_VST3_API beginEdit(ParamID id) override;
  tresult TC_VST3_API performEdit(ParamID id, ParamValue valueNormalized) override;
  tresult TC_VST3_API endEdit(ParamID id) override;
  tresult TC_VST3_API restartComponent(int32 flags) override;

  const std::vector<Call>& calls() const { return mCalls; }
  void clear() { mCalls.clear(); }

 private:
  friend ComObject;
  ~ComponentHandler() = default;
  std::vector<Call> mCalls;
};

// A growable byte stream in memory, with the file helpers that state files need. Reading past the
// end returns the bytes there are (numBytesRead tells how many); writing past the end grows the
// stream, filling any gap left by a seek with zeros.
class MemoryStream final : public ComObject<MemoryStream, IBStream> {
 public:
  MemoryStream() = default;
  explicit MemoryStream(std::span<const uint8> bytes);

  tresult TC_VST3_API read(void* buffer, int32 numBytes, int32* numBytesRead) override;
  tresult TC_VST3_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
  tresult TC_VST3_API seek(int64 pos, int32 mode, int64* result) override;
  tresult TC_VST3_API tell(int64* pos) override;

  const std::vector<uint8>& bytes() const { return mBytes; }
  int64 position() const { return mPosition; }

 private:
  friend ComObject;
  ~MemoryStream() = default;
  std::vector<uint8> mBytes;
  int64 mPosition = 0;
};

// Whole-file reads and writes for state files; both throw HostError naming the file.
std::vector<uint8> readFileBytes(const std::filesystem::path& path);
void writeFileBytes(const std::filesystem::path& path, std::span<const uint8> bytes);

// One parameter's points for one block, kept in the order they were added.
class ParamValueQueue final : public ComObject<ParamValueQueue, IParamValueQueue> {
 public:
  explicit ParamValueQueue(ParamID id) : mId(id) {}

  ParamID TC_VST3_API getParameterId() override { return mId; }
  int32 TC_VST3_API getPointCount() override { return static_cast<int32>(mPoints.size()); }
  tresult TC_VST3_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
  tresult TC_VST3_API addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

  void reset(ParamID id) {
    mId = id;
    mPoints.clear();
  }

 private:
  friend ComObject;
  ~ParamValueQueue() = default;
  struct Point {
    int32 sampleOffset;
    ParamValue value;
  };
  ParamID mId;
  std::vector<Point> mPoints;
};

// The parameter changes of one block: one queue per parameter. clear() empties it for the next
// block and keeps the queue objects for reuse.
class ParameterChanges final : public ComObject<ParameterChanges, IParameterChanges> {
 public:
  ParameterChanges() = default;

  int32 TC_VST3_API getParameterCount() override { return mUsed; }
  // The queue stays owned by this object: no reference is added, as hosts do.
  IParamValueQueue* TC_VST3_API getParameterData(int32 index) override;
  IParamValueQueue* TC_VST3_API addParameterData(const ParamID& id, int32& index) override;

  // Adds one point, to the parameter's existing queue if it has one.
  void add(ParamID id, int32 sampleOffset, ParamValue value);
  void clear() { mUsed = 0; }

 private:
  friend ComObject;
  ~ParameterChanges() = default;
  std::vector<Ref<ParamValueQueue>> mQueues;  // the first mUsed are in use
  int32 mUsed = 0;
};

}  // namespace tc::vst3::host

/*
 * Implements the host-side objects a plug-in calls into: an application context that only reports
 * a name, a handler that records controller callbacks, a seekable in-memory byte stream, and
 * per-block parameter change queues. ParameterChanges owns a growing pool of ParamValueQueue
 * objects, exposes the first mUsed of them, and reuses the rest after clear(). MemoryStream keeps
 * one position, shared by read, write, seek and tell. The two file helpers move whole files into
 * and out of byte vectors for state files.
 */
#include "tools/offline_host/host_objects.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "tools/offline_host/host_error.h"

namespace tc::vst3::host {

// ---- HostApplication

HostApplication::HostApplication(std::string name) : mName(toUtf16(name)) {
  // Capped at 127 units so that getName's terminator at index size still fits in the 128 units of
  // a String128.
  mName.resize(std::min<std::size_t>(mName.size(), 127));
}

tresult HostApplication::getName(String128 name) {
  if (name == nullptr) {
    return kInvalidArgument;
  }
  std::copy(mName.begin(), mName.end(), name);
  name[mName.size()] = 0;
  return kResultOk;
}

// Creates nothing: whatever class is asked for, the object pointer is nulled and kResultFalse
// returned.
tresult HostApplication::createInstance(TUID, TUID, void** obj) {
  if (obj != nullptr) {
    *obj = nullptr;
  }
  return kResultFalse;
}

// ---- ComponentHandler

tresult ComponentHandler::beginEdit(ParamID id) {
  // Each callback appends one Call and accepts it; unused fields get 0.0 and 0 so that recorded
  // calls compare equal with operator==.
  mCalls.push_back({Call::kBeginEdit, id, 0.0, 0});
  return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
  mCalls.push_back({Call::kPerformEdit, id, valueNormalized, 0});
  return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
  mCalls.push_back({Call::kEndEdit, id, 0.0, 0});
  return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
  mCalls.push_back({Call::kRestart, kNoParamId, 0.0, flags});
  return kResultOk;
}

// ---- MemoryStream

MemoryStream::MemoryStream(std::span<const uint8> bytes) : mBytes(bytes.begin(), bytes.end()) {}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
  if (numBytesRead != nullptr) {
    *numBytesRead = 0;
  }
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
    return kInvalidArgument;
  }
  const int64 size = static_cast<int64>(mBytes.size());
  // Clamped at 0 because seek may leave the position past the end, where read gives 0 bytes and
  // kResultOk. With 10 bytes, position 8 and 5 asked, 2 are copied and the position becomes 10.
  const int64 available = std::max<int64>(0, size - mPosition);
  const auto count = static_cast<int32>(std::min<int64>(numBytes, available));
  if (count > 0) {
    std::memcpy(buffer, mBytes.data() + mPosition, static_cast<std::size_t>(count));
    mPosition += count;
  }
  if (numBytesRead != nullptr) {
    *numBytesRead = count;
  }
  return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
  if (numBytesWritten != nullptr) {
    *numBytesWritten = 0;
  }
  if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
    return kInvalidArgument;
  }
  // Writing at position 10 of a 4-byte stream grows it to 10 + numBytes, with bytes 4 to 9 zero.
  const int64 end = mPosition + numBytes;
  if (end > static_cast<int64>(mBytes.size())) {
    mBytes.resize(static_cast<std::size_t>(end), 0);
  }
  if (numBytes > 0) {
    std::memcpy(mBytes.data() + mPosition, buffer, static_cast<std::size_t>(numBytes));
  }
  mPosition = end;
  if (numBytesWritten != nullptr) {
    *numBytesWritten = numBytes;
  }
  return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
  int64 base = 0;
  switch (mode) {
    case kIBSeekSet:
      base = 0;
      break;
    case kIBSeekCur:
      base = mPosition;
      break;
    case kIBSeekEnd:
      base = static_cast<int64>(mBytes.size());
      break;
    default:
      return kInvalidArgument;
  }
  // A stream position beyond int32 range is of no use to a 32-bit read or write count.
  if ((pos > 0 && base > std::numeric_limits<int32>::max() - pos) || base + pos < 0) {
    return kInvalidArgument;
  }
  // Reached only for a valid mode and result; on refusal the position stays as it was. From the
  // end of a 10-byte stream, pos -2 lands at 8.
  mPosition = base + pos;
  if (result != nullptr) {
    *result = mPosition;
  }
  return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
  if (pos == nullptr) {
    return kInvalidArgument;
  }
  *pos = mPosition;
  return kResultOk;
}

std::vector<uint8> readFileBytes(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code overload keeps a missing path from throwing here; the open below then reports
  // it with errno's text.
  if (std::filesystem::is_directory(path, error)) {
    throw HostError("cannot read " + path.string() + ": it is a folder");
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    throw HostError("cannot read " + path.string() + ": " + std::strerror(errno));
  }
  // Reads to end of file; reaching the end sets eof and fail but not bad, so only a read error
  // trips the check below.
  std::vector<uint8> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) {
    throw HostError("cannot read " + path.string());
  }
  return bytes;
}

void writeFileBytes(const std::filesystem::path& path, std::span<const uint8> bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    throw HostError("cannot write " + path.string() + ": " + std::strerror(errno));
  }
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a failed final write shows in the stream state checked next.
  file.close();
  if (!file) {
    throw HostError("cannot write " + path.string());
  }
}

// ---- ParamValueQueue

tresult ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
  if (index < 0 || index >= getPointCount()) {
    return kInvalidArgument;
  }
  sampleOffset = mPoints[static_cast<std::size_t>(index)].sampleOffset;
  value = mPoints[static_cast<std::size_t>(index)].value;
  return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
  // Points are appended in call order, with no sorting by offset and no duplicate check; index is
  // the new point's position.
  mPoints.push_back({sampleOffset, value});
  index = getPointCount() - 1;
  return kResultOk;
}

// ---- ParameterChanges

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
  // Only the first mUsed queues count, so queues kept from an earlier block stay hidden until
  // reused.
  if (index < 0 || index >= mUsed) {
    return nullptr;
  }
  return mQueues[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
  // A parameter already in this block gets its existing queue, so each id appears at most once
  // among the used queues.
  for (int32 i = 0; i < mUsed; ++i) {
    if (mQueues[static_cast<std::size_t>(i)]->getParameterId() == id) {
      index = i;
      return mQueues[static_cast<std::size_t>(i)].get();
    }
  }
  // A new queue is made only when every pooled one is in use; after clear() with three pooled
  // queues, the next new id reuses queue 0.
  if (mUsed == static_cast<int32>(mQueues.size())) {
    mQueues.push_back(Ref<ParamValueQueue>::adopt(new ParamValueQueue(id)));
  }
  ParamValueQueue* queue = mQueues[static_cast<std::size_t>(mUsed)].get();
  // reset drops the reused queue's old points and gives it the new id.
  queue->reset(id);
  index = mUsed++;
  return queue;
}

void ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
  int32 index = 0;
  int32 pointIndex = 0;
  addParameterData(id, index)->addPoint(sampleOffset, value, pointIndex);
}

}  // namespace tc::vst3::host

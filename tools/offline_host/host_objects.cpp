#include "tools/offline_host/host_objects.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>

#include "tools/offline_host/host_error.h"

namespace tc::vst3::host {

// ---- HostApplication

HostApplication::HostApplication(std::string name) : name_(toUtf16(name)) {
    name_.resize(std::min<std::size_t>(name_.size(), 127));
}

tresult HostApplication::getName(String128 name) {
    if (name == nullptr) {
        return kInvalidArgument;
    }
    std::copy(name_.begin(), name_.end(), name);
    name[name_.size()] = 0;
    return kResultOk;
}

tresult HostApplication::createInstance(TUID, TUID, void** obj) {
    if (obj != nullptr) {
        *obj = nullptr;
    }
    return kResultFalse;
}

// ---- ComponentHandler

tresult ComponentHandler::beginEdit(ParamID id) {
    calls_.push_back({Call::kBeginEdit, id, 0.0, 0});
    return kResultOk;
}

tresult ComponentHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    calls_.push_back({Call::kPerformEdit, id, valueNormalized, 0});
    return kResultOk;
}

tresult ComponentHandler::endEdit(ParamID id) {
    calls_.push_back({Call::kEndEdit, id, 0.0, 0});
    return kResultOk;
}

tresult ComponentHandler::restartComponent(int32 flags) {
    calls_.push_back({Call::kRestart, kNoParamId, 0.0, flags});
    return kResultOk;
}

// ---- MemoryStream

MemoryStream::MemoryStream(std::span<const uint8> bytes) : bytes_(bytes.begin(), bytes.end()) {}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead != nullptr) {
        *numBytesRead = 0;
    }
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0)) {
        return kInvalidArgument;
    }
    const int64 size = static_cast<int64>(bytes_.size());
    const int64 available = std::max<int64>(0, size - position_);
    const auto count = static_cast<int32>(std::min<int64>(numBytes, available));
    if (count > 0) {
        std::memcpy(buffer, bytes_.data() + position_, static_cast<std::size_t>(count));
        position_ += count;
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
    const int64 end = position_ + numBytes;
    if (end > static_cast<int64>(bytes_.size())) {
        bytes_.resize(static_cast<std::size_t>(end), 0);
    }
    if (numBytes > 0) {
        std::memcpy(bytes_.data() + position_, buffer, static_cast<std::size_t>(numBytes));
    }
    position_ = end;
    if (numBytesWritten != nullptr) {
        *numBytesWritten = numBytes;
    }
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
        case kIBSeekSet: base = 0; break;
        case kIBSeekCur: base = position_; break;
        case kIBSeekEnd: base = static_cast<int64>(bytes_.size()); break;
        default: return kInvalidArgument;
    }
    // A stream position beyond int32 range is of no use to a 32-bit read or write count.
    if ((pos > 0 && base > std::numeric_limits<int32>::max() - pos) || base + pos < 0) {
        return kInvalidArgument;
    }
    position_ = base + pos;
    if (result != nullptr) {
        *result = position_;
    }
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos) {
    if (pos == nullptr) {
        return kInvalidArgument;
    }
    *pos = position_;
    return kResultOk;
}

std::vector<uint8> readFileBytes(const std::filesystem::path& path) {
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        throw HostError("cannot read " + path.string() + ": it is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw HostError("cannot read " + path.string() + ": " + std::strerror(errno));
    }
    std::vector<uint8> bytes((std::istreambuf_iterator<char>(file)),
                             std::istreambuf_iterator<char>());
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
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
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
    sampleOffset = points_[static_cast<std::size_t>(index)].sampleOffset;
    value = points_[static_cast<std::size_t>(index)].value;
    return kResultOk;
}

tresult ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    points_.push_back({sampleOffset, value});
    index = getPointCount() - 1;
    return kResultOk;
}

// ---- ParameterChanges

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    if (index < 0 || index >= used_) {
        return nullptr;
    }
    return queues_[static_cast<std::size_t>(index)].get();
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    for (int32 i = 0; i < used_; ++i) {
        if (queues_[static_cast<std::size_t>(i)]->getParameterId() == id) {
            index = i;
            return queues_[static_cast<std::size_t>(i)].get();
        }
    }
    if (used_ == static_cast<int32>(queues_.size())) {
        queues_.push_back(Ref<ParamValueQueue>::adopt(new ParamValueQueue(id)));
    }
    ParamValueQueue* queue = queues_[static_cast<std::size_t>(used_)].get();
    queue->reset(id);
    index = used_++;
    return queue;
}

void ParameterChanges::add(ParamID id, int32 sampleOffset, ParamValue value) {
    int32 index = 0;
    int32 pointIndex = 0;
    addParameterData(id, index)->addPoint(sampleOffset, value, pointIndex);
}

}  // namespace tc::vst3::host

// Files and folders by UTF-8 path on Linux: the path's bytes go to the system unchanged. A path
// with a NUL inside is refused, as on Windows: the system would read it as a shorter path.
#include "platform/framework/file_system.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace tc::fw {
namespace {

bool Usable(const std::string& path) { return !path.empty() && path.find('\0') == std::string::npos; }

bool Status(const std::string& path, struct stat& status) {
  return Usable(path) && ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::filesystem::path PathFromUtf8(const std::string& utf8Path) {
  return Usable(utf8Path) ? std::filesystem::path(utf8Path) : std::filesystem::path();
}

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) {
  return Usable(utf8Path) ? std::fopen(utf8Path.c_str(), mode) : nullptr;
}

bool PathExists(const std::string& utf8Path) {
  struct stat status {};
  return Status(utf8Path, status);
}

bool IsRegularFile(const std::string& utf8Path, std::int64_t* size) {
  struct stat status {};
  if (!Status(utf8Path, status) || !S_ISREG(status.st_mode)) return false;
  if (size != nullptr) *size = static_cast<std::int64_t>(status.st_size);
  return true;
}

bool IsFolder(const std::string& utf8Path) {
  struct stat status {};
  return Status(utf8Path, status) && S_ISDIR(status.st_mode);
}

bool MakeFolder(const std::string& utf8Path, unsigned mode) {
  return Usable(utf8Path) && ::mkdir(utf8Path.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool ListFolder(const std::string& utf8Path, std::vector<std::string>& names) {
  names.clear();
  if (!Usable(utf8Path)) return false;
  DIR* listing = ::opendir(utf8Path.c_str());
  if (listing == nullptr) return false;
  while (const dirent* entry = ::readdir(listing)) names.emplace_back(entry->d_name);
  ::closedir(listing);
  return true;
}

}  // namespace tc::fw

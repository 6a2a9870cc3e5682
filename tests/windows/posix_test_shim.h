#pragma once
// The few POSIX calls that the shared tests use for scratch folders and environment variables,
// on the Windows C runtime. Included by those tests on Windows only.

#if defined(_WIN32)
#include <direct.h>
#include <io.h>
#include <stdlib.h>

#include <cstring>

// Replaces the trailing "XXXXXX" of `pattern` and makes that folder; nullptr on failure.
inline char* mkdtemp(char* pattern) {
  if (::_mktemp_s(pattern, std::strlen(pattern) + 1) != 0 || ::_mkdir(pattern) != 0) return nullptr;
  return pattern;
}

// The C runtime keeps no empty variables: setting "" removes one.
inline int setenv(const char* name, const char* value, int /*overwrite*/) { return ::_putenv_s(name, value); }
inline int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
#endif

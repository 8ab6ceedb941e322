#pragma once
// The few POSIX calls the portable tests use, on the Windows runtime; test programs only.
#include <direct.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

inline int setenv(const char* name, const char* value, int overwrite) {
  if (!overwrite && getenv(name) != nullptr) return 0;
  return _putenv_s(name, value);
}

// An empty value removes the variable from the Windows runtime's environment.
inline int unsetenv(const char* name) { return _putenv_s(name, ""); }

/// Replaces the trailing XXXXXX with random letters and creates the directory.
inline char* mkdtemp(char* pattern) {
  const std::size_t length = strlen(pattern);
  if (length < 6) return nullptr;
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    for (std::size_t i = length - 6; i < length; ++i) {
      pattern[i] = static_cast<char>('a' + random() % 26);
    }
    if (_mkdir(pattern) == 0) return pattern;
  }
  return nullptr;
}

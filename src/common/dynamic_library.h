// Opening a shared library at run time and taking named functions from it,
// for libraries that only some runs need.
#pragma once

#include <dlfcn.h>

#include <cstddef>

namespace rectilux {

// Opens `library` (it stays open until the process ends) and looks up the
// `count` symbols named in `names`, writing their addresses to `found` in the
// same order. True when the library opened and every symbol was found.
inline bool LoadSymbols(const char* library, const char* const* names, std::size_t count,
                        void** found) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  for (std::size_t i = 0; i < count; ++i) {
    found[i] = dlsym(handle, names[i]);
    if (found[i] == nullptr) return false;
  }
  return true;
}

}  // namespace rectilux

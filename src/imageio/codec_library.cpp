#include "imageio/codec_library.h"

#include <dlfcn.h>


#include "imageio/quiet_stderr.h"

// The build passes the library's SONAME; the default is Debian's.
#ifndef RECTILUX_IMGCODECS_LIBRARY
#define RECTILUX_IMGCODECS_LIBRARY "libopencv_imgcodecs.so.406"
#endif

namespace rectilux::imageio::detail {

namespace {

// Mangled names of the overloads named by ImdecodeFunction and
// ImencodeFunction (g++ C++11 ABI).
constexpr const char* kImdecodeSymbol = "_ZN2cv8imdecodeERKNS_11_InputArrayEi";
constexpr const char* kImencodeSymbol =
    "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
    "InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE";

CodecFunctions Load() {
  CodecFunctions functions;
  const QuietStderr quiet;
  // Never closed: the codecs stay in use until the process ends.
  void* library = dlopen(RECTILUX_IMGCODECS_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return functions;
  void* decode = dlsym(library, kImdecodeSymbol);
  void* encode = dlsym(library, kImencodeSymbol);
  if (decode == nullptr || encode == nullptr) return functions;
  functions.imdecode = reinterpret_cast<ImdecodeFunction>(decode);
  functions.imencode = reinterpret_cast<ImencodeFunction>(encode);
  return functions;
}

}  // namespace

const CodecFunctions* CodecLibrary() {
  static const CodecFunctions functions = Load();
  if (functions.imdecode == nullptr || functions.imencode == nullptr) return nullptr;
  return &functions;
}

const char* CodecLibraryName() { return RECTILUX_IMGCODECS_LIBRARY; }

}  // namespace rectilux::imageio::detail

#include "imageio/codec_library.h"

#include <iterator>

#include "common/dynamic_library.h"
#include "imageio/quiet_stderr.h"

// The build passes the library's SONAME; the default is Debian's.
#ifndef RECTILUX_IMGCODECS_LIBRARY
#define RECTILUX_IMGCODECS_LIBRARY "libopencv_imgcodecs.so.406"
#endif

namespace rectilux::imageio::detail {

namespace {

// Mangled names (g++ C++11 ABI) of the overloads named by ImdecodeFunction
// and ImencodeFunction, in that order.
constexpr const char* kSymbols[] = {
    "_ZN2cv8imdecodeERKNS_11_InputArrayEi",
    "_ZN2cv8imencodeERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS_11_"
    "InputArrayERSt6vectorIhSaIhEERKSB_IiSaIiEE",
};

CodecFunctions Load() {
  CodecFunctions functions;
  const QuietStderr quiet;
  void* found[std::size(kSymbols)] = {};
  if (!LoadSymbols(RECTILUX_IMGCODECS_LIBRARY, kSymbols, std::size(kSymbols), found)) {
    return functions;
  }
  functions.imdecode = reinterpret_cast<ImdecodeFunction>(found[0]);
  functions.imencode = reinterpret_cast<ImencodeFunction>(found[1]);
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

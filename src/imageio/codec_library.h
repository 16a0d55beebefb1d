// OpenCV's image codec library (imgcodecs), loaded on first use. Linking it
// would load its whole dependency tree (about 140 shared libraries) at every
// start; most runs read and write JPEG files with libjpeg directly and never
// need it. Only the two entry points below are taken from it.
#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace rectilux::imageio::detail {

// The signatures of cv::imdecode(buf, flags) and cv::imencode(ext, img, buf, params).
using ImdecodeFunction = cv::Mat (*)(const cv::_InputArray&, int);
using ImencodeFunction = bool (*)(const std::string&, const cv::_InputArray&,
                                  std::vector<unsigned char>&, const std::vector<int>&);

struct CodecFunctions {
  ImdecodeFunction imdecode = nullptr;
  ImencodeFunction imencode = nullptr;
};

// The codec library's functions; the library is loaded by the first call
// (with the standard error stream silenced meanwhile). Null when the library
// or one of its functions cannot be found; later calls return the same.
const CodecFunctions* CodecLibrary();

// The file name under which the codec library is loaded.
const char* CodecLibraryName();

}  // namespace rectilux::imageio::detail

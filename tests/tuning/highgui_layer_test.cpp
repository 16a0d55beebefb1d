// The highgui window layer over stand-in highgui functions: what the layer
// keeps registered with highgui, what it shows, and the key codes it hands to
// the panels.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "tuning/highgui_layer.h"

namespace rectilux::tuning {
namespace {

// What the stand-in highgui holds: the mouse callback of each window.
struct FakeHighgui {
  struct Registration {
    cv::MouseCallback callback = nullptr;
    void* user = nullptr;
  };
  static inline std::map<std::string, Registration> mouse;
  static inline bool fail_next = false;  // the next registration throws

  static void SetMouseCallback(const std::string& name, cv::MouseCallback callback, void* user) {
    if (fail_next) {
      fail_next = false;
      throw cv::Exception(cv::Error::StsNullPtr, "NULL window handler", "setMouseCallback",
                          __FILE__, __LINE__);
    }
    mouse[name] = {callback, user};
  }
  static double GetWindowProperty(const std::string&, int) { return 1.0; }
  static inline std::map<std::string, cv::Mat> shown;
  static void Imshow(const std::string& name, const cv::_InputArray& image) {
    shown[name] = image.getMat().clone();
  }

  static detail::HighguiFunctions Functions() {
    detail::HighguiFunctions f;
    f.loaded = true;
    f.setMouseCallback = &SetMouseCallback;
    f.getWindowProperty = &GetWindowProperty;
    f.imshow = &Imshow;
    return f;
  }
  // Delivers a mouse event as highgui would: through the registration.
  static void Deliver(const std::string& name, int event) {
    const Registration& r = mouse.at(name);
    if (r.callback) r.callback(event, 1, 2, 0, r.user);
  }
};

class HighguiLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FakeHighgui::mouse.clear();
    FakeHighgui::shown.clear();
    FakeHighgui::fail_next = false;
  }
  const detail::HighguiFunctions functions = FakeHighgui::Functions();
};

// A failed registration leaves highgui calling the handler installed before;
// the layer must keep that handler alive and unregister it when it goes.
TEST_F(HighguiLayerTest, FailedRegistrationKeepsTheHandlerHighguiStillCalls) {
  int first = 0, second = 0;
  {
    HighguiLayer layer(functions);
    layer.SetMouseHandler("w", [&](int, int, int, int) { ++first; });
    FakeHighgui::fail_next = true;
    layer.SetMouseHandler("w", [&](int, int, int, int) { ++second; });
    FakeHighgui::Deliver("w", cv::EVENT_LBUTTONDOWN);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
  }
  // The layer is gone: highgui must hold no callback into it any more.
  EXPECT_EQ(FakeHighgui::mouse.at("w").callback, nullptr);
  EXPECT_EQ(FakeHighgui::mouse.at("w").user, nullptr);
}

TEST_F(HighguiLayerTest, ReplacedAndRemovedHandlers) {
  HighguiLayer layer(functions);
  int first = 0, second = 0;
  layer.SetMouseHandler("w", [&](int, int, int, int) { ++first; });
  layer.SetMouseHandler("w", [&](int, int, int, int) { ++second; });
  FakeHighgui::Deliver("w", cv::EVENT_MOUSEMOVE);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  layer.SetMouseHandler("w", MouseHandler());
  EXPECT_EQ(FakeHighgui::mouse.at("w").callback, nullptr);
}

// Tiny images are shown enlarged (Qt would write pixel values over them),
// pixel for pixel the same picture; not in a window whose mouse positions
// must stay the image's pixels.
TEST_F(HighguiLayerTest, TinyImagesAreEnlargedExceptUnderAMouseHandler) {
  HighguiLayer layer(functions);
  cv::Mat tiny(3, 2, CV_8UC3, cv::Scalar(1, 2, 3));
  tiny.at<cv::Vec3b>(2, 1) = cv::Vec3b(9, 9, 9);
  layer.ShowImage("param", cv::Mat(1, 1, CV_8UC1, cv::Scalar(0)));
  layer.ShowImage("plain", tiny);
  layer.SetMouseHandler("mouse", [](int, int, int, int) {});
  layer.ShowImage("mouse", tiny);
  const cv::Mat black = FakeHighgui::shown.at("param");
  EXPECT_GE(std::min(black.cols, black.rows), 128);
  EXPECT_EQ(cv::countNonZero(black), 0);
  const cv::Mat plain = FakeHighgui::shown.at("plain");
  ASSERT_GE(plain.rows, 128);
  cv::Mat back;
  cv::resize(plain, back, tiny.size(), 0, 0, cv::INTER_NEAREST);
  EXPECT_EQ(plain.cols * tiny.rows, plain.rows * tiny.cols);
  EXPECT_EQ(cv::norm(back, tiny, cv::NORM_INF), 0);
  EXPECT_EQ(FakeHighgui::shown.at("mouse").size(), tiny.size());
  const cv::Mat large(300, 400, CV_8UC1, cv::Scalar(5));
  layer.ShowImage("plain", large);
  EXPECT_EQ(FakeHighgui::shown.at("plain").size(), large.size());
}

// Key codes as Qt reports them under X11 (measured under Xvfb), as the
// panels must see them: keypad arrows are arrows, keypad Enter is Enter,
// modifier and lock keys on their own are no key at all.
TEST(HighguiKeyCodes, KeypadArrowsAreArrowsAndModifiersAreNoKeys) {
  const std::pair<int, int> arrows[] = {
      {0xff96, kKeyLeft}, {0xff97, kKeyUp}, {0xff98, kKeyRight}, {0xff99, kKeyDown},
      {0xff51, kKeyLeft}, {13, 13},         {'x', 'x'},          {0xff50, 0xff50},  // Home
  };
  for (const auto& [code, key] : arrows) EXPECT_EQ(HighguiLayer::MapKey(code), key) << code;

  const int modifiers[] = {
      0xffe1, 0xffe2,  // Shift
      0xffe3, 0xffe4,  // Control
      0xffe5, 0xffe6,  // Caps Lock, Shift Lock
      0xffe7, 0xffe8,  // Meta
      0xffe9, 0xffea,  // Alt
      0xffeb, 0xffec,  // Super
      0xffed, 0xffee,  // Hyper
      0xff7f, 0xff14,  // Num Lock, Scroll Lock
      0xfe03, 0xfe11,  // AltGr (ISO level 3), ISO level 5 shift
      0xff7e,          // Mode switch
  };
  for (int code : modifiers) EXPECT_TRUE(HighguiLayer::IsModifierKey(code)) << std::hex << code;
  const int keys[] = {13,
                      27,
                      'x',
                      'X',
                      '4',
                      9,
                      0xff51,
                      0xff96,
                      0xff50,
                      0xff55,
                      0xffbe /* F1 */,
                      0xffff /* Delete */,
                      0xffe0,
                      0xffef,
                      -1};
  for (int code : keys) EXPECT_FALSE(HighguiLayer::IsModifierKey(code)) << std::hex << code;
}

}  // namespace
}  // namespace rectilux::tuning

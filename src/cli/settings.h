// Every validated option value, one group per option, named after the
// option. Filled once by the command-line checks; the stages read it, and an
// accepted tuning panel overwrites its own stage's group.
#pragma once

#include <string>

namespace rectilux {

// Four amounts in the order top, bottom, left, right.
// Crop and trim encoding: below 1.0 a ratio of the side, 1.0 or more pixels.
// Margin encoding: a ratio (field written with a decimal point) is stored
// negated; a pixel count is stored as it is.
struct EdgeAmounts {
  double top = 0.0;
  double bottom = 0.0;
  double left = 0.0;
  double right = 0.0;
};

// One corner coordinate pair of -pos with a ratio flag per coordinate.
struct PosPoint {
  double x = 0.0;
  double y = 0.0;
  bool x_ratio = false;  // x is a ratio of (W - 1)
  bool y_ratio = false;  // y is a ratio of (H - 1)
};

// Where -show_win places the image window: its position, its size, both.
enum class Placement { None, Move, Resize, MoveAndResize };

struct Settings {
  struct Flag {
    bool given = false;
  };

  struct {
    bool given = false;
    int width = 0;  // pixels; 0 = automatic
    int height = 0;
    bool range_given = false;  // four fields: the size panel opens in show mode
    int width_max = 0;         // slider maxima of the size panel; 0 = automatic
    int height_max = 0;
  } outsize;

  struct {
    bool given = false;
    EdgeAmounts amounts;  // crop and trim encoding
  } crop;

  struct {
    bool given = false;
    EdgeAmounts amounts;  // margin encoding
    bool color_given = false;
    int red = 0;
    int green = 0;
    int blue = 0;
    int vertical_max = -1;  // slider maxima of the margin panel; -1 = automatic
    int horizontal_max = -1;
  } margin;

  struct {
    bool given = false;
    EdgeAmounts amounts;  // crop and trim encoding
  } trim;

  struct {
    bool given = false;
    int angle = 0;  // degrees
  } rotpre;

  struct {
    bool given = false;
    int angle = 0;  // degrees
  } rotaft;

  struct {
    bool given = false;
    int width = 1000;    // detection image width in pixels; 0 = the image's own width
    int width_max = -1;  // slider maximum; -1 = automatic (2500)
  } procw;

  struct {
    bool given = false;
    int size = 3;       // Gaussian kernel size; 0 = no blur
    int size_max = -1;  // slider maximum; -1 = automatic (25)
  } gblur;

  struct {
    bool given = false;
    double first = 1;        // method number 1..8 when second < 0, else threshold 1
    double second = -1;      // threshold 2; negative = method mode
    int threshold_max = -1;  // slider maximum; -1 = automatic (1000)
  } canny;

  struct {
    bool given = false;
    int threshold = 100;     // Hough accumulator threshold
    int threshold_max = -1;  // slider maximum; -1 = automatic (500)
  } line;

  struct {
    bool given = false;
    double degree = 45;  // degrees, 0..180
    double range = 90;   // degrees, 0..90
    int horizontal_on = 1;
    int vertical_on = 1;
  } hvdeg;

  struct {
    bool given = false;
    int top = 1;  // line positions counted from the edge; never 0
    int bottom = 1;
    int left = 1;
    int right = 1;
    int horizontal_on = 1;
    int vertical_on = 1;
  } outline;

  struct {
    bool given = false;
    int mode = 0;  // 0 = offsets to the detected corners, 1 = absolute corners
    PosPoint top_left;
    PosPoint top_right;
    PosPoint bottom_left;
    PosPoint bottom_right;
  } pos;

  Flag noperscrop;

  struct {
    bool given = false;
    int method = 4;        // final warp interpolation (OpenCV code), lanczos4
    int panel_method = 1;  // preview interpolation inside panels, linear
  } inter;

  struct {
    bool given = false;
    float clip = 0;  // tenths of a percent
    int opacity = 100;
    int on = 1;
  } autocont;

  struct {
    bool given = false;
    int tile = 0;
    double clip = -1;  // the CLAHE clip limit is clip / 10
    int rgb = 0;
    int opacity = 100;
    int on = 1;
    int tile_max = -1;  // slider maximum; -1 = automatic (512)
  } autoconta;

  struct {
    bool given = false;
    int gamma = 100;  // hundredths
    int shadow = 0;
    int highlight = 255;
    int sigmoid = 120;  // tenths
    int opacity_levels = 100;
    int opacity_sigmoid = 100;
    int levels_on = 1;
    int sigmoid_on = 1;
  } levels;

  struct {
    bool given = false;
    float spatial = 15;  // filter strength h
    int learn = 7;       // search window, pixels
    int compare = 3;     // patch size, pixels
    int colored = -1;    // -1 = not given (plain filter), else 0 or 1
    int opacity = 100;
    int on = 1;
  } nlmeans;

  Flag gray;

  struct {
    bool given = false;
    double threshold = 256;  // 0..255, or 256 for Otsu's method
  } bin;

  struct {
    bool given = false;
    int block = 15;
    double c = 8;
    int block_max = 999;
  } binadp;

  struct {
    bool given = false;
    int quality = 95;
  } jpg;
  Flag jpgbo;
  Flag jpgp;
  struct {
    bool given = false;
    int subsampling = 420;
  } jpgs;
  struct {
    bool given = false;
    int level = 3;
  } png;
  struct {
    bool given = false;
    int quality = 101;  // 1..100 lossy, 101 lossless
  } webp;
  Flag tga;
  Flag tif;

  struct {
    bool given = false;  // -show itself was given
    bool on = false;     // show mode: -show or -show_win
  } show;

  struct {
    bool given = false;
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    Placement geometry = Placement::None;
  } show_win;

  // Panels and viewers left out in show mode.
  struct {
    bool given = false;
    bool show1 = false;  // input viewer
    bool show2 = false;  // outline viewer
    bool show3 = false;  // warped-image viewer
    bool rotpre = false;
    bool crop = false;
    bool detection = false;  // canny, procw, gblur, line: the one detection panel
    bool hvdeg = false;
    bool outline = false;
    bool pos = false;
    bool margin = false;
    bool trim = false;
    bool rotaft = false;
    bool autoconta = false;
    bool autocont = false;
    bool levels = false;
    bool nlmeans = false;
    bool gray = false;  // grey result viewer
    bool bin = false;
    bool binadp = false;
  } show_n;

  struct {
    bool given = false;
    int thickness = 0;         // overlay thickness T1; 0 = automatic
    int corner_thickness = 0;  // corner panel thickness T2; 0 = automatic
    int pick_radius = 25;      // added to T2 for grabbing a corner
  } dline;

  Flag overwrite;
  Flag test;

  // The two positional paths, byte for byte as the shell passed them.
  std::string input_path;
  std::string output_path;
};

}  // namespace rectilux

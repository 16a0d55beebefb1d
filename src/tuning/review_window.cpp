#include "tuning/review_window.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include <opencv2/highgui.hpp>  // event and flag constants only
#include <opencv2/imgproc.hpp>

#include "tuning/corner_editor.h"
#include "tuning/overlay.h"

namespace rectilux::tuning {
namespace {

// The legend: a band of kLegendLines lines below the picture, at least
// kLegendMinWidth wide so that it stays readable beside a narrow receipt.
constexpr int kLegendLines = 4;
constexpr int kLineHeight = 24;
constexpr int kLegendPad = 8;
constexpr int kLegendHeight = kLegendLines * kLineHeight + 2 * kLegendPad;
constexpr int kLegendMinWidth = 640;
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.6;
constexpr int kMinLongSide = 800;
constexpr double kScreenShare = 0.9;
const cv::Size kFallbackScreen(1280, 1024);
const cv::Scalar kLegendBack(48, 48, 48);
const cv::Scalar kTopColour(0, 200, 0);  // the side that becomes the result's top
constexpr int kPollMs = 20;
constexpr int kKeyEnter = 13;
constexpr int kKeyLineFeed = 10;

// Room round the photo. A page found running on to the photo's edges or
// beyond them (cut by the frame) has corners on or outside the photo, which
// the user must see and be able to move further out. The picture then shows
// the photo inside a border: on each side as wide as the farthest corner
// beyond that edge plus kRoomShare of the photo's long side, at most
// kMaxRoomShare of the photo's own width or height.
constexpr double kRoomShare = 0.06;
constexpr double kMaxRoomShare = 0.5;
const cv::Scalar kRoomColour(80, 80, 80);

struct Room {
  int left = 0, top = 0, right = 0, bottom = 0;  // photo pixels
  bool empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
};

Room RoomFor(const Corners& corners, cv::Size photo) {
  const double right_edge = photo.width - 1.0, bottom_edge = photo.height - 1.0;
  double lo_x = 0, lo_y = 0, hi_x = right_edge, hi_y = bottom_edge;
  bool at_edge = false;
  for (const cv::Point2d& c : corners) {
    if (!std::isfinite(c.x) || !std::isfinite(c.y)) return {};
    at_edge = at_edge || std::min({c.x, c.y, right_edge - c.x, bottom_edge - c.y}) < 1.0;
    lo_x = std::min(lo_x, c.x);
    lo_y = std::min(lo_y, c.y);
    hi_x = std::max(hi_x, c.x);
    hi_y = std::max(hi_y, c.y);
  }
  if (!at_edge) return {};
  const double pad = kRoomShare * std::max(photo.width, photo.height);
  auto side = [&](double beyond, int extent) {
    return static_cast<int>(std::ceil(std::min(beyond + pad, kMaxRoomShare * extent)));
  };
  return {side(-lo_x, photo.width), side(-lo_y, photo.height), side(hi_x - right_edge, photo.width),
          side(hi_y - bottom_edge, photo.height)};
}

// Adding 4 before the second modulo lifts negative remainders into 0..3: -90 gives -1, then 3,
// then 270, while 450 gives 5, then 1, then 90.
int NormalTurn(int turn) { return ((turn / 90) % 4 + 4) % 4 * 90; }

// The photo as 8-bit BGR, for drawing on.
cv::Mat Bgr8(const cv::Mat& photo) {
  // Copying a cv::Mat shares its pixels, so an 8-bit, 3-channel photo comes back as the caller's
  // own data. Draw on a copy of the result, not on the result itself.
  cv::Mat eight = photo;
  if (photo.depth() != CV_8U) {
    double lo = 0, hi = 0;
    // minMaxLoc takes a single channel, so reshape(1) lays the channels side by side. One common
    // range for all of them keeps the colour balance.
    cv::minMaxLoc(photo.reshape(1), &lo, &hi);
    // Maps lo to 0 and hi to 255: for values 1000 to 5000 the scale is 0.06375 and the shift
    // -63.75. A flat photo has hi equal to lo; scale 1 then avoids a division by zero.
    const double scale = hi > lo ? 255.0 / (hi - lo) : 1.0;
    photo.convertTo(eight, CV_8U, scale, -lo * scale);
  }
  cv::Mat bgr;
  if (eight.channels() == 1)
    cv::cvtColor(eight, bgr, cv::COLOR_GRAY2BGR);
  else if (eight.channels() == 4)
    cv::cvtColor(eight, bgr, cv::COLOR_BGRA2BGR);
  else if (eight.channels() == 3)
    bgr = eight;
  else
    throw std::invalid_argument("review: a photo has 1, 3 or 4 channels");
  return bgr;
}

// Photo pixel <-> picture pixel, pixel centres onto pixel centres; the
// photo starts `left` and `top` photo pixels into the picture (its room).
struct Mapping {
  double sx = 1, sy = 1;  // picture pixels per photo pixel
  double left = 0, top = 0;
  cv::Point2d ToPicture(const cv::Point2d& p) const {
    return {(p.x + left + 0.5) * sx - 0.5, (p.y + top + 0.5) * sy - 0.5};
  }
  cv::Point2d ToPhoto(const cv::Point2d& p) const {
    return {(p.x + 0.5) / sx - 0.5 - left, (p.y + 0.5) / sy - 0.5 - top};
  }
};

// Draws `text` into the band's line `line`, shrunk to fit `width` when needed.
void LegendLine(cv::Mat& canvas, int top, int line, const std::string& text, int width) {
  int base = 0;
  const cv::Size size = cv::getTextSize(text, kFont, kFontScale, 1, &base);
  // Text width grows in proportion to the font scale, so a 700-pixel line in 624 pixels of room is
  // drawn at 0.6 * 624 / 700, about 0.53.
  const double scale =
      size.width > width ? kFontScale * width / static_cast<double>(size.width) : kFontScale;
  // putText takes the left end of the baseline; the 7 pixels below it keep descenders inside the
  // line's own 24.
  const cv::Point origin(kLegendPad, top + kLegendPad + (line + 1) * kLineHeight - 7);
  cv::putText(canvas, text, origin, kFont, scale, kWhite, 1, cv::LINE_AA);
}

// Holds what stays fixed during one review; the corners and the turn change, so Draw takes them as
// arguments and builds a new canvas each time.
struct ReviewView {
  cv::Mat picture;  // the photo scaled to the window
  Mapping map;
  int thickness = 1;
  double reach = 0;
  std::string caption;

  cv::Mat Draw(const CornerEditor& editor, int turn) const {
    const int width = std::max(picture.cols, kLegendMinWidth);
    cv::Mat canvas(picture.rows + kLegendHeight, width, CV_8UC3, kLegendBack);
    // This is a view into the canvas, so what is drawn on it appears there but is clipped at the
    // picture's edge and cannot run into the legend.
    cv::Mat shown = canvas(cv::Rect(0, 0, picture.cols, picture.rows));
    picture.copyTo(shown);
    OutlineFigure(shown, editor.corners, thickness, reach);
    const std::array<int, 2> top = TopSide(turn);
    const cv::Point2d& a = editor.corners[top[0]];
    const cv::Point2d& b = editor.corners[top[1]];
    // Rounding NaN or infinity to int gives no usable pixel, so the top side is left out when
    // either end is not finite.
    if (std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y))
      DrawLine(shown, {cvRound(a.x), cvRound(a.y)}, {cvRound(b.x), cvRound(b.y)}, kTopColour,
               2 * thickness + 1);
    // `marked` counts from 1, with 0 for no marked corner, hence the minus 1 in the index.
    if (editor.marked > 0) {
      const cv::Point2d& m = editor.corners[editor.marked - 1];
      if (std::isfinite(m.x) && std::isfinite(m.y))
        cv::circle(shown, {cvRound(m.x), cvRound(m.y)}, 4 * thickness + 6, kWhite, thickness,
                   cv::LINE_AA);
    }
    const int text_width = width - 2 * kLegendPad;
    const int band = picture.rows;
    LegendLine(canvas, band, 0, caption + "   turn " + std::to_string(turn), text_width);
    LegendLine(canvas, band, 1,
               "Drag a corner; A S Z X or a right click marks one, arrows nudge it", text_width);
    LegendLine(canvas, band, 2, "R: turn a quarter (green: top)   Enter: accept", text_width);
    LegendLine(canvas, band, 3, "Backspace: skip photo   Esc: stop, write nothing", text_width);
    return canvas;
  }
};

}  // namespace

cv::Size ReviewPictureSize(cv::Size photo, cv::Size screen) {
  if (photo.width <= 0 || photo.height <= 0) return cv::Size();
  const double room_w = kScreenShare * screen.width;
  const double room_h = kScreenShare * screen.height - kLegendHeight;
  // The smaller ratio fits both sides. A 3000 x 4000 photo on a 1280 x 1024 screen has 1152 x
  // 809.6 pixels of room, so the scale is 0.2024 and the picture 607 x 810.
  double scale = std::min(room_w / photo.width, room_h / photo.height);
  const double long_side = std::max(photo.width, photo.height);
  // The minimum wins over the fit, so on a small screen the picture can be larger than its room.
  // It also replaces a negative scale when the legend alone exceeds the height.
  scale = std::max(scale, kMinLongSide / long_side);
  return {std::max(1, static_cast<int>(std::lround(photo.width * scale))),
          std::max(1, static_cast<int>(std::lround(photo.height * scale)))};
}

// A clockwise quarter turn brings the left side to the top with its bottom end on the left, hence
// bottom-left before top-left for 90.
std::array<int, 2> TopSide(int turn) {
  switch (NormalTurn(turn)) {
    case 90:
      return {kBottomLeft, kTopLeft};
    case 180:
      return {kBottomRight, kBottomLeft};
    case 270:
      return {kTopRight, kBottomRight};
    default:
      return {kTopLeft, kTopRight};
  }
}

ReviewOutcome ReviewPage(WindowLayer& layer, const cv::Mat& photo, std::optional<Corners> corners,
                         int turn, const ReviewOptions& options) {
  if (photo.empty()) throw std::invalid_argument("review: empty photo");
  cv::Size screen = options.screen;
  if (screen.empty()) screen = layer.ScreenSize();
  if (screen.empty()) screen = kFallbackScreen;

  const Corners given = corners ? *corners : ImageCorners(photo.cols, photo.rows);
  ReviewView view;
  const Room room = corners ? RoomFor(*corners, photo.size()) : Room{};
  cv::Mat framed = Bgr8(photo);
  if (!room.empty()) {
    cv::copyMakeBorder(framed, framed, room.top, room.bottom, room.left, room.right,
                       cv::BORDER_CONSTANT, kRoomColour);
  }
  const cv::Size size = ReviewPictureSize(framed.size(), screen);
  const bool smaller = size.width < framed.cols;
  cv::resize(framed, view.picture, size, 0, 0, smaller ? cv::INTER_AREA : cv::INTER_LINEAR);
  framed.release();
  view.map.sx = static_cast<double>(size.width) / (photo.cols + room.left + room.right);
  view.map.sy = static_cast<double>(size.height) / (photo.rows + room.top + room.bottom);
  view.map.left = room.left;
  view.map.top = room.top;
  view.thickness = AutoCornerThickness(size.width);
  view.reach = std::hypot(size.width, size.height);
  view.caption = options.caption;
  if (!corners) view.caption += view.caption.empty() ? "no page found" : "  (no page found)";

  auto editor = std::make_shared<CornerEditor>();
  Corners start{};
  for (int i = 0; i < 4; ++i) start[i] = view.map.ToPicture(given[i]);
  editor->corners = start;
  editor->width = size.width;
  editor->height = size.height;
  editor->grab = static_cast<double>(options.pick_distance) + view.thickness;

  ReviewOutcome outcome;
  outcome.turn = NormalTurn(turn);
  cv::Mat canvas = view.Draw(*editor, outcome.turn);
  layer.CreateWindow(kReviewWindow);
  layer.ResizeWindow(kReviewWindow, canvas.cols, canvas.rows);
  layer.SetMouseHandler(kReviewWindow, [editor](int event, int x, int y, int flags) {
    editor->OnMouse(event, x, y, flags);
  });

  bool redraw = true;
  for (;;) {
    if (redraw) {
      canvas = view.Draw(*editor, outcome.turn);
      layer.ShowImage(kReviewWindow, canvas);
      redraw = false;
    }
    const int key = layer.PollKey(kPollMs);
    if (!layer.WindowExists(kReviewWindow)) {
      outcome.action = ReviewOutcome::Action::kStop;
      break;
    }
    if (editor->NeedsRedraw()) redraw = true;
    if (key == kKeyEscape) {
      outcome.action = ReviewOutcome::Action::kStop;
      break;
    }
    if (key == kKeyEnter || key == kKeyLineFeed) {
      outcome.action = ReviewOutcome::Action::kAccept;
      break;
    }
    if (key == kKeyBackspace) {
      outcome.action = ReviewOutcome::Action::kSkip;
      break;
    }
    if (key == 'r' || key == 'R') {
      outcome.turn = (outcome.turn + 90) % 360;
      redraw = true;
    } else if (key != kKeyNone && editor->OnKey(key) == CornerEditor::KeyUse::kChanged) {
      redraw = true;
    }
  }
  layer.SetMouseHandler(kReviewWindow, MouseHandler());
  if (outcome.action == ReviewOutcome::Action::kStop) layer.DestroyWindow(kReviewWindow);

  // Corners the user left alone keep their exact photo coordinates; moved
  // ones are mapped back, and held inside the photo when they were put down
  // on it (in the picture, without a room round the photo); one put down on
  // the room keeps its place outside the photo.
  for (int i = 0; i < 4; ++i) {
    const cv::Point2d& p = editor->corners[i];
    if (p == start[i]) {
      outcome.corners[i] = given[i];
      continue;
    }
    cv::Point2d q = view.map.ToPhoto(p);
    const bool on_photo =
        room.empty()
            ? 0 <= p.x && p.x <= size.width - 1 && 0 <= p.y && p.y <= size.height - 1
            : -0.5 <= q.x && q.x <= photo.cols - 0.5 && -0.5 <= q.y && q.y <= photo.rows - 0.5;
    if (on_photo) {
      q.x = std::clamp(q.x, 0.0, photo.cols - 1.0);
      q.y = std::clamp(q.y, 0.0, photo.rows - 1.0);
    }
    outcome.corners[i] = q;
  }
  return outcome;
}

void CloseReview(WindowLayer& layer) { layer.DestroyWindow(kReviewWindow); }

}  // namespace rectilux::tuning

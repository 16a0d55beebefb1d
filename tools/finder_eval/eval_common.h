// CSV fields, the Jaccard index and parameter overrides shared by the finder evaluation
// drivers (not part of the build).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "common/geometry.h"
#include "find/finder_internal.h"
#include "find/finder_params.h"

namespace {

using rectilux::Corners;
using rectilux::find::detail::ClipToConvex;
using rectilux::find::detail::PolygonArea;

// The fields of one line of a CSV file without quoting.
inline std::vector<std::string> SplitCsv(const std::string& line) {
  // The text is cut at each comma and the pieces are kept as they are, spaces included. "a,,b"
  // gives three fields with an empty one in the middle, but "a,b," gives only two, because getline
  // finds nothing left after the last comma. An empty line gives an empty vector, so a caller has
  // to check the size before it indexes.
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, ',')) out.push_back(f);
  return out;
}

// Puts the four corners into an order that runs round the outline. Corners are stored row by row,
// so the last two change places: (0,0), (1,0), (0,1), (1,1) becomes (0,0), (1,0), (1,1), (0,1). In
// stored order the outline would cross itself like a bow tie, and both the convexity test and the
// areas would be wrong. Coordinates are narrowed to float here.
inline std::vector<cv::Point2f> ToPoly(const Corners& q) {
  return {cv::Point2f(q[0]), cv::Point2f(q[1]), cv::Point2f(q[3]), cv::Point2f(q[2])};
}

// Looks at the direction of the turn at each of the four corners, and accepts the shape when the
// turns that are not zero all go the same way, whichever way round the points run. A square gives
// four turns of one sign, a dent gives three against one, and a bow tie two against two. Needs at
// least four points, in outline order as ToPoly gives them.
inline bool Convex(const std::vector<cv::Point2f>& p) {
  int pos = 0, neg = 0;
  for (int i = 0; i < 4; ++i) {
    const cv::Point2f a = p[i], b = p[(i + 1) % 4], c = p[(i + 2) % 4];
    // The z component of the cross product of edge a-b with edge b-c, worked in double because the
    // products of float differences can lose the small values that decide the sign.
    const double cr = double(b.x - a.x) * (c.y - b.y) - double(b.y - a.y) * (c.x - b.x);
    // A turn of exactly zero, from three points in line or a repeated point, counts for neither
    // side. A triangle with one doubled corner can therefore still pass, while four points on one
    // line leave both counts at zero and fail.
    if (cr > 0) ++pos;
    if (cr < 0) ++neg;
  }
  return (pos > 0 && neg == 0) || (neg > 0 && pos == 0);
}

// Intersection over union of the two whole quadrilaterals, from 0 for no overlap to 1 for the same
// shape. Two convex shapes are intersected exactly; if either is not convex, both are drawn as
// masks and pixels are counted instead. The truth has to hold finite coordinates, as only the
// answer is tested for that.
inline double Jaccard(const Corners& det, const Corners& truth) {
  const std::vector<cv::Point2f> a = ToPoly(det), b = ToPoly(truth);
  for (const auto& p : a) {
    // This has to come before Convex: a cross product with NaN in it counts for neither side, so a
    // quadrilateral with one NaN corner could pass on the one turn that does not touch it. An
    // answer with such a corner scores 0.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
  }
  // intersectConvexConvex is only defined for convex input, so both shapes must pass, not just the
  // answer.
  if (Convex(a) && Convex(b)) {
    const double area_a = std::abs(cv::contourArea(a)), area_b = std::abs(cv::contourArea(b));
    std::vector<cv::Point2f> inter;
    const double i = cv::intersectConvexConvex(a, b, inter);
    // The overlap is contained in both areas, so it is taken off once. Two 10 by 10 squares
    // shifted by 5 share 50, which gives 50 / (100 + 100 - 50), or 0.333.
    const double u = area_a + area_b - i;
    return u > 0 ? i / u : 0;
  }
  // Raster fallback for a self-intersecting answer.
  cv::Point2f lo(1e30f, 1e30f), hi(-1e30f, -1e30f);
  // The bounding box covers both shapes, so that one origin and one scale serve both masks and
  // their pixels line up.
  for (const auto* poly : {&a, &b}) {
    for (const auto& p : *poly) {
      lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y);
      hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
    }
  }
  // Stretches the longer side of the box to 2000 pixels, so the precision does not depend on how
  // large the quadrilaterals are. The lower limit of 1e-6 prevents a division by zero when all the
  // points coincide.
  const double s = 2000.0 / std::max(1e-6f, std::max(hi.x - lo.x, hi.y - lo.y));
  // Rounded coordinates can reach 2000 on the longer side, which needs 2001 columns or rows; the 3
  // extra pixels cover that with a little to spare. A box of 400 by 100 has a scale of 5 and gets
  // masks of 2003 by 503.
  const cv::Size size(int(std::ceil((hi.x - lo.x) * s)) + 3, int(std::ceil((hi.y - lo.y) * s)) + 3);
  cv::Mat ma = cv::Mat::zeros(size, CV_8U), mb = cv::Mat::zeros(size, CV_8U);
  // Draws a polygon into a mask after moving it to the box's origin and rounding to the nearest
  // pixel. fillPoly fills by the even-odd rule, so both lobes of a bow tie count as area. It draws
  // the outline as well, which makes the result an approximation of the exact areas.
  auto fill = [&](const std::vector<cv::Point2f>& poly, cv::Mat& m) {
    std::vector<cv::Point> pts;
    for (const auto& p : poly)
      pts.emplace_back(int(std::lround((p.x - lo.x) * s)), int(std::lround((p.y - lo.y) * s)));
    cv::fillPoly(m, std::vector<std::vector<cv::Point>>{pts}, 1);
  };
  fill(a, ma);
  fill(b, mb);
  // The masks hold only 0 and 1, so the bitwise "and" marks the pixels in both shapes and the "or"
  // those in at least one. Their counts take the place of the areas used above.
  const double inter = cv::countNonZero(ma & mb), uni = cv::countNonZero(ma | mb);
  return uni > 0 ? inter / uni : 0;
}

// Numeric finder parameters by name, for overrides from the command line.
inline bool SetParam(rectilux::find::FinderParams& p, const std::string& name, double v) {
  // The maps hold pointers into the caller's p, so an assignment through them changes that struct
  // directly; they are rebuilt for each call and must not outlive it. The type of a field decides
  // its map: double here, int in i, bool in b. A name listed twice keeps its first entry, which
  // points at the same field.
  std::map<std::string, double*> d = {{"seg_min", &p.seg_min},
                                      {"page_table_border", &p.page_table_border},
                                      {"page_table_side", &p.page_table_side},
                                      {"merge_ang", &p.merge_ang},
                                      {"merge_dist", &p.merge_dist},
                                      {"line_min", &p.line_min},
                                      {"bin_deg", &p.bin_deg},
                                      {"glare_l", &p.glare_l},
                                      {"chroma_mask", &p.chroma_mask},
                                      {"chroma_min_grey", &p.chroma_min_grey},
                                      {"merge_ang_max", &p.merge_ang_max},
                                      {"coh", &p.coh},
                                      {"g_sat", &p.g_sat},
                                      {"de_sat", &p.de_sat},
                                      {"far_sat", &p.far_sat},
                                      {"sliver_side", &p.sliver_side},
                                      {"sliver_ratio", &p.sliver_ratio},
                                      {"backlit_l", &p.backlit_l},
                                      {"confidence_scale", &p.confidence_scale},
                                      {"par_ang", &p.par_ang},
                                      {"adj_ang", &p.adj_ang},
                                      {"min_area", &p.min_area},
                                      {"out_margin", &p.out_margin},
                                      {"band", &p.band},
                                      {"g_sat", &p.g_sat},
                                      {"de_sat", &p.de_sat},
                                      {"coh", &p.coh},
                                      {"far_sat", &p.far_sat},
                                      {"far_w", &p.far_w},
                                      {"cont_w", &p.cont_w},
                                      {"cont_coh", &p.cont_coh},
                                      {"frame_w", &p.frame_w},
                                      {"frame_cut_w", &p.frame_cut_w},
                                      {"frame_paper_de", &p.frame_paper_de},
                                      {"frame_paper_dl", &p.frame_paper_dl},
                                      {"frame_shade_print", &p.frame_shade_print},
                                      {"frame_shade_dl", &p.frame_shade_dl},
                                      {"frame_paper_depth", &p.frame_paper_depth},
                                      {"frame_run_in", &p.frame_run_in},
                                      {"frame_run_seen", &p.frame_run_seen},
                                      {"frame_paper_chroma", &p.frame_paper_chroma},
                                      {"frame_light", &p.frame_light},
                                      {"frame_paper_max", &p.frame_paper_max},
                                      {"frame_bright_print", &p.frame_bright_print},
                                      {"frame_paper_share", &p.frame_paper_share},
                                      {"fill_light", &p.fill_light},
                                      {"fill_ring", &p.fill_ring},
                                      {"fill_ring_print", &p.fill_ring_print},
                                      {"fill_paper", &p.fill_paper},
                                      {"fill_source", &p.fill_source},
                                      {"fill_out", &p.fill_out},
                                      {"fill_print", &p.fill_print},
                                      {"fill_window", &p.fill_window},
                                      {"fill_dense", &p.fill_dense},
                                      {"fill_gap", &p.fill_gap},
                                      {"fill_reach", &p.fill_reach},
                                      {"fill_cover", &p.fill_cover},
                                      {"fill_ring_cover", &p.fill_ring_cover},
                                      {"cut_band", &p.cut_band},
                                      {"cut_min", &p.cut_min},
                                      {"cut_max", &p.cut_max},
                                      {"cut_cover", &p.cut_cover},
                                      {"cut_paper", &p.cut_paper},
                                      {"cut_ground", &p.cut_ground},
                                      {"cut_dl", &p.cut_dl},
                                      {"cut_angle", &p.cut_angle},
                                      {"cut_out", &p.cut_out},
                                      {"cut_ground_de", &p.cut_ground_de},
                                      {"cut_ground_in", &p.cut_ground_in},
                                      {"cut_ground_edge", &p.cut_ground_edge},
                                      {"cut_ground_dl", &p.cut_ground_dl},
                                      {"cut_beyond", &p.cut_beyond},
                                      {"cut_weak_below", &p.cut_weak_below},
                                      {"cut_fringe", &p.cut_fringe},
                                      {"cut_weak", &p.cut_weak},
                                      {"fill_block", &p.fill_block},
                                      {"fill_block_ring", &p.fill_block_ring},
                                      {"fill_confidence", &p.fill_confidence},
                                      {"dark_cont_step", &p.dark_cont_step},
                                      {"bright_w", &p.bright_w},
                                      {"w_edge", &p.w_edge},
                                      {"w_con", &p.w_con},
                                      {"cov_w", &p.cov_w},
                                      {"area_exp", &p.area_exp},
                                      {"min_score", &p.min_score},
                                      {"reach", &p.reach},
                                      {"refine_keep", &p.refine_keep},
                                      // side completion
                                      {"complete_ang", &p.complete_ang},
                                      {"complete_opposite", &p.complete_opposite},
                                      {"complete_cov", &p.complete_cov},
                                      {"complete_print_hold", &p.complete_print_hold},
                                      {"complete_gain", &p.complete_gain},
                                      {"complete_weak", &p.complete_weak},
                                      {"complete_runon", &p.complete_runon},
                                      {"complete_strong", &p.complete_strong},
                                      {"complete_shift", &p.complete_shift},
                                      {"complete_paper_de", &p.complete_paper_de},
                                      {"complete_paper_share", &p.complete_paper_share},
                                      // nested hypotheses
                                      {"nest_ratio", &p.nest_ratio},
                                      {"nest_area", &p.nest_area},
                                      {"nest_bright", &p.nest_bright},
                                      {"nest_far", &p.nest_far},
                                      {"sweep_reach", &p.sweep_reach},
                                      {"sweep_step", &p.sweep_step},
                                      {"sweep_tilt", &p.sweep_tilt},
                                      {"sweep_min", &p.sweep_min},
                                      {"nest_gap", &p.nest_gap}};
  // Whole-number parameters need a map of their own, since a double pointer cannot refer to an int
  // field. Their values still arrive as double and are converted when they are stored.
  std::map<std::string, int*> i = {{"n_lines", &p.n_lines},
                                   {"straddle_top", &p.straddle_top},
                                   {"per_bin", &p.per_bin},
                                   {"n_line_quads", &p.n_line_quads},
                                   {"n_refine", &p.n_refine},
                                   {"frame_top", &p.frame_top},
                                   {"frame_top_corner", &p.frame_top_corner},
                                   {"frame_line_quads", &p.frame_line_quads},
                                   {"n_samp", &p.n_samp},
                                   {"a_long", &p.a_long},
                                   {"b_width", &p.b_width},
                                   {"edge_reach", &p.edge_reach},
                                   {"cont_reach", &p.cont_reach},
                                   {"mask_contours", &p.mask_contours},
                                   {"edge_contours", &p.edge_contours},
                                   // side completion
                                   {"complete_top", &p.complete_top},
                                   {"sweep_keep", &p.sweep_keep},
                                   {"complete_rounds", &p.complete_rounds},
                                   {"pool_lines", &p.pool_lines}};
  // The final corner placement.
  d.insert({{"corner_reach", &p.corner_reach},
            {"corner_blur", &p.corner_blur},
            {"corner_min_step", &p.corner_min_step},
            {"corner_dist_w", &p.corner_dist_w},
            {"corner_min_grad", &p.corner_min_grad},
            {"corner_rel_grad", &p.corner_rel_grad},
            {"corner_tol", &p.corner_tol},
            {"corner_end", &p.corner_end},
            {"corner_end_ang", &p.corner_end_ang},
            {"corner_max_move", &p.corner_max_move}});
  // insert only adds: a name that is already in the map keeps its earlier pointer. A single pair
  // needs one set of braces, while the calls with several names pass a list of pairs.
  i.insert({"corner_samples", &p.corner_samples});
  // Coloured bands at a page's edge.
  d.insert({{"band_start", &p.band_start},
            {"band_paper_from", &p.band_paper_from},
            {"band_paper_de", &p.band_paper_de},
            {"band_tol", &p.band_tol},
            {"band_flat", &p.band_flat},
            {"band_keep", &p.band_keep},
            {"band_beyond", &p.band_beyond},
            {"band_min_depth", &p.band_min_depth},
            {"band_max_depth", &p.band_max_depth},
            {"band_end_off", &p.band_end_off},
            {"band_ends", &p.band_ends},
            {"band_edge_spread", &p.band_edge_spread},
            {"band_end_least", &p.band_end_least},
            {"band_step", &p.band_step}});
  i.insert({"band_samples", &p.band_samples});
  // White page before light coloured ground.
  d.insert({{"neutral_k", &p.neutral_k},
            {"neutral_min_grey", &p.neutral_min_grey},
            {"neutral_min_chroma", &p.neutral_min_chroma}});
  // Print as evidence of a page.
  d.insert({{"print_ratio", &p.print_ratio},
            {"print_step", &p.print_step},
            {"print_shrink", &p.print_shrink},
            {"print_blank", &p.print_blank},
            {"print_min", &p.print_min},
            {"print_bright", &p.print_bright},
            {"print_near", &p.print_near},
            {"print_cut", &p.print_cut},
            {"print_row", &p.print_row},
            {"print_gap", &p.print_gap},
            {"print_edge_de", &p.print_edge_de},
            {"print_max_depth", &p.print_max_depth},
            {"print_paper_de", &p.print_paper_de},
            {"print_min_move", &p.print_min_move},
            {"print_end_de", &p.print_end_de}});
  i.insert({"print_kernel", &p.print_kernel});
  i.insert({"page_like_top", &p.page_like_top});
  i.insert({"page_blob_close", &p.page_blob_close});
  d.insert({{"page_close", &p.page_close},
            {"page_min_print", &p.page_min_print},
            {"page_reach", &p.page_reach},
            {"page_settle_de", &p.page_settle_de},
            {"margin_print_rows", &p.margin_print_rows},
            {"margin_print", &p.margin_print},
            {"margin_paper_de", &p.margin_paper_de},
            {"page_edge_de", &p.page_edge_de},
            {"page_inside", &p.page_inside},
            {"page_ratio", &p.page_ratio},
            {"page_left_out", &p.page_left_out},
            {"page_left_most", &p.page_left_most},
            {"page_join_gap", &p.page_join_gap},
            {"page_join_area", &p.page_join_area},
            {"straddle_w", &p.straddle_w},
            {"straddle_reach", &p.straddle_reach},
            {"straddle_share", &p.straddle_share},
            {"page_grid_span", &p.page_grid_span},
            {"page_ratio_most", &p.page_ratio_most},
            {"page_ring_paper", &p.page_ring_paper},
            {"page_paper_de", &p.page_paper_de},
            {"page_like", &p.page_like},
            {"page_blob_chroma", &p.page_blob_chroma},
            {"page_plain_share", &p.page_plain_share},
            {"page_plain_chroma", &p.page_plain_chroma},
            {"page_row_turn", &p.page_row_turn},
            {"page_blob_dark", &p.page_blob_dark},
            {"page_sheet_de", &p.page_sheet_de},
            {"block_chroma", &p.block_chroma},
            {"block_dark", &p.block_dark},
            {"block_dark_ratio", &p.block_dark_ratio},
            {"band_faint_step", &p.band_faint_step},
            {"band_faint_paper_de", &p.band_faint_paper_de},
            {"page_sheet_paper", &p.page_sheet_paper},
            {"colour_k", &p.colour_k},
            {"page_row_side", &p.page_row_side},
            {"page_row_agree", &p.page_row_agree},
            {"colour_max_grey", &p.colour_max_grey},
            {"colour_max_chroma", &p.colour_max_chroma},
            {"colour_min_peak", &p.colour_min_peak},
            {"margin_paper_deep", &p.margin_paper_deep},
            {"cross_ground", &p.cross_ground},
            {"cross_ground_hold", &p.cross_ground_hold},
            {"band_marked", &p.band_marked},
            {"band_mark_share", &p.band_mark_share},
            {"band_spread", &p.band_spread},
            {"band_texture", &p.band_texture},
            {"block_light", &p.block_light},
            {"block_ratio", &p.block_ratio},
            {"block_paper", &p.block_paper},
            {"page_line_len", &p.page_line_len},
            {"page_line_width", &p.page_line_width},
            {"page_net_fill", &p.page_net_fill},
            {"ground_ratio", &p.ground_ratio},
            {"cross_ratio", &p.cross_ratio},
            {"rule_len", &p.rule_len},
            {"ground_grain", &p.ground_grain},
            {"rule_width", &p.rule_width},
            {"page_ratio_cut", &p.page_ratio_cut},
            {"cross_hold", &p.cross_hold},
            {"print_alone", &p.print_alone},
            {"alone_light", &p.alone_light},
            {"alone_ring", &p.alone_ring},
            {"alone_beyond", &p.alone_beyond},
            {"ground_area", &p.ground_area},
            {"ground_paper", &p.ground_paper},
            {"ground_like", &p.ground_like},
            {"margin_page_ratio", &p.margin_page_ratio},
            {"margin_page_area", &p.margin_page_area},
            {"margin_page_paper", &p.margin_page_paper},
            {"ground_de", &p.ground_de},
            {"ground_reach", &p.ground_reach}});
  // Sides running through print.
  d.insert({{"page_enclose_grow", &p.page_enclose_grow}});
  d.insert({{"sheet_ratio", &p.sheet_ratio},
            {"sheet_area", &p.sheet_area},
            {"sheet_hold", &p.sheet_hold},
            {"sheet_ruled", &p.sheet_ruled},
            {"sheet_band", &p.sheet_band},
            {"sheet_cross", &p.sheet_cross},
            {"sheet_de", &p.sheet_de},
            {"sheet_inside", &p.sheet_inside}});
  d.insert({{"page_box", &p.page_box},
            {"cut_light_row", &p.cut_light_row},
            {"cut_light_weight", &p.cut_light_weight},
            {"page_light_weight", &p.page_light_weight},
            {"cut_depth", &p.cut_depth},
            {"cut_print", &p.cut_print},
            {"cut_paper_de", &p.cut_paper_de}});
  // The paper mask levelled by a fitted light plane.
  d.insert({"level_min_step", &p.level_min_step});
  i.insert({"level_iterations", &p.level_iterations});
  // All names of double fields must be in d by this point, because it is not consulted again. The
  // count test also has to precede the indexing, as operator[] on an unknown name would add a null
  // pointer and the assignment would write through it.
  if (d.count(name)) {
    *d[name] = v;
    return true;
  }
  // These two can still be added after the lookup in d, because i is not searched until the next
  // test.
  i.insert({"sheet_open", &p.sheet_open});
  i.insert({"band_pictures", &p.band_pictures});
  // The conversion drops the fraction and does not round: 12.7 is stored as 12 and -0.5 as 0. The
  // value has to fit an int.
  if (i.count(name)) {
    *i[name] = static_cast<int>(v);
    return true;
  }
  // Switches: any value but 0 turns them on.
  std::map<std::string, bool*> b = {{"print_extend", &p.print_extend},
                                    {"margin_push", &p.margin_push},
                                    {"print_page", &p.print_page},
                                    {"band_past_leave", &p.band_past_leave},
                                    {"band_back_before", &p.band_back_before},
                                    {"band_deepest", &p.band_deepest},
                                    {"band_back_flat", &p.band_back_flat},
                                    {"page_blob_frame", &p.page_blob_frame},
                                    {"ring_plain", &p.ring_plain},
                                    {"band_extend", &p.band_extend},
                                    {"place_corners", &p.place_corners},
                                    {"frame_credit", &p.frame_credit},
                                    {"bright_split", &p.bright_split}};
  // The comparison with 0 means that 0.5 and -1 turn a switch on as well; a conversion to int
  // first would have turned 0.5 into off.
  if (b.count(name)) {
    *b[name] = v != 0;
    return true;
  }
  // The name is in none of the three maps and p is unchanged, so the caller can tell a mistyped
  // parameter from one that was set.
  return false;
}

// Jaccard index of the parts of two convex quadrilaterals inside a frame of
// `size` pixels: what a photo shows of a page cut by the frame.
inline double JaccardInFrame(const Corners& det, const Corners& truth, cv::Size size) {
  // The corners run round the frame in outline order, in continuous coordinates: the far edges lie
  // at the full width and height, not at the last pixel's index.
  const std::vector<cv::Point2d> frame = {{0, 0},
                                          {double(size.width), 0},
                                          {double(size.width), double(size.height)},
                                          {0, double(size.height)}};
  for (const auto& p : ToPoly(det)) {
    // As in Jaccard, the finite test comes before Convex, which NaN could slip through.
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
  }
  // There is no raster fallback here. An answer that is dented or crosses itself scores 0, whereas
  // Jaccard would still give it credit for the area it shares.
  if (!Convex(ToPoly(det))) return 0;
  // The same corner order as ToPoly, but kept in double, so the clipping and the areas do not lose
  // precision to float.
  auto poly = [](const Corners& q) { return std::vector<cv::Point2d>{q[0], q[1], q[3], q[2]}; };
  const std::vector<cv::Point2d> a = ClipToConvex(poly(det), frame);
  const std::vector<cv::Point2d> b = ClipToConvex(poly(truth), frame);
  // Fewer than three points enclose no area, so the score is 0 when either shape lies wholly
  // outside the frame, even if both do.
  if (a.size() < 3 || b.size() < 3) return 0;
  // Both shapes are already cut to the frame, so their overlap needs no further clipping to it. b
  // can serve as the clip polygon because a convex truth cut by a rectangle stays convex.
  const double i = PolygonArea(ClipToConvex(a, b));
  // In a 100 by 100 frame, take a truth from x = -50 to 50 and an answer from 0 to 50, both of
  // full height. Clipping leaves 5000 for each and 5000 shared, so the index is 1, while Jaccard
  // on the whole shapes gives 5000 / 10000, or 0.5.
  const double u = PolygonArea(a) + PolygonArea(b) - i;
  return u > 0 ? i / u : 0;
}

// Jaccard index of the whole quadrilaterals, their parts outside the photo
// too: how well the shape the page is warped to matches the page's.
inline double JaccardWhole(const Corners& det, const Corners& truth, cv::Size size) {
  // Becomes the largest distance of any coordinate from zero, in either quadrilateral, and is at
  // least the photo's longer side. The photo's size has no other part in the result.
  double reach = std::max(size.width, size.height);
  for (const Corners* q : {&det, &truth}) {
    for (const cv::Point2d& p : *q) {
      // Both quadrilaterals are tested here, because an infinite or NaN coordinate in either would
      // make the frame's size below meaningless.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return 0;
      reach = std::max({reach, std::abs(p.x), std::abs(p.y)});
    }
  }
  // Makes a square frame large enough to hold both shapes once they are shifted by half its side.
  // With a reach of 100, r is 202 and the shift 101, so coordinates from -100 to 100 land between
  // 1 and 201. The added 2 keeps a margin even when r is odd and r / 2 rounds down. The result has
  // to fit an int.
  const int r = static_cast<int>(std::ceil(2 * reach + 2));
  Corners d = det, t = truth;
  // Both shapes move by the same amount, which leaves their areas and overlap as they were. The
  // work is done on copies, so the caller's corners stay in place.
  for (std::size_t i = 0; i < d.size(); ++i) {
    d[i] += cv::Point2d(r / 2, r / 2);
    t[i] += cv::Point2d(r / 2, r / 2);
  }
  // Nothing is cut off by this frame, so the index covers the full shapes. The other rules of
  // JaccardInFrame still hold, and an answer that is not convex scores 0.
  return JaccardInFrame(d, t, cv::Size(r, r));
}

// Mean Jaccard index of the answers by their confidence, in quarters: a
// meaningful confidence rises with the index.
struct ConfidenceTable {
  // Sum of the indices and number of answers for each quarter of the confidence range. The two
  // arrays share their index, and the mean is only formed in Print, so answers can be added in any
  // order.
  double sum[4] = {0, 0, 0, 0};
  int n[4] = {0, 0, 0, 0};
  void Add(double confidence, double ji) {
    // Truncation puts a confidence on a boundary into the upper quarter: 0.25 goes to 1, and 0.3
    // gives 1.2 and also goes to 1. A confidence of exactly 1 would give 4, one past the end, so
    // the clamp brings it back to 3; negative values go to 0.
    const int b = std::clamp(static_cast<int>(confidence * 4), 0, 3);
    sum[b] += ji;
    ++n[b];
  }
  // Writes all four quarters on one line and changes nothing, so it can be called between
  // additions too. Indices of 0.8 and 0.9 added with confidences 0.6 and 0.7 show up as
  // "0.50-0.75: 2 photos, JI 0.850".
  void Print() const {
    std::printf("by confidence:");
    for (int b = 0; b < 4; ++b) {
      // Dividing by 4.0 keeps the limits fractional, where integer division would print 0 for the
      // lower ones. An empty quarter prints 0.000 in place of a division by zero, and its count of
      // 0 tells it apart from a real mean of 0.
      std::printf("  %.2f-%.2f: %d photos, JI %.3f", b / 4.0, (b + 1) / 4.0, n[b],
                  n[b] ? sum[b] / n[b] : 0.0);
    }
    std::printf("\n");
  }
};

}  // namespace

// Every parameter of the page finder in one place. Pixel values refer to
// the hypothesis image A (long side `a_long` pixels) unless stated otherwise.
#pragma once

namespace rectilux::find {

struct FinderParams {
  // Working images.
  int a_long = 640;    // long side of hypothesis image A, pixels
  int b_width = 1000;  // width of refinement image B, pixels
  int min_side = 16;   // smallest side of either image on which a search makes sense

  // Line hypotheses.
  double seg_min = 0.025;       // shortest line segment kept, fraction of A's short side
  double merge_ang = 3.0;       // degrees: a segment joins a line within this angle
  double merge_dist = 2.5;      // pixels: ... and with both end points this close
  double merge_ang_max = 10.0;  // degrees: cap of the widened angle for short segments
  double line_min = 0.06;       // least support of a merged line, fraction of A's short side
  int n_lines = 28;             // merged lines kept for quad enumeration
  double bin_deg = 8.0;         // orientation bin width of the diversity cap, degrees
  int per_bin = 5;              // lines kept per orientation bin
  double par_ang = 40.0;        // degrees: largest angle between opposite sides
  double pair_sep = 0.08;  // least distance of opposite sides at the centre, fraction of short side
  double adj_ang = 25.0;   // degrees: smallest angle between adjacent sides
  double min_area = 0.02;  // smallest quad, fraction of the image area
  double out_margin = 0.15;  // corners may lie this far outside the frame, fraction of its size
  // Line quads passed on to full scoring. The cheap rank sees only line
  // coverage, so on stripes, tiles and planks the page can rank below many
  // texture quads; 150 instead of the prototype's 40 finds it more often.
  int n_line_quads = 150;
  // The cheap rank: mean coverage of the sides by their lines, times the
  // root of the least, less over_w times the line length beyond the sides
  // (past over_margin of a side's length), times the area fraction to the
  // power cheap_area_exp.
  double over_margin = 0.05;
  double over_w = 0.5;
  double cheap_area_exp = 0.25;

  // Region hypotheses.
  double chroma_w = 1.5;       // "paperness" = L - chroma_w * chroma
  double mask_blur = 2.0;      // sigma of the blur before the Otsu thresholds, pixels
  double mask_kernel = 0.015;  // close/open square, fraction of A's long side
  double big_open = 0.06;      // large opening disc, fraction of A's short side
  int mask_contours = 3;       // largest contours taken per paper mask
  double canny_blur = 1.5;     // sigma of the blur before Canny, pixels
  int edge_contours = 6;       // largest closed-edge contours taken
  // Also split the bright grey-level class once more (a white page on a
  // white surface or on a larger sheet) and take both parts as masks, with
  // the small opening only. Not in the prototype; see tools/finder_eval.
  bool bright_split = true;
  // Also take the dark class of the grey-level threshold as a mask where
  // the mean grey of the bright class reaches this (a sheet held up before
  // a window); 256 turns it off.
  double backlit_l = 230.0;
  // Also split the Lab b channel (yellow against blue), blurred by
  // chroma_mask times mask_blur, and take its bluer class as a mask; 0
  // turns it off.
  double chroma_mask = 1.0;
  double chroma_min_grey = 160.0;  // ... on photos whose median grey reaches this
  // Also take a mask of the grey image levelled by a light plane fitted with
  // a paper step (level_iterations rounds of refitting), where that step is
  // at least level_min_step grey levels; 0 iterations turns it off.
  int level_iterations = 5;
  double level_min_step = 4.0;

  // Scoring.
  int n_samp = 32;           // samples per side
  double side_start = 0.03;  // first sample position along a side (fraction) ...
  double side_span = 0.94;   //   and the part of the side the samples cover
  // pixels: the edge support looks this far across a side. 3 takes in more
  // of the sides of a sheet bent in the hands (receipt scenes 0.81 to 0.92)
  // but costs one tiles photo of the 180 0.1; see tools/finder_eval.
  int edge_reach = 2;
  double inside_full = 0.5;   // share of samples inside the frame for full side evidence
  double band = 4.0;          // pixels: inside/outside band offset for the colour contrast
  double g_sat = 10.0;        // gradient (grey levels per pixel) giving full edge support
  double de_sat = 22.0;       // Lab difference giving full contrast
  double coh = 0.85;          // least |cos| between gradient and side normal
  double far_sat = 15.0;      // Lab difference (outside vs paper) for full "far" credit
  double far_w = 0.65;        // weight of the far test in a side's quality
  double cont_w = 0.30;       // penalty per corner for a side running on past it
  double cont_coh = 0.97;     // least |cos| of a continuation gradient
  int cont_samples = 8;       // continuation samples past each corner
  double cont_gap = 3.0;      // pixels: continuation samples start this far past the corner
  double cont_len = 0.10;     // ... and run this fraction of the side's length,
  double cont_len_min = 6.0;  //   at least this many pixels
  int cont_reach = 1;         // pixels: the continuation looks this far across the side
  // A continuation of the opposite polarity counts too where the inside
  // beyond the corner is darker than the paper by this much (Lab L, 0..255;
  // 0 turns it off): the side of the white part of a page with a dark band
  // printed to its edge runs on past its false corner along the band.
  double dark_cont_step = 170.0;
  double bright_w = 0.5;     // weight of "inside brighter than outside"
  double bright_step = 3.0;  // L difference that counts as brighter
  double glare_l = 248.0;    // outside L (0..255) that counts as a light behind the page
  double w_edge = 0.5;       // side quality weights: gradient support,
  double w_con = 0.5;        //   band contrast,
  double cov_w = 0.3;        //   coverage by collinear merged lines
  double cov_ang = 2.5;      // degrees: merged line collinear with a side
  double cov_dist = 2.5;     // pixels
  double side_floor = 0.02;  // floor of a side's quality in the geometric mean
  double paper_near = 1.0;   // paper colour samples at these multiples of `band` inside;
  double paper_far = 2.5;    //   outside colour at band + out_gap and paper_far * band out
  double out_gap = 1.0;      // pixels
  int out_min_samples = 4;   // outside samples in the image needed for the far test
  double area_exp = 0.3;     // exponent of the area fraction
  double angle_free = 0.6;  // |cos| of interior angles up to this is free (about 53 to 127 degrees)
  double angle_slope = 2.5;  // penalty slope beyond it
  double angle_floor = 0.2;  // smallest angle factor

  // Refinement on B.
  int n_refine = 6;              // best hypotheses refined (the prototype: 4)
  double reach = 0.012;          // search distance across a side, fraction of B's long side
  int reach_min = 4;             //   and at least this many pixels
  int refine_samples = 48;       // positions along each side
  double refine_keep = 0.97;     // a refined quad replaces its original at this score ratio or more
  double refine_coh = 0.85;      // least |cos| between gradient and side normal
  double refine_dist_w = 0.3;    // weight lost by a gradient at the full search distance
  double refine_min_grad = 3.0;  // grey levels per pixel: least step taken as an edge point ...
  double refine_rel_grad = 0.3;  //   and least share of the side's upper-quartile step
  double refine_trim = 2.5;      // edge points beyond this many median residuals are dropped

  // Final placement of the winner's corners on B: colour-step edge points
  // across each side, a robust line per side and, near each corner, a line
  // through that end of the side only (a curled or bent corner).
  bool place_corners = true;
  int corner_samples = 80;       // profiles across each side
  double corner_reach = 0.012;   // profile half-length, fraction of B's long side ...
  int corner_reach_min = 6;      //   and at least this many pixels of B
  double corner_blur = 1.0;      // sigma of the blur of B before sampling, pixels
  double corner_min_step = 5.0;  // least BGR distance between the inner and outer profile ends
  double corner_dist_w = 0.3;    // weight lost by an edge at the full profile distance
  double corner_min_grad = 2.0;  // least step per pixel taken as an edge point ...
  double corner_rel_grad = 0.3;  //   and least share of the side's upper-quartile step
  double corner_tol = 1.5;       // pixels of B: edge points this close to a fitted line count
  double corner_end = 0.2;       // share of a side's length fitted at each end
  double corner_end_ang = 6.0;   // degrees: an end line differing more from the side is dropped
  double corner_max_move = 2.0;  // a corner moves less than this many reaches

  // Pages cut by the frame. After the side completion and the refinement,
  // the frame_top best hypotheses get variants with one side moved out
  // onto the frame edge, the frame_top_corner best also with a second side
  // moved out (a page running out of the photo at a corner). 0: none.
  int frame_top = 48;
  int frame_top_corner = 12;
  // ... and, without frame_credit, the frame_line_quads best quads made of
  // two lines and two frame sides (FrameLineQuads). 0: none.
  int frame_line_quads = 40;
  // With frame_credit, a single side along the frame edge takes frame_w of
  // the quality of the weakest other side, whatever lies there, and
  // frame_top_corner is not used. Off: on generated photos it finds cut
  // pages and hands over corners better, but a second sheet or stripes
  // running out of the frame then win now and then (see tools/finder_eval).
  // The print preference ranks its candidates with it.
  bool frame_credit = false;
  double frame_w = 0.1;
  // Otherwise one or two sides along the frame edge take frame_cut_w of
  // the quality of the weakest other side where the page reaches the frame
  // there (0 turns this off):
  // - the page's paper, the median colour just inside its other sides, is
  //   nearly neutral (chroma at most frame_paper_chroma; skin, a coloured
  //   floor or table is not paper) and, where as light as
  //   frame_paper_max or more (a window behind a held sheet is), holds
  //   print on frame_bright_print of its inside;
  // - the sides meeting the frame side are supported (frame_run_in of the
  //   full edge support) over the quarter of their length next to it: the
  //   page's own sides run on into the frame; a side meeting it outside the
  //   photo, leaving the photo across another edge, is not asked to where
  //   its quality is frame_run_seen or more (0 asks it always);
  // - at least frame_paper_share of the samples 1 to frame_paper_depth
  //   band offsets inside the frame side are print on paper or paper: the
  //   chroma within frame_paper_de of the paper's, the lightness no more
  //   than frame_paper_dl below it (a shadow on the page) and, lighter than
  //   the paper's lit part, below frame_light (a window or a lamp).
  // Ground between a page and the frame (a rug, stripes, a table, a
  // window) fails these, so a page lying inside the photo keeps its side.
  // The rules that let a hypothesis scoring part of the winner take its
  // place (PreferPrintPage) see the scores without this credit.
  double frame_cut_w = 0.35;
  double frame_paper_chroma = 20.0;
  double frame_paper_max = 236.0;
  double frame_bright_print = 0.1;
  double frame_run_in = 0.1;
  double frame_run_seen = 0.3;
  double frame_paper_share = 0.7;
  double frame_paper_depth = 10.0;
  double frame_paper_de = 10.0;
  double frame_paper_dl = 65.0;
  // Where frame_shade_print of those samples are print, the page runs on
  // to the frame there and the lightness may be frame_shade_dl below the
  // paper's (a deep shadow across the page). 0 turns it off.
  double frame_shade_print = 0.05;
  double frame_shade_dl = 140.0;
  double frame_light = 232.0;

  // Side completion (held sheets, occluded sides). A page side broken by a
  // hand or a paw, or bent in the hands, often loses its line to the
  // orientation cap on a textured background, so no line quad has it. The
  // complete_top best hypotheses try each side on the other lines with
  // enough support (at most pool_lines in all) that run within
  // complete_ang degrees of it and cover at least complete_cov of the new
  // side; the best variant replaces its quad while the score rises by the
  // factor complete_gain, for complete_rounds rounds. 0 turns it off.
  int complete_top = 6;
  // The print page is completed too where it is not among the
  // complete_top best: its sides are guessed from the print's outline, and
  // the page's own sides are often faint lines beside them. Its completed
  // quad is kept where it holds complete_print_hold of the print page's
  // area and none of its sides runs through print. 0 turns it off.
  double complete_print_hold = 0.9;
  int complete_rounds = 2;
  int pool_lines = 80;
  double complete_ang = 12.0;
  // ... or within complete_ang of the opposite side (pool lines only), for
  // a side at least complete_opposite degrees from parallel to it whose
  // opposite side is stronger and has edge support of complete_weak or
  // more. 0 turns it off.
  double complete_opposite = 20.0;
  double complete_cov = 0.25;
  double complete_gain = 1.0;
  // Only a side with edge support below complete_weak, or with a corner
  // whose continuation reaches complete_runon, is moved.
  double complete_weak = 0.7;
  double complete_runon = 0.5;
  // A side with edge support of complete_strong or more that is brighter
  // inside on that share of its samples moves inwards only.
  double complete_strong = 0.85;
  double complete_shift = 0.015;  // least move of a side, fraction of A's short side
  // A strip taken in by a side moved outwards: its median Lab colour within
  // complete_paper_de of the paper's, and at least complete_paper_share of
  // its samples too (stripes beside a page have a paper-like median).
  double complete_paper_de = 25.0;
  double complete_paper_share = 0.4;

  // The inner of two nested hypotheses (a page on a larger surface): it
  // wins when it scores at least nest_ratio of the outer one, takes up at
  // most nest_area of it, is brighter than its outside on at least
  // nest_bright of its side samples, passes the far test on every side
  // with at least nest_far and lies apart from the outer outline on three
  // sides. 0 turns it off.
  double nest_ratio = 0.8;
  double nest_area = 0.8;
  double nest_bright = 0.75;
  double nest_far = 0.5;
  double nest_gap = 0.02;  // least gap to the outer outline on 3 sides, fraction of short side

  // Coloured bands printed to a page's edge: each side of the winner moves
  // out over a strip beyond it that is one colour (band_tol Lab units, on
  // band_flat of its first rows and band_keep of each later row), differs
  // from the paper by band_paper_de, is band_min_depth to band_max_depth of
  // the neighbouring sides deep, has ground beyond it (at most band_beyond
  // of the rows past its edge in band colour) and is bounded by the
  // neighbouring sides' lines on band_ends of the samples at both ends
  // together.
  // false turns it off.
  bool band_extend = true;
  int band_samples = 24;         // samples per row
  double band_start = 5.0;       // pixels: first row beyond the side
  double band_paper_from = 4.0;  // pixels: paper rows from here to twice as far inside
  double band_paper_de = 20.0;
  double band_tol = 15.0;
  double band_flat = 0.6;
  double band_keep = 0.5;
  double band_beyond = 0.25;
  double band_min_depth = 0.04;
  double band_max_depth = 0.65;
  double band_edge_spread = 0.1;  // the rows past the edge looked at, fraction of the depth
  double band_end_off = 3.0;      // pixels on either side of a neighbouring side's line
  double band_ends = 0.6;
  double band_end_least = 0.4;  // ... and on this share at each end (a hand may cover one)
  // Lab step of the row colour across 5 pixels that ends a band, and the
  // least step between the band's ends and the ground beside them.
  double band_step = 8.0;
  // A band stepping to the ground by band_faint_step only (at its outer
  // edge and its ends) is taken where at least band_marked of its rows
  // hold marks (under band_mark_share of the row in the band's colour)
  // and the median distance of a row's samples from the row's colour is
  // at most band_spread (over its rows mostly in its colour where
  // band_spread_own_rows, else over all); its colour differs from the
  // paper's by at least band_faint_paper_de. 0 turns it off.
  double band_faint_step = 3.0;
  double band_faint_paper_de = 50.0;
  // Pictures on a band (a run of rows off its colour with the band's
  // colour back past them) looked past, at most this many. 0: none.
  int band_pictures = 2;
  // Pictures are looked past also where the band is flat only where its
  // colour comes back past them (band_back_flat), and its colour may come
  // back as that of the rows just before them (band_back_before). Of the
  // ends found past pictures, the deepest that bounds a band is kept
  // (band_deepest; else the first). Past pictures, the band also ends at
  // three rows a step off the colour that came back (band_past_leave), and
  // there, on a flat band with pictures, far from the paper's colour, an
  // end also bounds it where the ground just outside is band_texture times
  // as uneven as the band just inside (0: never; only with band_past_leave).
  bool band_back_flat = true;
  bool band_back_before = true;
  bool band_deepest = true;
  bool band_past_leave = true;
  double band_texture = 2.0;
  double band_marked = 0.5;
  double band_mark_share = 0.9;
  double band_spread = 2.5;
  bool band_spread_own_rows = true;
  // A faint band's ends are judged where no picture printed on it reaches
  // them (the band's colour just inside the end against further in).
  bool band_end_pictures = true;

  // Print as evidence of a page: a winner with less than print_blank of its
  // inside (shrunk by print_shrink) in dark strokes (a black-hat step of
  // print_step grey levels within print_kernel pixels) gives way to a page
  // shape with at least print_min of print, brighter than its outside on
  // print_bright of the side samples of three sides and scoring print_ratio
  // of the winner.
  // 0 turns it off.
  double print_ratio = 0.35;
  int print_kernel = 7;
  double print_step = 30.0;
  double print_shrink = 0.1;
  double print_blank = 0.002;
  double print_min = 0.03;
  double print_bright = 0.75;
  // A side of the winner with print beyond it (a row within print_near of
  // the neighbouring sides' length with print_cut of its samples marked)
  // moves out over rows within print_edge_de of the paper's colour, while
  // print (print_row of a row) recurs within print_gap, to the first two
  // rows off the paper's colour, at most print_max_depth. false turns it
  // off.
  bool print_extend = true;
  double print_near = 0.15;
  double print_cut = 0.1;
  double print_row = 0.05;
  double print_gap = 0.12;
  double print_edge_de = 8.0;
  double print_max_depth = 1.0;
  double print_paper_de = 25.0;  // a row this far from the paper's colour is off the paper
  double print_min_move = 4.0;   // pixels: a side moves at least this far
  // The strip taken in is bounded by the neighbouring sides' lines as a
  // band is (band_ends, band_end_least), with this least colour step.
  double print_end_de = 5.0;
  // Page from print: the largest block of print, closed by page_close of
  // the image's long side (at least page_min_print of the image), reduced
  // to four corners with each side moved out to the first lasting colour
  // step of page_edge_de within page_reach of the shorter neighbouring
  // side (searched from where the row colour has settled, two steps in a
  // row below page_settle_de, past the print's blur), is a hypothesis of
  // its own. It takes the winner's place where it
  // scores page_ratio of the winner (and at least min_score), holds
  // page_inside of the winner and is larger, leaves out page_left_out of
  // its print outside the winner, has page_ring_paper of the rest within
  // page_paper_de of the winner's paper, and runs through print with none
  // of its sides: a side runs through print where a row up to cut_depth
  // pixels beyond it has cut_print of its samples in print, on paper
  // within cut_paper_de of the colour just inside. Any of the
  // page_like_top best hypotheses with a Jaccard index of page_like or
  // more with the print page may take the winner's place on the same
  // terms (the one scoring highest), as its sides may sit better on the
  // page's faint edges. A fold or a printed block inside a faint page then
  // gives way to the page. false turns it off.
  bool print_page = true;
  double page_close = 0.05;
  // Each other block of at least page_join_area of the largest, within
  // page_join_gap of the long side of it, joins it (paragraphs apart).
  double page_join_gap = 0.08;
  // Where the outline of the joined blocks (four corners kept on it) runs
  // through print, its sides move out, each parallel to itself, until
  // they hold all of the blocks, where that adds at most
  // page_enclose_grow - 1 to its area. 1 turns it off.
  double page_enclose_grow = 1.15;
  // Before that, a side of the outline running along the rows of print
  // but turned more than page_row_side degrees from the rows next to it
  // (the corner kept on the end of a short title line), where those rows
  // run within page_row_agree degrees of the page's rows as a whole (a
  // page's regular print, not rows bent or turned), is laid along them
  // through the outermost print, where that grows the outline by at most
  // page_enclose_grow - 1. 0 turns it off.
  double page_row_side = 15.0;
  double page_row_agree = 1.0;
  double page_join_area = 0.1;
  // A connected mark of the print map spanning page_grid_span of both the
  // width and the height (floor tiles' grout) is left out of the blocks.
  double page_grid_span = 0.6;
  // So is a mark reaching page_line_len of the image's long side (the
  // diagonal of its bounding box) that is thin (no more pixels than
  // page_line_width times that length) or a sparse net (no more than
  // page_net_fill of its bounding box): a piece of grout, a ruled line, a
  // table's edge. The page keeps the rest of its print.
  double page_line_len = 0.03;
  double page_line_width = 2.0;
  double page_net_fill = 0.1;
  // A net whose outline (its rotated bounding box, or its convex hull
  // reduced to four corners) has page_table_border of each side on the
  // net, and whose box is page_table_side of the image's long side across,
  // is a printed table closed by its border: it stays in the blocks. 0
  // turns it off.
  double page_table_border = 0.9;
  double page_table_side = 0.02;
  // The page's print the winner is tested against (see page_ratio_cut,
  // cross_ratio, print_alone) also leaves out marks reaching rule_len of
  // the image's long side with no more pixels than rule_width times that
  // length: the ruled lines of a sheet under the page, thicker than
  // page_line_width allows, a table's rules and pieces of thick grout.
  double rule_len = 0.08;
  double rule_width = 5.0;
  double page_min_print = 0.02;
  double page_reach = 0.3;
  double page_edge_de = 3.0;
  double page_settle_de = 1.5;
  // The winner's sides with print within margin_print_rows inside them
  // (margin_print of a row) move out over the page's margin, rows within
  // margin_paper_de of the paper, to its faint side (a step as above).
  bool margin_push = true;
  double margin_print_rows = 4.0;
  double margin_print = 0.15;
  double margin_paper_de = 10.0;
  // Where the margin matches it better, the paper is taken from rows up to
  // margin_paper_deep of the shorter neighbouring side inside (1: across
  // the page), as print packed along the side darkens the rows just
  // inside. 0 turns it off.
  double margin_paper_deep = 1.0;
  double page_ratio = 0.4;
  double page_inside = 0.9;
  double page_left_out = 0.08;
  double page_ring_paper = 0.2;
  // A print page adding print beyond the winner leaves it only where the
  // rows of that print run within page_row_turn degrees of the rows in the
  // winner. 0 turns it off.
  double page_row_turn = 10;
  // The winner's paper for that test is its unprinted inside of chroma
  // under block_chroma (between coloured blocks printed on it), where
  // there is enough of it; false takes the whole unprinted inside.
  bool ring_plain = true;
  double page_paper_de = 15.0;
  // In that colour difference the lightness counts page_light_weight: the
  // facets of a folded page face the light at different angles, so the
  // same paper shows lighter on one than on the next. 1 counts it fully.
  double page_light_weight = 0.5;
  // A winner that leaves page_left_most of the print out (a coloured
  // block on a white page on white) gives way to a hypothesis scoring
  // page_ratio_most of it, below min_score too: the winner shows there is
  // a page, and the answer is credible as the winner was.
  double page_left_most = 0.5;
  double page_ratio_most = 0.25;
  // A winner with a side running through the page's print (a fold facet,
  // a printed block; grout and ruled lines left out) gives way to a
  // hypothesis scoring page_ratio_cut of it, below min_score too: the
  // sides of a folded letter on a white table are faint, and its print
  // page may score a tenth of a facet's crisp fold lines. 0 turns it off.
  double page_ratio_cut = 0.1;
  // There, where a row beyond the winner's side has cut_light_row of its
  // samples in print (a line of text running along it), the paper beyond
  // is compared with the paper inside with its lightness counting
  // cut_light_weight: across a fold the same paper faces the light at
  // another angle, and shows lighter or darker. 1 counts it fully.
  double cut_light_weight = 0.3;
  double cut_light_row = 0.5;
  // Where the print page's outline runs through print (it cuts a corner of
  // the print off), the rotated box around the print is a hypothesis too,
  // and may take the winner's place as the print page may, where page_box
  // of the unprinted part it adds to the outline is within page_paper_de
  // of the paper inside the outline. 0 leaves it out.
  double page_box = 0.8;
  // A winner whose paper meets a colour more than page_sheet_de away
  // (Lab units, median of the paper just inside against just beyond)
  // across every side is a whole sheet, and print beyond it is another
  // sheet's: it keeps its place. 0 turns the check off.
  double page_sheet_de = 30.0;
  // ... and a side with less than page_sheet_paper of the samples beyond
  // it unprinted runs along print, not a sheet's edge. 0 turns it off.
  double page_sheet_paper = 0.5;
  // A winner of saturated paper (chroma of block_chroma or more, Lab
  // units) is a coloured block printed on a page where a print page holds
  // it, leaves page_left_most of the print out of it, scores block_ratio
  // of it (below min_score too), and at least block_paper of its ring
  // outside the winner is of little colour (under half block_chroma) and
  // block_light or more lighter: it gives way to the print page, whole
  // sheet or not. 0 turns it off.
  double block_chroma = 20.0;
  // So is a winner of dark paper (lightness of block_dark or less, 0 to
  // 255; a dark picture or box printed on a page of little colour), where
  // the page scores block_dark_ratio of it.
  double block_dark = 120.0;
  double block_dark_ratio = 0.5;
  double block_light = 20.0;
  double block_ratio = 0.15;
  double block_paper = 0.4;
  // A winner hugging the print: a print page holding all but page_left_out
  // of the print inside the winner takes its place where it is at most
  // margin_page_area of the winner, scores margin_page_ratio of it (below
  // min_score too) and at least margin_page_paper of its ring outside the
  // winner is the winner's paper (the page's blank margin). 0 turns it off.
  double margin_page_ratio = 0.15;
  double margin_page_area = 1.7;
  double margin_page_paper = 0.75;
  double page_like = 0.9;
  // A winner running on past the page over the ground: the print page, or
  // a hypothesis with a Jaccard index of ground_like or more with it,
  // inside the winner, at most ground_area of it and scoring ground_ratio
  // of it, takes its place where less than ground_paper of the rest of the
  // winner is of the page's paper colour (within page_paper_de) and that
  // rest is within ground_de (Lab units, medians) of the colour just
  // outside the winner (within ground_reach of the image's long side): the
  // ground runs on into it. Light floor tiles are nearly of the paper's
  // colour, so up to ground_paper of the rest may be; more where the rest
  // is marked in the print map (grout), at least ground_grain of it and
  // between half and twice as densely as the ground near the winner,
  // unlike a page's blank margin. A band printed along
  // a page's side differs from the ground and stays. The print page must
  // not run through print, judged without grout and ruled lines (see
  // rule_len). 0 turns it off.
  double ground_ratio = 0.25;
  double ground_grain = 0.02;
  double ground_area = 0.8;
  double ground_paper = 0.6;
  double ground_like = 0.8;
  double ground_de = 12.0;
  double ground_reach = 0.03;
  // A winner crossing the page: the print page, or a hypothesis with a
  // Jaccard index of page_like or more with it, takes the place of a
  // winner not lying inside it that holds less than cross_hold of its
  // print, where it scores cross_ratio of the winner (below min_score
  // too) and none of its sides runs through print. Print here leaves out
  // the nets and long thin lines (grout, ruled lines) as the page's blocks
  // do. The winner is then a tile, a window pane or a box beside or across
  // the page, and the print shows where the page is. A winner with print
  // of its own whose paper meets another colour across every side (see
  // page_sheet_de) is a page itself and keeps its place. 0 turns it off.
  double cross_ratio = 0.15;
  double cross_hold = 0.5;
  // A winner the print page takes up less than cross_ground of is mostly
  // ground: it gives way where it holds less than cross_ground_hold of the
  // print. 0 turns it off.
  double cross_ground = 0.3;
  double cross_ground_hold = 0.8;
  // A winner that is a ruled sheet under the page: any of the
  // page_like_top best hypotheses, or the print page, lying inside the
  // winner (sheet_inside of its area: a page may reach over one side of
  // the sheet), at most sheet_area of it (the winner may be the page and
  // the sheet's strip beyond one of its sides only) and scoring
  // sheet_ratio of it (below min_score too), takes its place where it
  // holds sheet_hold of the winner's print (ruled lines left out), none of
  // its sides runs through print, the paper beyond all but sheet_open of
  // its sides is within sheet_de of the paper inside (the sheet's, not the
  // ground), the rest of the winner is ruled (sheet_ruled or more of it in
  // ruled lines and nets) and the ruled lines stop at its sides: the band
  // sheet_band pixels deep inside each side has at most sheet_cross of the
  // rest's share of them. The grout of a tiled floor the winner runs on over
  // stops at a held page's sides the same way. Handwriting on a ruled page
  // has the rules running on under it, and a printed table crossing a side
  // runs on too: the page keeps its place. 0 turns it off.
  double sheet_ratio = 0.08;
  double sheet_area = 0.8;
  double sheet_hold = 0.9;
  double sheet_ruled = 0.02;
  double sheet_band = 8.0;
  double sheet_cross = 0.4;
  double sheet_de = 30.0;
  int sheet_open = 1;
  double sheet_inside = 0.8;
  int page_like_top = 30;
  // Coloured (chroma above page_blob_chroma) and dark (L below
  // page_blob_dark) pixels join the print before it is closed into blocks:
  // a coloured bar between two paragraphs keeps them one block, and on a
  // coloured or dark ground the block runs into the ground and outlines no
  // page. 0 leaves them out.
  double page_blob_chroma = 20;
  double page_blob_dark = 100;
  // A coloured or dark area reaching the photo's frame (an arm, a coloured
  // floor, a dark table) is ground or a hand, not a block of the page: it
  // is left out. false keeps it.
  bool page_blob_frame = true;
  int page_blob_close = 5;  // pixels: the areas are closed by this first
  // Print lies on paper of little colour: a mark counts towards the blocks
  // only where at least page_plain_share of the window around it (twice
  // print_kernel wide) has chroma at most page_plain_chroma. 0 turns it
  // off.
  double page_plain_share = 0.5;
  double page_plain_chroma = 20;
  double cut_depth = 6.0;
  double cut_print = 0.1;
  double cut_paper_de = 10.0;
  // Before the winner is chosen, each of the straddle_top best hypotheses
  // loses straddle_w of its score where one of its sides cuts words in
  // two: at straddle_share or more of the samples along it one mark lies
  // straddle_reach pixels off it on both hands, and the side runs through
  // print (cut_depth to cut_paper_de, lightness counting cut_light_weight).
  // A page's own side has no print beyond it; a shadow's edge, a fold or a
  // table line across the page has the page's rows running over it. The
  // penalty only ranks: the answer's confidence, and whether the page
  // fills the photo, rest on the best outline without it. 0 turns it off.
  double straddle_w = 0.15;
  int straddle_top = 40;
  double straddle_reach = 2.0;
  double straddle_share = 0.02;
  // Side sweep: the completion also tries each side it moves on the
  // sweep_keep best positions of that side shifted along its normal by up
  // to sweep_reach of the image's short side, its ends also sweep_tilt % of
  // the short side apart either way. A position counts where at least
  // sweep_min of its samples show an aligned step of sweep_step * g_sat or
  // more, of one polarity. A page side over another sheet or in shade
  // often yields no line segment. 0 turns it off.
  int sweep_keep = 3;
  double sweep_reach = 0.25;
  double sweep_tilt = 2.0;
  double sweep_min = 0.8;
  double sweep_step = 0.4;

  // White page before light coloured ground (floor tiles, a painted wall):
  // on a photo whose median grey reaches neutral_min_grey and whose median
  // colourfulness (largest less smallest of B, G and R) reaches
  // neutral_min_chroma, lines and gradients are taken on the grey level
  // less neutral_k times the colourfulness. 0 turns it off.
  double neutral_k = 5.0;
  double neutral_min_grey = 160.0;
  double neutral_min_chroma = 8.0;
  // Coloured page before dark ground of little colour (a purple card on a
  // slate table, a navy card on a dark brown desk): on a photo whose median
  // grey is under colour_max_grey, three quarters of it of colourfulness
  // at most colour_max_chroma (ground of little colour, not a coloured
  // pattern) and a twentieth of at least colour_min_peak (something
  // coloured on it), lines and gradients are also taken on the grey level
  // plus colour_k times the colourfulness. 0 turns it off.
  double colour_k = 2.0;
  double colour_max_grey = 100.0;
  double colour_max_chroma = 30.0;
  double colour_min_peak = 30.0;

  // Decision.
  // Where no hypothesis reaches min_score, the print page is the answer
  // where it scores print_alone of min_score and stands as a page (see
  // PrintPageStands): a receipt on a table of its own colour shows its
  // sides only faintly, but its print shows where it lies. Its confidence
  // is 0. 0 turns it off. It stands where its paper is light (Lab
  // lightness alone_light or more, 8-bit) and of little colour (chroma
  // under block_chroma), and the ring alone_ring of the image's long side
  // wide around it is marked at most alone_beyond as densely as its
  // inside (a textured ground is marked all over).
  double print_alone = 0.4;
  double alone_light = 150.0;
  double alone_ring = 0.05;
  double alone_beyond = 0.25;
  // A page filling the photo (see MeasureFill). The answer is only
  // something printed on a page that fills the photo (a box, a code, a
  // block of print), and the page is the whole photo, where:
  // - the answer's paper (or the photo's, where the answer is a dark or
  //   coloured block) is light and nearly neutral (Lab lightness
  //   fill_light or more, 8-bit, as a page in dim light is; chroma at most
  //   frame_paper_chroma);
  // - paper like it reaches every frame edge: at least fill_ring of a ring
  //   just inside each edge, with at most fill_ring_print of it in dense
  //   print (a textured ground is marked all along);
  // - it fills fill_paper of the unmarked photo outside the answer (the
  //   tests of frame_paper_de; a light source is as light as fill_source);
  // - the answer leaves fill_out of the photo out;
  // - print as dense as text (fill_dense of a window fill_window of the
  //   long side wide) lies on fill_print of the points outside the answer
  //   and fill_gap of the long side away from it, and within fill_reach of
  //   the photo's width and height of fill_cover of the points outside
  //   (on a grid, so near enough alike) and of fill_ring_cover of the
  //   points along the frame edges: a page carries print all over, a table
  //   beside a page is bare. Print near the answer
  //   alone is not enough: a white receipt on a white table shows its own
  //   dark edge there, and a page found only in part its print beyond.
  // Or, instead of the last three, the answer is dense print all over
  // (fill_block of its points; a code, a block of small print), so not a
  // sheet of paper, and the paper reaches every frame edge on at least
  // fill_block_ring of its ring: a receipt's code photographed or scanned
  // close up, with little else printed on the page. 0 turns this off.
  // The whole photo's confidence is fill_confidence times the least of its
  // paper shares. 0 for fill_ring turns it off.
  double fill_light = 120.0;
  double fill_ring = 0.7;
  double fill_ring_print = 0.9;
  double fill_paper = 0.8;
  double fill_source = 250.0;
  double fill_out = 0.25;
  double fill_print = 0.07;
  double fill_window = 0.03;
  double fill_dense = 0.1;
  double fill_gap = 0.04;
  double fill_reach = 0.1;
  double fill_cover = 0.5;
  double fill_ring_cover = 0.2;
  double fill_block = 0.95;
  double fill_block_ring = 0.5;
  double fill_confidence = 0.5;
  // A page running out of the photo on every side, seen close up and
  // turned: its sides cross the frame near its corners or along an edge,
  // with the ground beyond (see CutFramePage). Where the answer is not a
  // page filling the photo, the page is the frame cut by those sides if:
  // - a line (any merged line) cuts the frame on the far side from the
  //   answer's centre (the answer may run on beyond it onto the ground),
  //   it cuts off more than cut_min and at most cut_max of the frame (a
  //   long receipt across the photo leaves a third of it on one side),
  //   its segments cover cut_cover of its chord across the frame, and at
  //   cut_band of the long side and twice that inside it cut_paper of the
  //   samples are paper like the answer's, beyond it at most cut_ground
  //   (lightness within cut_dl of the paper's);
  // - one line per side of the page, the largest cut first, each within
  //   cut_angle degrees of the first line or its normal;
  // - the frame cut so holds print beyond the answer as a page filling the
  //   photo does (fill_print, fill_cover, fill_ring_cover, fill_ring_print
  //   on it; the answer leaves cut_out of it out);
  // - no ground is left in it: like the ground means of a colour seen
  //   beyond a cut (chroma within cut_ground_de, lightness within
  //   cut_ground_dl) and neither paper nor print nor the blurred fringe
  //   of a stroke on paper (within cut_fringe pixels of a stroke, with
  //   paper twice as far off); at most cut_ground_in of its grid points
  //   and cut_ground_edge of the ring just inside the frame edges are,
  //   and at most cut_beyond beyond each side of the answer not along a
  //   cut or the frame edge (a page of its own beside a second sheet has
  //   the ground beyond a side).
  // The sides not seen touch the frame cut so from outside: parallel to
  // the opposite side where that is seen, else square to the first line.
  // Its confidence is fill_confidence times the share not like the
  // ground. Where the answer's confidence is below cut_weak_below (or no outline
  // is credible), the answer is weak:
  // - it may be a piece of the ground between a page's side and the
  //   frame: the print page (PrintPageQuad) is then tried in its place;
  // - the frame cut so need not hold print beyond it, only strokes (on
  //   f.print) on cut_weak of its grid (a few handwritten words), and the
  //   confidence is then half as much; 0 for cut_weak asks for print as
  //   for any answer and tries nothing where no outline is credible.
  // 0 for cut_max turns it all off.
  double cut_band = 0.012;
  double cut_min = 0.003;
  double cut_max = 0.45;
  double cut_cover = 0.5;
  double cut_paper = 0.7;
  double cut_ground = 0.2;
  double cut_dl = 40.0;
  double cut_angle = 20.0;
  double cut_out = 0.1;
  double cut_ground_de = 12.0;
  double cut_ground_dl = 50.0;
  double cut_ground_in = 0.1;
  double cut_ground_edge = 0.3;
  double cut_beyond = 0.1;
  double cut_weak_below = 0.25;
  double cut_fringe = 2.0;
  double cut_weak = 0.002;
  double min_score = 0.08;        // below this best score no page is credible
  double sliver_side = 0.04;      // shortest side of a page, fraction of the image's short side
  double sliver_ratio = 0.08;     // least ratio of a page's shortest to its longest side
  double confidence_scale = 0.1;  // score above min_score giving confidence 1 - 1/e
};

}  // namespace rectilux::find

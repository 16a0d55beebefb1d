// The option table against what is written about the options outside the
// program: the bash completion and the manual page must name exactly the
// table's options (flags as flags), the -show_n names, and every slider and
// echo key the panels take from the table.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/option_table.h"

namespace {

using rectilux::cli::OptionRow;
using rectilux::cli::Options;
using rectilux::cli::ValueKind;
using Names = std::set<std::string>;

std::string ReadSource(const std::string& path) {
  std::ifstream in(std::string(RECTILUX_SOURCE_DIR) + "/" + path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The table's option names, "-" prefixed, of flags or of value options.
Names TableOptions(bool flags) {
  Names names;
  for (const OptionRow& o : Options()) {
    if ((o.kind == ValueKind::Flag) == flags) names.insert(std::string("-") + o.name);
  }
  return names;
}

// The words of a quoted shell assignment `variable="..."` (may span lines).
Names ShellWords(const std::string& script, const std::string& variable) {
  const std::size_t start = script.find(variable + "=\"");
  if (start == std::string::npos) return {};
  const std::size_t open = start + variable.size() + 2;
  std::istringstream words(script.substr(open, script.find('"', open) - open));
  Names names;
  for (std::string w; words >> w;) names.insert(w);
  return names;
}

TEST(OptionTable, CompletionOffersExactlyTheTablesOptions) {
  const std::string script = ReadSource("completion/rectilux");
  ASSERT_FALSE(script.empty());
  EXPECT_EQ(ShellWords(script, "_rectilux_value_options"), TableOptions(false));
  EXPECT_EQ(ShellWords(script, "_rectilux_flag_options"), TableOptions(true));

  // The -show_n word list (a printf continued over several lines).
  const std::size_t at = script.find("-show_n)");
  ASSERT_NE(at, std::string::npos);
  std::string list = script.substr(at, script.find(";;", at) - at);
  list = std::regex_replace(list, std::regex(R"(-show_n\)|printf|'%s\\n'|\\)"), " ");
  std::istringstream words(list);
  Names offered;
  for (std::string w; words >> w;) offered.insert(w);
  const std::vector<std::string> keys = rectilux::cli::ShowNKeys();
  EXPECT_EQ(offered, Names(keys.begin(), keys.end()));
}

TEST(OptionTable, ManualPageHasAnEntryPerOptionAndNamesEverySliderAndEchoKey) {
  const std::string page = ReadSource("docs/rectilux.1");
  ASSERT_FALSE(page.empty());
  // Entries: ".TP" followed by ".BI \-name=..." (value) or ".B \-name" (flag).
  Names values, flags;
  const std::regex entry(R"(\.TP\n\.(BI|B) \\-([a-z_]+)(=?))");
  for (std::sregex_iterator it(page.begin(), page.end(), entry), end; it != end; ++it) {
    const std::string name = "-" + (*it)[2].str();
    ((*it)[3].length() > 0 ? values : flags).insert(name);
  }
  EXPECT_EQ(values, TableOptions(false));
  EXPECT_EQ(flags, TableOptions(true));

  for (const OptionRow& o : Options()) {
    for (const auto& f : o.fields) {
      if (f.slider) {
        EXPECT_NE(page.find(f.slider), std::string::npos) << o.name << " " << f.slider;
      }
      if (f.echo) {
        EXPECT_NE(page.find(f.echo), std::string::npos) << o.name << " " << f.echo;
      }
    }
  }
}

}  // namespace

namespace {

using rectilux::cli::InRange;
using rectilux::cli::Range;

TEST(OptionTable, RangesOfTheFields) {
  Range at_least_3_odd;
  at_least_3_odd.min = 3, at_least_3_odd.odd = true;
  Range odd_or_zero = at_least_3_odd;
  odd_or_zero.or_zero = true;
  Range half_open;
  half_open.min = 0, half_open.max = 1000, half_open.max_open = true;
  Range above_zero;
  above_zero.min = 0, above_zero.min_open = true;
  Range not_zero;
  not_zero.not_zero = true;
  const struct {
    const char* label;
    Range range;
    double value;
    bool accepted;
  } cases[] = {
      {"odd from 3: 3", at_least_3_odd, 3, true},
      {"odd from 3: 4", at_least_3_odd, 4, false},
      {"odd from 3: 1", at_least_3_odd, 1, false},
      {"odd from 3: -3", at_least_3_odd, -3, false},
      {"odd from 3: 0", at_least_3_odd, 0, false},
      {"or zero: 0", odd_or_zero, 0, true},
      {"or zero: 2", odd_or_zero, 2, false},
      {"[0, 1000): 0", half_open, 0, true},
      {"[0, 1000): 999.99", half_open, 999.99, true},
      {"[0, 1000): 1000", half_open, 1000, false},
      {"(0, inf): 0", above_zero, 0, false},
      {"(0, inf): 0.001", above_zero, 0.001, true},
      {"not zero: -5", not_zero, -5, true},
      {"not zero: 0", not_zero, 0, false},
      {"whole line: INT_MIN", Range(), -2147483648.0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(InRange(c.range, c.value), c.accepted) << c.label;
}

}  // namespace

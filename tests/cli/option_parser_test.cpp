// The option parser: value readers, the argument forms, the collected
// messages, the usage text and the errors of the calling program.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "cli/option_parser.h"

namespace {

// Parses `args` (argv[0] included) on `p`.
bool Parse(cmdline::Parser& p, const std::vector<std::string>& args) {
  // The table borrows the characters of `args`, which stay alive until parse has returned.
  std::vector<const char*> table;
  for (const std::string& a : args) table.push_back(a.c_str());
  return p.parse(static_cast<int>(table.size()), table.data());
}

// A parser with one option of each kind.
void Declare(cmdline::Parser& p) {
  // The order of these calls is the order of the option lines in the usage text. Descriptions
  // start with a blank because usage joins them directly to the name: "-n" and " an int" give "-n
  // an int".
  p.add_option<int>("n", " an int", 7);
  p.add_option<double>("d", " a double", 2.5);
  p.add_option<std::string>("s", " a text", "");
  p.add_option<int>("q", " a bounded int", 50, cmdline::RangeReader<int>(0, 100));
  p.add_flag("f", " a flag");
  p.set_program_name("prog");
  p.set_footer("<in> <out>");
}

// Each text goes through both the int and the double reader. A value field means nothing when its
// ok field is false.
struct ReaderCase {
  std::string text;
  bool int_ok;
  int int_value;
  bool double_ok;
  double double_value;
};

// Leading blanks and a sign are accepted, but one character left over refuses the text. "1e3" is
// therefore a double and not an int, and 99999999999 is too large for a 32-bit int while a double
// holds it.
TEST(DefaultReader, WholeTextMustBeOneNumber) {
  const ReaderCase cases[] = {
      {"12", true, 12, true, 12},   {" 12", true, 12, true, 12},
      {"12 ", false, 0, false, 0},  {"12abc", false, 0, false, 0},
      {"0x10", false, 0, false, 0}, {"1e3", false, 0, true, 1000},
      {".5", false, 0, true, 0.5},  {"-2.5", false, 0, true, -2.5},
      {"", false, 0, false, 0},     {"+4", true, 4, true, 4},
      {"-0", true, 0, true, 0},     {"99999999999", false, 0, true, 99999999999.0},
  };
  for (const ReaderCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    if (c.int_ok) {
      EXPECT_EQ(cmdline::DefaultReader<int>()(c.text), c.int_value);
    } else {
      EXPECT_THROW(cmdline::DefaultReader<int>()(c.text), std::bad_cast);
    }
    if (c.double_ok) {
      EXPECT_DOUBLE_EQ(cmdline::DefaultReader<double>()(c.text), c.double_value);
    } else {
      EXPECT_THROW(cmdline::DefaultReader<double>()(c.text), std::bad_cast);
    }
  }
}

TEST(DefaultReader, TextIsTakenUnchanged) {
  EXPECT_EQ(cmdline::DefaultReader<std::string>()(""), "");
  EXPECT_EQ(cmdline::DefaultReader<std::string>()(" a,b= "), " a,b= ");
}

// Two kinds of failure stay apart: text that is no int, such as "5.0", throws std::bad_cast from
// the reading step, while a proper int outside the bounds throws cmdline::Error.
TEST(RangeReader, BoundsAreInclusive) {
  const cmdline::RangeReader<int> r(0, 100);
  EXPECT_EQ(r("0"), 0);
  EXPECT_EQ(r("100"), 100);
  try {
    r("101");
    FAIL() << "101 accepted";
  } catch (const cmdline::Error& e) {
    EXPECT_STREQ(e.what(), "range_error");
  }
  EXPECT_THROW(r("-1"), cmdline::Error);
  EXPECT_THROW(r("5.0"), std::bad_cast);
}

TEST(Parser, CountZeroIsAnError) {
  cmdline::Parser p;
  Declare(p);
  // With a count of 0 there is not even a program name to read, so the table may be null.
  EXPECT_FALSE(p.parse(0, nullptr));
  EXPECT_EQ(p.error_text(), "argument number must be longer than 0\n");
  EXPECT_TRUE(p.positional().empty());
}

TEST(Parser, ValueFormsAndPositionals) {
  cmdline::Parser p;
  Declare(p);
  // ASSERT ends the test here, since the values below say nothing after a failed parse. The
  // options -s and -d take the argument that follows them, so "-5" and "1e3" do not appear among
  // the positionals.
  ASSERT_TRUE(Parse(p, {"prog", "a", "-n=3", "-s", "-5", "b", "-d", "1e3", "-f", "-q=100", ""}))
      << p.error_text();
  EXPECT_EQ(p.value_of<int>("n"), 3);
  EXPECT_EQ(p.value_of<std::string>("s"), "-5");  // the next argument, even with a dash
  EXPECT_DOUBLE_EQ(p.value_of<double>("d"), 1000);
  EXPECT_EQ(p.value_of<int>("q"), 100);
  EXPECT_TRUE(p.is_given("f"));
  EXPECT_TRUE(p.is_given("n"));
  // Paths in any position, in order; an empty argument is positional too.
  EXPECT_EQ(p.positional(), (std::vector<std::string>{"a", "b", ""}));
}

TEST(Parser, ValueAfterFirstEqualsAndEmptyValues) {
  cmdline::Parser p;
  Declare(p);
  // One refused value makes the whole parse return false, yet the arguments around it still take
  // effect.
  EXPECT_FALSE(Parse(p, {"prog", "-s=a=b", "-n=", "-s="}));
  // The empty text is a valid text value but not a number.
  EXPECT_EQ(p.error_text(), "option value is invalid: -n=\n");
  // The later -s= has replaced "a=b". The default of this option is empty too, so the value alone
  // could not show that it was given; is_given does.
  EXPECT_EQ(p.value_of<std::string>("s"), "");
  EXPECT_TRUE(p.is_given("s"));
  EXPECT_FALSE(p.is_given("n"));
  EXPECT_EQ(p.value_of<int>("n"), 7);

  // A fresh parser is needed because values survive from one parse to the next.
  cmdline::Parser q;
  Declare(q);
  EXPECT_TRUE(Parse(q, {"prog", "-s=a=b"}));
  EXPECT_EQ(q.value_of<std::string>("s"), "a=b");
}

TEST(Parser, GivenTwiceKeepsTheLastValue) {
  cmdline::Parser p;
  Declare(p);
  EXPECT_TRUE(Parse(p, {"prog", "-n=1", "-n", "2", "-f", "-f"}));
  EXPECT_EQ(p.value_of<int>("n"), 2);
}

TEST(Parser, UserErrorsAreCollectedInOrder) {
  cmdline::Parser p;
  Declare(p);
  // One bad argument does not end the parse. Only one dash is taken off, so "--s" looks for an
  // option named "-s", and "-foo" is not read as -f with more letters. The final -n has no
  // argument left to take.
  EXPECT_FALSE(Parse(p, {"prog", "-", "--s", "--s=1", "-=3", "-f=1", "-foo", "-q=101", "-n=x", "in",
                         "-d=", "-n"}));
  // An undefined option is reported without its value, so "--s=1" and "--s" give the same line and
  // "-=3" leaves a bare dash. A refused value is printed together with its option.
  EXPECT_EQ(p.error_text(),
            "undefined option: -\n"
            "undefined option: --s\n"
            "undefined option: --s\n"
            "undefined option: -\n"
            "option value is invalid: -f=1\n"
            "undefined option: -foo\n"
            "option value is invalid: -q=101\n"
            "option value is invalid: -n=x\n"
            "option value is invalid: -d=\n"
            "option needs value: -n\n");
  EXPECT_EQ(p.positional(), (std::vector<std::string>{"in"}));
  EXPECT_FALSE(p.is_given("f"));
  EXPECT_EQ(p.value_of<int>("q"), 50);  // a failed value changes nothing
}

TEST(Parser, ReadsNothingBeyondCount) {
  cmdline::Parser p;
  Declare(p);
  const char* table[] = {"prog", "-s", "never read"};
  // The table has three entries but the count is 2, so -s ends the arguments and must not pick up
  // the third.
  EXPECT_FALSE(p.parse(2, table));
  EXPECT_EQ(p.error_text(), "option needs value: -s\n");
}

TEST(Parser, SecondParseEmptiesListsButKeepsValues) {
  cmdline::Parser p;
  Declare(p);
  // The unknown -x makes this parse fail, but -n=4 is already stored and is still there after the
  // second parse, which does not restore the default 7.
  EXPECT_FALSE(Parse(p, {"prog", "-n=4", "-x", "a"}));
  EXPECT_TRUE(Parse(p, {"prog", "b"}));
  EXPECT_EQ(p.error_text(), "");
  EXPECT_EQ(p.positional(), (std::vector<std::string>{"b"}));
  EXPECT_EQ(p.value_of<int>("n"), 4);
}

TEST(Parser, UsageWithoutRequiredOptions) {
  cmdline::Parser p;
  Declare(p);
  EXPECT_EQ(p.usage(),
            "usage: prog [options] <in> <out>\n"
            "options:\n"
            "-n an int\n"
            "-d a double\n"
            "-s a text\n"
            "-q a bounded int\n"
            "-f a flag\n");
}

TEST(Parser, ProgramNameFromTableWhenUnset) {
  cmdline::Parser p;
  p.add_flag("f", "=x");
  // The result is not checked: the parse is only there to supply the program name. Without a
  // footer, the blank after "[options]" stays at the end of the line.
  Parse(p, {"/bin/tool"});
  EXPECT_EQ(p.usage(), "usage: /bin/tool [options] \noptions:\n-f=x\n");
}

TEST(Parser, RequiredOptionsAndShortNames) {
  using P = cmdline::Parser;
  cmdline::Parser p;
  // The records are built by hand because this test needs a short name and the required mark,
  // which the add_option calls above do not pass. The unique_ptr hands each record over to the
  // parser.
  p.add_record(std::make_unique<P::OptionWithReader<int, cmdline::DefaultReader<int>>>(
      "r", 'r', true, " required", 0, cmdline::DefaultReader<int>()));
  p.add_record(std::make_unique<P::Flag>("a", 'a', " flag"));
  p.set_program_name("prog");
  // A required option is shown with its type ahead of "[options]" and is listed again below with
  // its description.
  EXPECT_EQ(p.usage(), "usage: prog -r=int [options] \noptions:\n-r required\n-a flag\n");
  EXPECT_FALSE(Parse(p, {"prog", "x"}));
  EXPECT_EQ(p.error_text(), "need option: -r\n");
  EXPECT_TRUE(Parse(p, {"prog", "-r", "3"}));

  // Two options sharing a short name: the parse stops before any argument.
  p.add_record(std::make_unique<P::Flag>("b", 'a', " other"));
  // Adding the second 'a' raised no error; the clash shows up only when parsing. The arguments are
  // valid in themselves, so the message and the empty positional list come from the clash alone.
  EXPECT_FALSE(Parse(p, {"prog", "-r=1", "path"}));
  EXPECT_EQ(p.error_text(), "short option 'a' is ambiguous\n");
  EXPECT_TRUE(p.positional().empty());
}

TEST(Parser, ProgrammingErrorsThrow) {
  cmdline::Parser p;
  Declare(p);
  // Returns the message of a cmdline::Error. An exception of another type passes through and fails
  // the test, and "no throw" matches none of the expected texts.
  auto message = [](auto&& fn) {
    try {
      fn();
    } catch (const cmdline::Error& e) {
      return std::string(e.what());
    }
    return std::string("no throw");
  };
  EXPECT_EQ(message([&] { p.add_flag("n", ""); }), "multiple definition: n");
  EXPECT_EQ(message([&] { p.is_given("zz"); }), "there is no flag: -zz");
  EXPECT_EQ(message([&] { p.value_of<int>("zz"); }), "there is no flag: -zz");
  // The type must be the declared one: an int option is not converted to double, and a flag has no
  // int to give.
  EXPECT_EQ(message([&] { p.value_of<double>("n"); }), "type mismatch flag 'n'");
  EXPECT_EQ(message([&] { p.value_of<int>("f"); }), "type mismatch flag 'f'");
}

}  // namespace

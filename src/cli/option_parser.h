// A small single-dash command-line parser.
//
// Options are declared with a name, a help text, a value type and a default.
// One parse records which options appeared, converts their values, collects
// the positional arguments and collects every problem caused by the user as a
// message (it never stops at the first one); a usage text is built from the
// declarations.
//
// Accepted forms: "-name=value", "-name value" (the next argument is the
// value whatever it looks like) and "-name" for a flag. There is no
// double-dash form and no bundling of one-letter options.
//
// Error is thrown only for mistakes of the calling program (a name
// declared twice, an undeclared name, a value asked for with the wrong type)
// and by RangeReader; user errors are collected, never thrown.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace cmdline {

class Error : public std::exception {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

namespace detail {

// The type word shown by OptionWithValue::short_form.
template <typename T>
inline std::string TypeWord() {
  return typeid(T).name();
}
template <>
inline std::string TypeWord<int>() {
  return "int";
}
template <>
inline std::string TypeWord<double>() {
  return "double";
}
template <>
inline std::string TypeWord<std::string>() {
  return "string";
}

}  // namespace detail

// Turns text into a T. Numbers are read with standard stream extraction
// (leading white space skipped, decimal syntax) and the extraction must
// consume the whole text: "12" and "  12" read as 12; "12 ", "12abc",
// "0x10", the empty text and, for int, "1e3" fail with std::bad_cast.
template <typename T>
struct DefaultReader {
  T operator()(const std::string& text) const {
    std::istringstream stream(text);
    T value{};
    if (!(stream >> value) || !stream.eof()) throw std::bad_cast();
    return value;
  }
};

// Text is taken unchanged, the empty text included.
template <>
struct DefaultReader<std::string> {
  std::string operator()(const std::string& text) const { return text; }
};

// Reads like DefaultReader, then fails with Error("range_error")
// when the value lies outside [low, high] (both inclusive).
template <typename T>
struct RangeReader {
  RangeReader(const T& low, const T& high) : low_(low), high_(high) {}
  T operator()(const std::string& text) const {
    T value = DefaultReader<T>()(text);
    if (value < low_ || value > high_) throw Error("range_error");
    return value;
  }

 private:
  T low_;
  T high_;
};

template <typename T>
inline RangeReader<T> range(const T& low, const T& high) {
  return RangeReader<T>(low, high);
}

class Parser {
 public:
  // Abstract option record.
  class OptionBase {
   public:
    virtual ~OptionBase() = default;
    virtual bool takes_value() const = 0;
    // Stores a value given as text; false when the text is not acceptable.
    virtual bool assign(const std::string& text) = 0;
    // Records a flag; false when the option needs a value.
    virtual bool mark() = 0;
    virtual bool was_given() const = 0;
    virtual bool is_satisfied() const = 0;
    virtual bool is_required() const = 0;
    virtual const std::string& name() const = 0;
    virtual char short_name() const = 0;
    virtual const std::string& description() const = 0;
    virtual std::string short_form() const = 0;
  };

  // A flag: present or absent, never with a value.
  class Flag : public OptionBase {
   public:
    Flag(std::string name, char short_name, std::string description)
        : name_(std::move(name)), short_name_(short_name), description_(std::move(description)) {}

    bool takes_value() const override { return false; }
    bool assign(const std::string&) override { return false; }
    bool mark() override {
      given_ = true;
      return true;
    }
    bool was_given() const override { return given_; }
    bool is_satisfied() const override { return true; }
    bool is_required() const override { return false; }
    const std::string& name() const override { return name_; }
    char short_name() const override { return short_name_; }
    const std::string& description() const override { return description_; }
    std::string short_form() const override { return "-" + name_; }

   private:
    std::string name_;
    char short_name_;
    std::string description_;
    bool given_ = false;
  };

  // An option with a value of type T; read_value turns the text into a T.
  template <typename T>
  class OptionWithValue : public OptionBase {
   public:
    OptionWithValue(std::string name, char short_name, bool required, std::string description,
                    const T& default_value)
        : name_(std::move(name)),
          short_name_(short_name),
          required_(required),
          description_(std::move(description)),
          default_(default_value),
          current_(default_value) {}

    bool takes_value() const override { return true; }
    bool assign(const std::string& text) override {
      try {
        current_ = read_value(text);
      } catch (const std::exception&) {
        return false;
      }
      given_ = true;
      return true;
    }
    bool mark() override { return false; }
    bool was_given() const override { return given_; }
    bool is_satisfied() const override { return !required_ || given_; }
    bool is_required() const override { return required_; }
    const std::string& name() const override { return name_; }
    char short_name() const override { return short_name_; }
    const std::string& description() const override { return description_; }
    std::string short_form() const override { return "-" + name_ + "=" + detail::TypeWord<T>(); }

    const T& value() const { return current_; }
    const T& default_value() const { return default_; }

   protected:
    virtual T read_value(const std::string& text) = 0;

   private:
    std::string name_;
    char short_name_;
    bool required_;
    std::string description_;
    bool given_ = false;
    T default_;
    T current_;
  };

  // An option with a value read by a reader object F (DefaultReader or
  // RangeReader).
  template <typename T, typename F>
  class OptionWithReader : public OptionWithValue<T> {
   public:
    OptionWithReader(std::string name, char short_name, bool required, std::string description,
                     const T& default_value, F reader)
        : OptionWithValue<T>(std::move(name), short_name, required, std::move(description),
                             default_value),
          reader_(std::move(reader)) {}

   protected:
    T read_value(const std::string& text) override { return reader_(text); }

   private:
    F reader_;
  };

  Parser() = default;
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Declares a flag (no short name).
  void add_flag(const std::string& name, const std::string& description) {
    add_record(std::make_unique<Flag>(name, '\0', description));
  }

  // Declares an option with a value of type T read by DefaultReader<T>
  // (no short name, not required).
  template <typename T>
  void add_option(const std::string& name, const std::string& description, const T& default_value) {
    add_option<T>(name, description, default_value, DefaultReader<T>());
  }

  // Declares an option with a value of type T read by `reader`.
  template <typename T, typename F>
  void add_option(const std::string& name, const std::string& description, const T& default_value,
                  F reader) {
    add_record(std::make_unique<OptionWithReader<T, F>>(name, '\0', false, description,
                                                        default_value, std::move(reader)));
  }

  // Declares a prepared record (the way to give a short name or make an
  // option required). Throws Error("multiple definition: <name>")
  // when the name is already declared.
  void add_record(std::unique_ptr<OptionBase> record) {
    const std::string name = record->name();
    if (options_.count(name)) throw Error("multiple definition: " + name);
    ordered_.push_back(record.get());
    options_.emplace(name, std::move(record));
  }

  void set_footer(const std::string& footer) { footer_ = footer; }
  void set_program_name(const std::string& name) { program_name_ = name; }

  // Parses argument table entries 0 .. count-1 (entry 0 is the program
  // path); true when no error was collected. Reads no entry at or beyond
  // `count`.
  bool parse(int count, const char* const* table) {
    errors_.clear();
    positional_.clear();

    if (count < 1) {
      errors_.push_back("argument number must be longer than 0");
      return false;
    }
    if (program_name_.empty()) program_name_ = table[0];

    std::map<char, std::string> short_names;
    for (const auto& [name, record] : options_) {
      const char c = record->short_name();
      if (name.empty() || c == '\0') continue;
      auto found = short_names.find(c);
      if (found != short_names.end()) {
        errors_.push_back(std::string("short option '") + c + "' is ambiguous");
        return false;
      }
      short_names.emplace(c, name);
    }

    for (int i = 1; i < count; ++i) {
      const std::string argument = table[i];
      if (argument.empty() || argument[0] != '-') {
        positional_.push_back(argument);
        continue;
      }
      const std::string text = argument.substr(1);
      const std::size_t equals = text.find('=');
      if (equals != std::string::npos) {
        set_with_value(text.substr(0, equals), text.substr(equals + 1));
        continue;
      }
      OptionBase* record = find(text);
      if (record == nullptr) {
        errors_.push_back("undefined option: -" + text);
      } else if (record->takes_value()) {
        if (i + 1 < count) {
          set_with_value(text, table[i + 1]);
          ++i;
        } else {
          errors_.push_back("option needs value: -" + text);
        }
      } else {
        set_flag(text);
      }
    }

    for (const auto& [name, record] : options_) {
      if (!record->is_satisfied()) errors_.push_back("need option: -" + name);
    }
    return errors_.empty();
  }

  // Whether the named option appeared in the last parse.
  bool is_given(const std::string& name) const { return lookup(name).was_given(); }

  // The current value of the named option (its default when not given).
  template <typename T>
  const T& value_of(const std::string& name) const {
    const auto* typed = dynamic_cast<const OptionWithValue<T>*>(&lookup(name));
    if (typed == nullptr) throw Error("type mismatch flag '" + name + "'");
    return typed->value();
  }

  const std::vector<std::string>& positional() const { return positional_; }

  // "usage: <program> <required short forms>[options] <footer>", "options:",
  // then "-" + name + description for every option in declaration order.
  std::string usage() const {
    std::string text = "usage: " + program_name_ + " ";
    for (const OptionBase* record : ordered_) {
      if (record->is_required()) text += record->short_form() + " ";
    }
    text += "[options] " + footer_ + "\n";
    text += "options:\n";
    for (const OptionBase* record : ordered_) {
      text += "-" + record->name() + record->description() + "\n";
    }
    return text;
  }

  // Every collected message, each followed by a line end, in order.
  std::string error_text() const {
    std::string text;
    for (const std::string& message : errors_) text += message + "\n";
    return text;
  }

 private:
  OptionBase* find(const std::string& name) const {
    auto found = options_.find(name);
    return found == options_.end() ? nullptr : found->second.get();
  }

  const OptionBase& lookup(const std::string& name) const {
    const OptionBase* record = find(name);
    if (record == nullptr) throw Error("there is no flag: -" + name);
    return *record;
  }

  void set_with_value(const std::string& name, const std::string& value) {
    OptionBase* record = find(name);
    if (record == nullptr) {
      errors_.push_back("undefined option: -" + name);
    } else if (!record->assign(value)) {
      errors_.push_back("option value is invalid: -" + name + "=" + value);
    }
  }

  void set_flag(const std::string& name) {
    OptionBase* record = find(name);
    if (record == nullptr) {
      errors_.push_back("undefined option: -" + name);
    } else if (!record->mark()) {
      errors_.push_back("option needs value: -" + name);
    }
  }

  std::map<std::string, std::unique_ptr<OptionBase>> options_;
  std::vector<OptionBase*> ordered_;
  std::string footer_;
  std::string program_name_;
  std::vector<std::string> positional_;
  std::vector<std::string> errors_;
};

}  // namespace cmdline

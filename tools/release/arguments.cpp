/*
 * Sorts a command line into option values and plain words by a table of options, and prints the
 * same table as help. Parsing ends at the first mistake with its message in error, so a caller has
 * to look there before using the values. Values are kept in the order given under the option's
 * name, a flag as one empty string.
 */
#include "tools/release/arguments.h"

namespace release {

const std::vector<std::string>& Arguments::All(const std::string& option) const {
  // Static, so that the reference returned for an option not given stays valid.
  static const std::vector<std::string> kNone;
  auto it = values.find(option);
  return it == values.end() ? kNone : it->second;
}

Arguments ParseArguments(const std::vector<std::string>& argv, const std::vector<Option>& options) {
  Arguments args;
  // Only as the sole argument; otherwise --version is looked up in the table like any other
  // option.
  if (argv.size() == 2 && argv[1] == "--version") {
    args.toolVersion = true;
    return args;
  }
  for (size_t i = 1; i < argv.size(); ++i) {
    if (argv[i] == "--help" || argv[i] == "-h") args.help = true;
  }
  if (args.help) return args;
  for (size_t i = 1; i < argv.size(); ++i) {
    const std::string& arg = argv[i];
    if (arg.size() < 2 || arg[0] != '-') {
      args.plain.push_back(arg);
      continue;
    }
    const size_t equals = arg.find('=');
    // Splits at the first "=", so "--out=a=b" gives the value "a=b"; without one the name is the
    // whole word.
    const std::string name = arg.substr(0, equals);
    const Option* option = nullptr;
    for (const Option& o : options) {
      if (name == o.name) option = &o;
    }
    if (option == nullptr) {
      args.error = "unknown option " + name + " (--help lists them)";
      return args;
    }
    std::string value;
    if (option->value == nullptr) {
      if (equals != std::string::npos) {
        args.error = name + " takes no value";
        return args;
      }
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < argv.size()) {
      // The next word is taken even if it begins with "-".
      value = argv[++i];
    } else {
      args.error = name + " needs a value (" + name + " " + option->value + ")";
      return args;
    }
    std::vector<std::string>& given = args.values[name];
    if (!given.empty() && !option->repeatable) {
      args.error = name + " is given more than once";
      return args;
    }
    given.push_back(value);
  }
  return args;
}

std::string HelpText(const std::string& usage, const std::vector<Option>& options,
                     const std::string& exitCodes) {
  std::string text = usage + "\noptions:\n";
  for (const Option& o : options) {
    std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
    if (o.repeatable) head += "  (may be repeated)";
    text += head + "\n";
    std::string help = o.help;
    size_t start = 0;
    // Indents each line of the help separately; a text ending in a line break gets no extra empty
    // line.
    while (start < help.size()) {
      size_t end = help.find('\n', start);
      if (end == std::string::npos) end = help.size();
      text += "      " + help.substr(start, end - start) + "\n";
      start = end + 1;
    }
  }
  text +=
      "  --help, -h\n      this text\n  --version\n      the tool's version (as the only "
      "argument)\n";
  text += "exit codes:\n" + exitCodes;
  return text;
}

std::string ToolVersion(const std::string& tool) {
  return tool + " " + RELEASE_TOOLS_VERSION;
}

}  // namespace release

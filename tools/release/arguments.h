// Command-line options of the release tools, from one table per tool: "--name VALUE" and
// "--name=VALUE", flags, options that may be repeated, plain arguments, and the help text
// made from the same table.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace release {

struct Option {
  const char* name;   // "--out"
  const char* value;  // what the value is, "DIR", or nullptr for a flag
  const char* help;   // one line or more, "\n" between lines
  bool repeatable = false;
};

struct Arguments {
  std::map<std::string, std::vector<std::string>> values;  // "--from" -> each value given
  std::vector<std::string> plain;
  bool help = false;         // --help or -h
  bool toolVersion = false;  // --version given alone (see ParseArguments)
  std::string error;         // an unknown option, one without its value, one given twice

  bool Has(const std::string& option) const { return values.count(option) != 0; }
  std::string Get(const std::string& option, const std::string& fallback = "") const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second.front();
  }
  const std::vector<std::string>& All(const std::string& option) const;
};

// args[0] is the program. "--version" as the only argument asks for the tool's version, even
// where the table has a --version of its own; "--help" and "-h" anywhere ask for the help.
Arguments ParseArguments(const std::vector<std::string>& args, const std::vector<Option>& options);

// "usage" line(s), then one paragraph per option, then the exit codes.
std::string HelpText(const std::string& usage, const std::vector<Option>& options,
                     const std::string& exitCodes);

// The version every release tool prints for --version.
std::string ToolVersion(const std::string& tool);

}  // namespace release

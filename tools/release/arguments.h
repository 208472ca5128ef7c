// Command-line options of the release tools: "--name VALUE" pairs, flags and plain arguments.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

namespace release {

struct Arguments {
  std::map<std::string, std::string> values;  // "--out" -> "DIR"
  std::set<std::string> flags;                // "--json"
  std::vector<std::string> plain;
  std::string error;  // an unknown option or one without its value

  bool Has(const std::string& option) const { return values.count(option) != 0; }
  std::string Get(const std::string& option, const std::string& fallback = "") const {
    auto it = values.find(option);
    return it == values.end() ? fallback : it->second;
  }
};

Arguments ParseArguments(int argc, char** argv, const std::set<std::string>& valued,
                         const std::set<std::string>& flags);

}  // namespace release

#include "tools/release/arguments.h"

namespace release {

Arguments ParseArguments(int argc, char** argv, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      args.plain.push_back(arg);
    } else if (flags.count(arg) != 0) {
      args.flags.insert(arg);
    } else if (valued.count(arg) != 0) {
      if (i + 1 >= argc) {
        args.error = arg + " needs a value";
        return args;
      }
      args.values[arg] = argv[++i];
    } else {
      args.error = "unknown option " + arg;
      return args;
    }
  }
  return args;
}

}  // namespace release

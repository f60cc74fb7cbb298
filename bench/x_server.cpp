#include "x_server.h"

namespace bench {

XServer::XServer(const std::string& log)
    : process_(
          "Xvfb",
          [](int fd) {
            return std::vector<std::string>{"Xvfb",      "-displayfd", std::to_string(fd),
                                            "-screen",   "0",          "1024x768x24",
                                            "-nolisten", "tcp",        "-noreset"};
          },
          log),
      display_(":" + process_.line()) {}

}  // namespace bench

#pragma once

#include <sys/stat.h>

namespace map_page_test {

// Sets the process's umask for one scope and puts the earlier one back.
class Umask {
public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

private:
  mode_t saved_;
};

} // namespace map_page_test

// The tests of shell_plain_test, then Tcl_Finalize: Tcl gives back what it keeps for
// the whole process, so what is still allocated at exit is a leak of the code under
// test, which LeakSanitizer reports.
#include <gtest/gtest.h>
#include <tcl.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  Tcl_Finalize();
  return failed;
}

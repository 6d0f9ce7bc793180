// The preview's tests on a plain Tcl event loop, then Tcl_Finalize: Tcl gives back
// what it keeps for the whole process, so what is still allocated at exit is a leak
// of the code under test, which LeakSanitizer reports.
#include <gtest/gtest.h>
#include <tcl.h>

int main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  ::testing::InitGoogleTest(&argc, argv);
  const int failed = RUN_ALL_TESTS();
  Tcl_Finalize();
  return failed;
}

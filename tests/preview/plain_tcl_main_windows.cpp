// The preview's tests on a plain Tcl event loop. No Tcl_Finalize: under Wine a test
// binary ending in it hung; the leak check it serves is the Linux build's.
#include <gtest/gtest.h>
#include <tcl.h>

int main(int argc, char** argv) {
  Tcl_FindExecutable(argv[0]);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

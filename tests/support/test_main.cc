// The main of every test program: before any test runs, ORVAMAIL_REGISTRY
// names a store in a fresh temporary folder of the program's own, so that a
// program run by hand, like one run by CTest, never reads or writes the
// machine's store (/etc/orvamail) or one the caller's environment names.
// Tests that need a store of their own set it with RegistryFile.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const orvamail::testing::TempDir store_folder;
  setenv("ORVAMAIL_REGISTRY", store_folder.Path("registry.reg").c_str(), 1);
  return RUN_ALL_TESTS();
}

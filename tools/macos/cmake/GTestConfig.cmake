# The build machine's GoogleTest headers, for the macOS cross-build: the
# tests are compiled for macOS, not linked (they run on a Mac).
if(NOT TARGET GTest::gtest)
  add_library(GTest::gtest INTERFACE IMPORTED)
  set_target_properties(GTest::gtest PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${BRISEL_MACOS_DEPS}/include)
  add_library(GTest::gtest_main INTERFACE IMPORTED)
  set_target_properties(GTest::gtest_main PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gtest)
endif()

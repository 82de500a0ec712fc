# The build machine's CLI11 headers (header-only), for the macOS cross-build.
if(NOT TARGET CLI11::CLI11)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${BRISEL_MACOS_DEPS}/include)
endif()

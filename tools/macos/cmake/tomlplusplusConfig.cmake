# The build machine's toml++ headers, for the macOS cross-build, used in
# toml++'s header-only mode so that no library of the build machine's links.
if(NOT TARGET tomlplusplus::tomlplusplus)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  set_target_properties(tomlplusplus::tomlplusplus PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${BRISEL_MACOS_DEPS}/include
    INTERFACE_COMPILE_DEFINITIONS TOML_HEADER_ONLY=1)
endif()

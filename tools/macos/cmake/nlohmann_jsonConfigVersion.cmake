# The version of the build machine's nlohmann/json, read from its header.
file(STRINGS ${BRISEL_MACOS_DEPS}/include/nlohmann/detail/abi_macros.hpp _brisel_lines
     REGEX "#define NLOHMANN_JSON_VERSION_(MAJOR|MINOR|PATCH) [0-9]+")
set(PACKAGE_VERSION "")
foreach(_part MAJOR MINOR PATCH)
  string(REGEX MATCH "VERSION_${_part} ([0-9]+)" _m "${_brisel_lines}")
  list(APPEND PACKAGE_VERSION ${CMAKE_MATCH_1})
endforeach()
list(JOIN PACKAGE_VERSION "." PACKAGE_VERSION)
if(PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
else()
  set(PACKAGE_VERSION_COMPATIBLE TRUE)
endif()

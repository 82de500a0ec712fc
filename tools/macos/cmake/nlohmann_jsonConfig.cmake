# The build machine's nlohmann/json headers, for the macOS cross-build
# (header-only: the same headers serve every target).
if(NOT TARGET nlohmann_json::nlohmann_json)
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${BRISEL_MACOS_DEPS}/include)
endif()

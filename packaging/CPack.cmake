# Packages: `cpack -G DEB` builds a Debian package, `cpack -G TGZ` a tarball
# of the same install tree. Included from the top-level CMakeLists.txt after
# every install() rule.

set(BRISEL_PACKAGE_MAINTAINER "brisel-bridge maintainers <maintainers@brisel.example>"
    CACHE STRING "Maintainer named in the Debian package")

set(CPACK_PACKAGE_NAME brisel-bridge)
set(CPACK_PACKAGE_VENDOR "The brisel-bridge developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bridge between AI coding agents and the Brisel notch app")
set(CPACK_PACKAGE_DESCRIPTION
    "brisel-bridge forwards the hook events of AI coding agents (Claude Code,\n\
Codex, Antigravity, Gemini CLI, Copilot CLI, Qwen Code) to the Brisel app\n\
over its Unix-domain socket and prints the verdict for the\n\
button the user clicks; as an MCP server it offers the brisel_notify and\n\
brisel_ask tools. brisel-acp stands between an editor and an agent that\n\
speaks the Agent Client Protocol, and puts its permission questions in the\n\
notch too. brisel-setup wires them into the agents and diagnoses a notch\n\
that stays dark.")
set(CPACK_PACKAGE_CONTACT "${BRISEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/brisel/brisel-bridge")
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/node_modules/")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Debian: a native package (no Debian revision), dependencies computed by
# dpkg-shlibdeps from what the executables link (the static bridge needs none).
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRISEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(CPACK_GENERATOR "DEB;TGZ")
else()
  set(CPACK_GENERATOR TGZ)
endif()
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_LIST_DIR}/cpack_per_generator.cmake")
include(CPack)

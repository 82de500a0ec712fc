#include "setup/machine/places.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

#include "hook/rules/cline.h"
#include "link/endpoint.h"
#include "link/platform.h"
#include "setup/edit/config_file.h"

namespace brisel::setup {

namespace {

std::string currentFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) throw SetupError("cannot tell the current folder");
  return buf;
}

}  // namespace

Places currentPlaces() {
  Places places;
  const std::optional<std::string> home = homeDirectory();
  if (!home) throw SetupError("no home directory: set HOME");
  places.home = *home;
  while (places.home.size() > 1 && places.home.back() == '/') places.home.pop_back();
  const char* codexHome = std::getenv("CODEX_HOME");
  places.codexHome = codexHome && *codexHome ? absolutePath(codexHome) : places.home + "/.codex";
  const char* geminiHome = std::getenv("GEMINI_CLI_HOME");
  places.geminiHome = geminiHome && *geminiHome ? absolutePath(geminiHome) : places.home;
  const char* geminiTrust = std::getenv("GEMINI_CLI_TRUSTED_FOLDERS_PATH");
  places.geminiTrust = geminiTrust && *geminiTrust ? absolutePath(geminiTrust)
                                                   : places.geminiHome + "/.gemini/trustedFolders.json";
  const char* xdgConfig = std::getenv("XDG_CONFIG_HOME");
  places.xdgConfig = xdgConfig && *xdgConfig ? absolutePath(xdgConfig) : places.home + "/.config";
  // As the bridge finds them, made absolute against this folder.
  const ClineFolders cline = clineFolders(places.home);
  places.clineDir = absolutePath(cline.dir);
  places.clineData = absolutePath(cline.data);
  places.clineSettings = absolutePath(cline.settings);
  const char* piDir = std::getenv("PI_CODING_AGENT_DIR");
  places.piDir = piDir && *piDir ? absolutePath(piDir) : places.home + "/.pi/agent";
  // Zed follows the XDG folders on Linux and keeps ~/.config on macOS.
  places.zedDir = (appRunsHere() ? places.home + "/.config" : places.xdgConfig) + "/zed";
  places.project = currentFolder();
  return places;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path.front() == '/') return path;
  std::string relative = path;
  while (relative.rfind("./", 0) == 0) relative.erase(0, 2);
  return currentFolder() + "/" + relative;
}

std::optional<std::string> findOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "";
  for (size_t start = 0; start <= dirs.size();) {
    const size_t colon = std::min(dirs.find(':', start), dirs.size());
    const std::string dir = dirs.substr(start, colon - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = colon + 1;
  }
  return std::nullopt;
}

std::string selfPath(const std::string& argv0) {
  if (argv0.find('/') != std::string::npos) return absolutePath(argv0);
  return absolutePath(findOnPath(argv0).value_or(argv0));
}

std::string bridgeBeside(const std::string& argv0) {
  const std::string self = selfPath(argv0);
  const size_t slash = self.rfind('/');
  return absolutePath((slash == std::string::npos ? std::string(".") : self.substr(0, slash)) +
                      "/brisel-bridge");
}

}  // namespace brisel::setup

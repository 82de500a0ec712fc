#include "setup/remote/ssh_config.h"

#include "setup/edit/config_file.h"

namespace brisel::setup {

namespace {

std::string beginLine(const std::string& host) { return "# >>> brisel-setup remote " + host + " >>>"; }
std::string endLine(const std::string& host) { return "# <<< brisel-setup remote " + host + " <<<"; }

/// `path` as a quoted ssh_config argument: ssh expands % in socket paths,
/// so a literal one is doubled.
std::string quotedPath(const std::string& path, const std::string& lead = "") {
  std::string out = "\"" + lead;
  for (const char c : path) {
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

/// The first quoted argument of `line` from `from`, with %% read as %;
/// `from` is left after it.
std::optional<std::string> nextQuoted(const std::string& line, size_t& from) {
  const size_t open = line.find('"', from);
  if (open == std::string::npos) return std::nullopt;
  const size_t close = line.find('"', open + 1);
  if (close == std::string::npos) return std::nullopt;
  std::string out;
  for (size_t i = open + 1; i < close; ++i) {
    out += line[i];
    if (line[i] == '%' && i + 1 < close && line[i + 1] == '%') ++i;
  }
  from = close + 1;
  return out;
}

/// Where a block sits in the text: from the start of its first line to
/// after the newline of its last.
struct Span {
  size_t begin = std::string::npos, end = std::string::npos;
  std::string host;
};

std::vector<Span> blocks(const std::string& text, const std::string& shown) {
  static const std::string kBegin = "# >>> brisel-setup remote ";
  static const std::string kEnd = "# <<< brisel-setup remote ";
  std::vector<Span> found;
  std::optional<Span> open;
  for (size_t at = 0; at < text.size();) {
    size_t eol = text.find('\n', at);
    const size_t next = eol == std::string::npos ? text.size() : eol + 1;
    if (eol == std::string::npos) eol = text.size();
    const std::string line = text.substr(at, eol - at);
    const auto hostOf = [&](const std::string& lead, const std::string& tail) -> std::string {
      if (line.size() < lead.size() + tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0) {
        return {};
      }
      return line.substr(lead.size(), line.size() - lead.size() - tail.size());
    };
    if (line.rfind(kBegin, 0) == 0) {
      if (open) throw SetupError(shown + ": brisel-setup's block for " + open->host + " has no last line");
      Span span;
      span.begin = at;
      span.host = hostOf(kBegin, " >>>");
      open = span;
    } else if (line.rfind(kEnd, 0) == 0) {
      const std::string host = hostOf(kEnd, " <<<");
      if (!open || open->host != host) {
        throw SetupError(shown + ": brisel-setup's block for " + host + " has no first line");
      }
      open->end = next;
      for (const Span& earlier : found) {
        if (earlier.host == host) throw SetupError(shown + ": brisel-setup's block for " + host + " is there twice");
      }
      found.push_back(*open);
      open.reset();
    }
    at = next;
  }
  if (open) throw SetupError(shown + ": brisel-setup's block for " + open->host + " has no last line");
  return found;
}

}  // namespace

bool plainHostName(std::string_view host) {
  if (host.empty() || host.front() == '-') return false;
  for (const char c : host) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    if (!plain) return false;
  }
  return true;
}

std::optional<std::string> unquotable(std::string_view path) {
  for (const char c : path) {
    if (c == '"') return "it holds a double quote";
    if (c == '\\') return "it holds a backslash";
    if (c == '$') return "it holds a dollar sign, which ssh would read as a variable";
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "it holds a control character";
  }
  return std::nullopt;
}

std::string remoteBlock(const RemoteHost& remote) {
  const std::string& host = remote.host;
  std::string text = beginLine(host) + "\n";
  text += "# Agents on " + host + " reach the notch through this forward of the app's socket.\n";
  text += "# Written by brisel-setup remote add; brisel-setup remote remove " + host + " takes it out.\n";
  if (!remote.cleanCommand.empty()) {
    // Runs before each connection, when ssh reads this file; matches nothing.
    text += "Match originalhost " + host + " exec \"" + remote.cleanCommand + "\"\n";
  }
  text += "Host " + host + "\n";
  text += "    RemoteForward " + quotedPath(remote.remoteSocket) + " " + quotedPath(remote.localSocket, "%d/") + "\n";
  text += "    ServerAliveInterval 15\n";
  text += "    ServerAliveCountMax 3\n";
  // Whatever follows in the file applies to every host again.
  text += "Match all\n";
  text += endLine(host) + "\n";
  return text;
}

std::vector<RemoteHost> wiredHosts(const std::string& text, const std::string& shown) {
  std::vector<RemoteHost> hosts;
  for (const Span& span : blocks(text, shown)) {
    RemoteHost remote;
    remote.host = span.host;
    const std::string body = text.substr(span.begin, span.end - span.begin);
    for (size_t at = 0; at < body.size();) {
      const size_t eol = std::min(body.find('\n', at), body.size());
      const std::string line = body.substr(at, eol - at);
      size_t from = 0;
      if (line.find("RemoteForward ") != std::string::npos) {
        remote.remoteSocket = nextQuoted(line, from).value_or("");
        remote.localSocket = nextQuoted(line, from).value_or("");
        if (remote.localSocket.rfind("%d/", 0) == 0) remote.localSocket.erase(0, 3);
      } else if (line.rfind("Match originalhost ", 0) == 0) {
        const size_t open = line.find('"');
        if (open != std::string::npos && line.size() > open + 1) {
          remote.cleanCommand = line.substr(open + 1, line.size() - open - 2);
        }
      }
      at = eol + 1;
    }
    hosts.push_back(std::move(remote));
  }
  return hosts;
}

std::string withHost(const std::string& text, const RemoteHost& remote, const std::string& shown) {
  for (const Span& span : blocks(text, shown)) {
    if (span.host == remote.host) {
      return text.substr(0, span.begin) + remoteBlock(remote) + text.substr(span.end);
    }
  }
  // One newline between the user's text and the block: a blank line after
  // a last line that ends, the end of a last line that does not. Taking
  // exactly one away restores the text.
  return text + (text.empty() ? "" : "\n") + remoteBlock(remote);
}

std::string withoutHost(const std::string& text, const std::string& host, const std::string& shown) {
  for (const Span& span : blocks(text, shown)) {
    if (span.host != host) continue;
    size_t begin = span.begin;
    if (begin > 0 && text[begin - 1] == '\n') --begin;
    return text.substr(0, begin) + text.substr(span.end);
  }
  return text;
}

}  // namespace brisel::setup

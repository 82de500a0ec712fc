#include "setup/edit/toml_table.h"

#include <optional>
#include <string_view>
#include <toml++/toml.h>

#include "setup/edit/config_file.h"

namespace brisel::setup {

namespace {

struct Line {
  size_t begin, end;  ///< Offsets of the line in the text, its line feed included.
};

std::vector<Line> tableLines(const std::string& text) {
  std::vector<Line> lines;
  for (size_t start = 0; start < text.size();) {
    const size_t nl = text.find('\n', start);
    const size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back({start, end});
    start = end;
  }
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

/// The dotted name of a table header line (`[a."b"]`), or nothing for any
/// other line (array-of-tables headers included).
std::optional<std::vector<std::string>> tableHeader(std::string_view line) {
  line = trim(line);
  if (line.size() < 2 || line.front() != '[' || line[1] == '[') return std::nullopt;
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  std::vector<std::string> parts;
  std::string_view inner = line.substr(1, close - 1);
  while (true) {
    const size_t dot = inner.find('.');
    std::string_view part = trim(inner.substr(0, dot));
    if (part.size() >= 2 && (part.front() == '"' || part.front() == '\'') && part.back() == part.front()) {
      part = part.substr(1, part.size() - 2);
    }
    parts.emplace_back(part);
    if (dot == std::string_view::npos) break;
    inner = inner.substr(dot + 1);
  }
  return parts;
}

bool startsWith(const std::vector<std::string>& parts, const std::vector<std::string>& path) {
  return parts.size() >= path.size() && std::equal(path.begin(), path.end(), parts.begin());
}

/// Where the table `path` stands: its header line, one past its own keys
/// (before its first sub-table), and one past its sub-tables.
struct TableSpan {
  size_t header, ownEnd, end;
};

std::optional<TableSpan> findTable(const std::vector<Line>& lines, const std::string& text,
                                   const std::vector<std::string>& path) {
  std::optional<TableSpan> span;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin);
    const auto parts = tableHeader(line);
    const bool isHeader = !trim(line).empty() && trim(line).front() == '[';
    if (!span) {
      if (parts && *parts == path) span = TableSpan{i, lines.size(), lines.size()};
      continue;
    }
    if (!isHeader) continue;
    if (parts && startsWith(*parts, path)) {
      if (span->ownEnd == lines.size()) span->ownEnd = i;
      continue;
    }
    if (span->ownEnd == lines.size()) span->ownEnd = i;
    span->end = i;
    break;
  }
  return span;
}

/// The key of a `key = value` line, or empty.
std::string keyOf(std::string_view line) {
  line = trim(line);
  if (line.empty() || line.front() == '#' || line.front() == '[') return {};
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view key = trim(line.substr(0, eq));
  if (key.size() >= 2 && (key.front() == '"' || key.front() == '\'') && key.back() == key.front()) {
    key = key.substr(1, key.size() - 2);
  }
  return std::string(key);
}

/// How many lines the value starting on line `i` takes: an array may go on
/// over several lines until its brackets close.
size_t valueLines(const std::vector<Line>& lines, const std::string& text, size_t i) {
  int depth = 0;
  char quote = 0;
  for (size_t j = i; j < lines.size(); ++j) {
    std::string_view line = std::string_view(text).substr(lines[j].begin, lines[j].end - lines[j].begin);
    if (j == i) line = line.substr(line.find('=') + 1);
    for (size_t k = 0; k < line.size(); ++k) {
      const char c = line[k];
      if (quote) {
        if (c == '\\' && quote == '"') ++k;
        else if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '#') {
        break;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if (c == ']' || c == '}') {
        --depth;
      }
    }
    if (depth <= 0) return j - i + 1;
  }
  return lines.size() - i;
}

}  // namespace

std::string tomlString(const std::string& value) {
  std::string out = "\"";
  for (unsigned char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          static const char hex[] = "0123456789ABCDEF";
          out += "\\u00";
          out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string setTomlTable(const std::string& text, const std::vector<std::string>& path,
                         const std::vector<TomlEntry>& entries, const std::string& comment) {
  const std::vector<Line> lines = tableLines(text);
  const std::optional<TableSpan> span = findTable(lines, text, path);
  if (!span) {
    std::string out = text;
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    if (!out.empty()) out.push_back('\n');
    out += comment + "\n[";
    for (size_t i = 0; i < path.size(); ++i) {
      if (i) out.push_back('.');
      out += path[i];
    }
    out += "]\n";
    for (const auto& [key, value] : entries) out += key + " = " + value + "\n";
    return out;
  }

  std::vector<bool> done(entries.size(), false);
  std::string out(text, 0, lines[span->header].end);
  size_t lastKeyEnd = out.size();
  for (size_t i = span->header + 1; i < span->ownEnd;) {
    const Line& line = lines[i];
    const std::string key = keyOf(std::string_view(text).substr(line.begin, line.end - line.begin));
    size_t count = 1;
    bool replaced = false;
    if (!key.empty()) {
      count = valueLines(lines, text, i);
      for (size_t e = 0; e < entries.size(); ++e) {
        if (!done[e] && entries[e].first == key) {
          out += entries[e].first + " = " + entries[e].second + "\n";
          done[e] = replaced = true;
          break;
        }
      }
    }
    if (!replaced) out.append(text, line.begin, lines[i + count - 1].end - line.begin);
    if (!key.empty()) lastKeyEnd = out.size();
    i += count;
  }
  std::string missing;
  for (size_t e = 0; e < entries.size(); ++e) {
    if (!done[e]) missing += entries[e].first + " = " + entries[e].second + "\n";
  }
  if (!missing.empty() && lastKeyEnd > 0 && out[lastKeyEnd - 1] != '\n') missing.insert(missing.begin(), '\n');
  out.insert(lastKeyEnd, missing);
  if (span->ownEnd < lines.size()) out.append(text, lines[span->ownEnd].begin, std::string::npos);
  return out;
}

std::string removeTomlTable(const std::string& text, const std::vector<std::string>& path,
                            const std::string& comment) {
  const std::vector<Line> lines = tableLines(text);
  const std::optional<TableSpan> span = findTable(lines, text, path);
  if (!span) return text;
  const auto lineText = [&](size_t i) {
    return trim(std::string_view(text).substr(lines[i].begin, lines[i].end - lines[i].begin));
  };
  size_t first = span->header;
  if (first > 0 && lineText(first - 1) == comment) --first;
  // The blank line install puts before a table it appends; a table in the
  // middle keeps the blank lines that end it instead.
  if (span->end == lines.size() && first > 0 && lineText(first - 1).empty()) --first;
  const size_t from = lines[first].begin;
  const size_t to = span->end < lines.size() ? lines[span->end].begin : text.size();
  return text.substr(0, from) + text.substr(to);
}

void checkToml(const std::string& text, const std::string& shown, const std::string& what) {
  try {
    (void)toml::parse(text, shown);
  } catch (const toml::parse_error& e) {
    const auto& where = e.source().begin;
    throw SetupError(shown + ": " + what + " at line " + std::to_string(where.line) + ", column " +
                     std::to_string(where.column) + " (" + std::string(e.description()) +
                     "); nothing was changed");
  }
}

}  // namespace brisel::setup

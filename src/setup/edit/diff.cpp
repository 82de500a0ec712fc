#include "setup/edit/diff.h"

#include <algorithm>
#include <string_view>
#include <vector>

namespace brisel::setup {

namespace {

std::vector<std::string_view> splitLines(const std::string& text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(std::string_view(text).substr(start));
      break;
    }
    lines.push_back(std::string_view(text).substr(start, end - start + 1));
    start = end + 1;
  }
  return lines;
}

/// One line of the edit script: ' ' kept, '-' removed, '+' added.
struct Edit {
  char op;
  std::string_view line;
};

/// The shortest edit script from `a` to `b` (Myers' greedy algorithm).
std::vector<Edit> editScript(const std::vector<std::string_view>& a,
                             const std::vector<std::string_view>& b) {
  const int n = static_cast<int>(a.size()), m = static_cast<int>(b.size());
  const int max = n + m, offset = max + 1;
  std::vector<int> v(2 * max + 3, 0);
  std::vector<std::vector<int>> trace;
  for (int d = 0; d <= max; ++d) {
    trace.push_back(v);
    bool done = false;
    for (int k = -d; k <= d; k += 2) {
      int x = (k == -d || (k != d && v[offset + k - 1] < v[offset + k + 1]))
                  ? v[offset + k + 1]
                  : v[offset + k - 1] + 1;
      int y = x - k;
      while (x < n && y < m && a[x] == b[y]) ++x, ++y;
      v[offset + k] = x;
      if (x >= n && y >= m) {
        done = true;
        break;
      }
    }
    if (done) {
      trace.push_back(v);
      break;
    }
  }
  // Walk back through the saved frontiers.
  std::vector<Edit> edits;
  int x = n, y = m;
  for (int d = static_cast<int>(trace.size()) - 2; d >= 0; --d) {
    const std::vector<int>& vd = trace[d];
    const int k = x - y;
    const int prevK = (k == -d || (k != d && vd[offset + k - 1] < vd[offset + k + 1])) ? k + 1 : k - 1;
    const int prevX = d == 0 ? 0 : vd[offset + prevK];
    const int prevY = prevX - prevK;
    while (x > prevX && y > prevY) edits.push_back({' ', a[--x]}), --y;
    if (d == 0) break;
    if (x == prevX) {
      edits.push_back({'+', b[--y]});
    } else {
      edits.push_back({'-', a[--x]});
    }
  }
  while (x > 0 && y > 0) edits.push_back({' ', a[--x]}), --y;
  std::reverse(edits.begin(), edits.end());
  return edits;
}

void appendLine(std::string& out, char op, std::string_view line) {
  out.push_back(op);
  out.append(line);
  if (line.empty() || line.back() != '\n') out.append("\n\\ No newline at end of file\n");
}

}  // namespace

std::string unifiedDiff(const std::string& before, const std::string& after,
                        const std::string& label, bool created, bool removed) {
  if (before == after) return {};
  const std::vector<std::string_view> a = splitLines(before), b = splitLines(after);
  const std::vector<Edit> edits = editScript(a, b);

  std::string out = (created ? std::string("--- /dev/null") : "--- " + label) + "\n+++ " +
                    (removed ? std::string("/dev/null") : label) + "\n";
  constexpr size_t kContext = 3;
  size_t i = 0;
  while (i < edits.size()) {
    if (edits[i].op == ' ') {
      ++i;
      continue;
    }
    // A hunk: from kContext kept lines before this change to kContext
    // after the last change that lies within 2 * kContext of the previous.
    size_t start = i >= kContext ? i - kContext : 0;
    while (start < i && edits[start].op != ' ') ++start;
    size_t end = i;
    for (size_t j = i; j < edits.size(); ++j) {
      if (edits[j].op != ' ') {
        end = j + 1;
      } else if (j - end >= 2 * kContext) {
        break;
      }
    }
    end = std::min(edits.size(), end + kContext);
    size_t oldLine = 1, newLine = 1;
    for (size_t j = 0; j < start; ++j) {
      if (edits[j].op != '+') ++oldLine;
      if (edits[j].op != '-') ++newLine;
    }
    size_t oldCount = 0, newCount = 0;
    for (size_t j = start; j < end; ++j) {
      if (edits[j].op != '+') ++oldCount;
      if (edits[j].op != '-') ++newCount;
    }
    if (oldCount == 0) --oldLine;
    if (newCount == 0) --newLine;
    out += "@@ -" + std::to_string(oldLine) + "," + std::to_string(oldCount) + " +" +
           std::to_string(newLine) + "," + std::to_string(newCount) + " @@\n";
    for (size_t j = start; j < end; ++j) appendLine(out, edits[j].op, edits[j].line);
    i = end;
  }
  return out;
}

}  // namespace brisel::setup

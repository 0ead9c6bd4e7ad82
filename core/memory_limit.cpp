#include "core/memory_limit.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string_view>

namespace {

// At or above this a v1 limit is its ceiling, the largest signed 64-bit
// number rounded down to whole pages: no limit at all.
constexpr std::uint64_t kNoLimit = std::uint64_t{1} << 62;

// The whole of a small file, or nothing when it cannot be read. Plain
// reads: the first file stream of a run costs more than all of this.
std::string readWhole(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
  return text;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

bool contains(std::string_view list, std::string_view word) {
  std::vector<std::string_view> words = split(list, ',');
  return std::find(words.begin(), words.end(), word) != words.end();
}

// A path as mountinfo writes it, with blanks and backslashes as octal
// escapes (\040).
std::string unescaped(std::string_view field) {
  std::string path;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      int code = 0;
      auto [end, error] =
          std::from_chars(field.data() + i + 1, field.data() + i + 4, code, 8);
      if (error == std::errc() && end == field.data() + i + 4) {
        path += static_cast<char>(code);
        i += 3;
        continue;
      }
    }
    path += field[i];
  }
  return path;
}

// A limit as a cgroup file holds it: a number, or "max".
std::optional<std::uint64_t> limitIn(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  std::uint64_t bytes = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), bytes);
  if (error != std::errc() || end != text.data() + text.size() ||
      bytes >= kNoLimit) {
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::uint64_t> least(std::optional<std::uint64_t> a,
                                   std::optional<std::uint64_t> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

// The run's path in a hierarchy, from /proc/self/cgroup: the v2 line
// ("0::/path") or the v1 line that names the memory controller.
std::optional<std::string> pathIn(std::string_view cgroups, bool unified) {
  for (std::string_view line : split(cgroups, '\n')) {
    std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() < 3) continue;
    std::string_view path = line;
    path.remove_prefix(fields[0].size() + fields[1].size() + 2);
    bool isUnified = fields[0] == "0" && fields[1].empty();
    if (unified ? isUnified : (!isUnified && contains(fields[1], "memory"))) {
      return std::string(path);
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<MemoryCgroup> memoryCgroups(const std::string& root) {
  std::string cgroups = readWhole(root + "/proc/self/cgroup");
  std::string mounts = readWhole(root + "/proc/self/mountinfo");
  std::vector<MemoryCgroup> found;
  bool seen[2] = {false, false};
  for (std::string_view line : split(mounts, '\n')) {
    // id parent device root mount-point options [optional...] - type source
    // super-options
    std::vector<std::string_view> fields = split(line, ' ');
    auto dash = std::find(fields.begin(), fields.end(), "-");
    if (dash == fields.end() || dash - fields.begin() < 6 ||
        fields.end() - dash < 4) {
      continue;
    }
    std::string_view type = dash[1];
    bool unified = type == "cgroup2";
    if (!unified && !(type == "cgroup" && contains(dash[3], "memory")))
      continue;
    if (seen[unified]) continue;
    std::optional<std::string> path = pathIn(cgroups, unified);
    std::string mountRoot = unescaped(fields[3]);
    if (!path) continue;
    // The mount shows the hierarchy from its own root down (a container's
    // cgroup, say): the run's path must lie under it.
    std::string relative;
    if (mountRoot == "/") {
      relative = *path;
    } else if (path->starts_with(mountRoot) &&
               (path->size() == mountRoot.size() ||
                (*path)[mountRoot.size()] == '/')) {
      relative = path->substr(mountRoot.size());
    } else {
      continue;
    }
    if (relative == "/") relative.clear();
    MemoryCgroup cgroup;
    cgroup.top = root + unescaped(fields[4]);
    cgroup.folder = cgroup.top + relative;
    cgroup.unified = unified;
    found.push_back(cgroup);
    seen[unified] = true;
  }
  return found;
}

std::optional<std::uint64_t> cgroupMemoryLimit(const std::string& root) {
  std::optional<std::uint64_t> limit;
  for (const MemoryCgroup& cgroup : memoryCgroups(root)) {
    if (!cgroup.unified) {
      std::string stat = readWhole(cgroup.folder + "/memory.stat");
      for (std::string_view line : split(stat, '\n')) {
        if (line.starts_with("hierarchical_memory_limit ")) {
          limit = least(limit, limitIn(line.substr(26)));
        }
      }
      continue;
    }
    for (std::string folder = cgroup.folder;;) {
      limit = least(limit, limitIn(readWhole(folder + "/memory.max")));
      if (folder.size() <= cgroup.top.size()) break;
      folder.resize(folder.rfind('/'));
    }
  }
  return limit;
}

std::optional<std::uint64_t> memoryLimit() {
  // A process stays in its cgroups, whose limits are read once: a run asks
  // at start, but the tests and the fuzzer run many sessions in one process.
  static const std::optional<std::uint64_t> cgroups = cgroupMemoryLimit("");
  std::optional<std::uint64_t> limit = cgroups;
  rlimit addressSpace;
  if (getrlimit(RLIMIT_AS, &addressSpace) == 0 &&
      addressSpace.rlim_cur != RLIM_INFINITY) {
    limit = least(limit, static_cast<std::uint64_t>(addressSpace.rlim_cur));
  }
  return limit;
}

#include "storage/data_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "core/line_end.h"
#include "core/list_arena.h"
#include "core/node_pool.h"
#include "core/on_threads.h"
#include "storage/data_file_names.h"
#include "storage/descriptor_io.h"
#include "storage/temporary_file.h"

namespace {

constexpr const char* kLinkRefused =
    "a link whose owner could not itself write the file it leads to";

constexpr int kAllFiles[kDataFileCount] = {0, 1, 2, 3, 4, 5};

// What a thread of its own pays for: a megabyte to go through.
constexpr std::size_t kWorthThreads = std::size_t{1} << 20;
// A parse shares its work out over this many threads at most: beyond it
// the memory, not the cores, sets the pace.
constexpr std::size_t kMostPieces = 8;

// Runs work(0) ... work(count - 1), on threads of their own when `bytes`
// (what the work goes through) is large enough to pay for them; else right
// here.
void onThreadsIfWorth(std::size_t count, std::size_t bytes,
                      const std::function<void(int piece)>& work) {
  if (count < 2 || bytes < kWorthThreads) {
    for (std::size_t piece = 0; piece < count; ++piece) {
      work(static_cast<int>(piece));
    }
    return;
  }
  onThreads(static_cast<int>(count), work);
}

// The same for each of the six files.
void inParallel(std::size_t bytes, const std::function<void(int file)>& work) {
  onThreadsIfWorth(kDataFileCount, bytes, work);
}

// How many pieces a parse cuts a file of `size` bytes into, of `total`
// bytes parsed at once: a share of the threads by its size, each piece
// worth a thread.
std::size_t piecesFor(std::size_t size, std::size_t total) {
  std::size_t byShare = total == 0 ? 1 : kMostPieces * size / total;
  return std::clamp<std::size_t>(std::min(byShare, size / kWorthThreads), 1,
                                 kMostPieces);
}

// Reads the whole file, `expected` bytes long, straight into text the node
// pool keeps, so that the values can stay where they were read. 0 or the
// error number of the read.
int readIntoPool(const FileSystem& fs, int fd, std::size_t expected,
                 std::string_view& content) {
  // One byte more than the file's size tells whether it grew meanwhile.
  std::size_t room = expected + 1;
  char* text = nodePool().reserveText(room);
  ssize_t got = readFully(fs, fd, text, room);
  while (got == static_cast<ssize_t>(room)) {
    // It grew while being read: read on into twice the room.
    char* larger = nodePool().reserveText(room * 2);
    std::memcpy(larger, text, room);
    ssize_t more = readFully(fs, fd, larger + room, room);
    if (more < 0) return errno;
    got += more;
    text = larger;
    room *= 2;
  }
  if (got < 0) return errno;
  content = {text, static_cast<std::size_t>(got)};
  return 0;
}

using PieceVisit = std::function<bool(std::string_view piece)>;

constexpr std::size_t kSmallRoom = std::size_t{4} << 10;

// The file's bytes [from, size), read through room a piece at a time; false
// where fewer could be read.
bool readPieces(const FileSystem& fs, int fd, std::size_t from,
                std::size_t size, char* room, std::size_t roomSize,
                const PieceVisit& visit) {
  std::size_t offset = from;
  for (bool more = true; more && offset < size;) {
    std::size_t wanted = std::min(roomSize, size - offset);
    ssize_t got = from == 0 ? readFully(fs, fd, room, wanted)
                            : readFullyAt(fs, fd, room, wanted,
                                          static_cast<off_t>(offset));
    if (got != static_cast<ssize_t>(wanted)) return false;
    more = visit({room, wanted});
    offset += wanted;
  }
  return true;
}

// The room is on the stack: the first allocation on a thread makes it an
// arena of its own, whose reservation waits for every page fault of the
// run. A small file gets a small frame, since a checked build marks a
// frame's every byte on entry and again on return.
[[gnu::noinline]] bool readInSmallRoom(const FileSystem& fs, int fd,
                                       std::size_t from, std::size_t size,
                                       const PieceVisit& visit) {
  char room[kSmallRoom];  // never zeroed
  return readPieces(fs, fd, from, size, room, sizeof room, visit);
}

[[gnu::noinline]] bool readInLargeRoom(const FileSystem& fs, int fd,
                                       std::size_t from, std::size_t size,
                                       const PieceVisit& visit) {
  char room[std::size_t{64} << 10];  // never zeroed
  return readPieces(fs, fd, from, size, room, sizeof room, visit);
}

}  // namespace

std::string DataFiles::shownName(int file) const {
  return folders_.shownName(kDataFileNames[file]);
}

Status DataFiles::readWhole(int file) {
  // A mapping read before is the run's own before its descriptor goes.
  mappings_.letGo(file);
  // Found afresh, but for the first read after findAll.
  if (!loaded_[file].found || loaded_[file].loaded) find(file);
  Loaded& loaded = loaded_[file];
  loaded.loaded = true;
  Status error = loaded.findFailure;
  if (error.failed()) return error;
  const Folder& folder = folders_[loaded.target.folder];
  bool linked = !loaded.target.linkOwners.empty();
  const struct stat& judged = loaded.judged;
  // Never waits: a FIFO opens at once, and is then refused. Never follows a
  // link that took the place of what was resolved.
  Descriptor fd(
      fs_,
      fs_.openat(folder.get(), loaded.target.name.c_str(),
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid()) {
    int opened = errno;
    if (opened == ENOENT && loaded.target.linkOwners.empty()) return {};
    error = {"read", shownName(file), opened};
    if (opened == ENOENT) error.reason = "a link that leads nowhere";
    return error;
  }
  // Named only when something fails: most reads do not.
  auto failure = [&](int error, const char* reason = "") {
    return Status("read", shownName(file), error, reason);
  };
  struct stat info;
  if (fs_.fstat(fd.get(), &info) != 0) return failure(errno);
  if (!S_ISREG(info.st_mode)) {
    return S_ISDIR(info.st_mode) ? failure(EISDIR)
                                 : failure(0, "not a regular file");
  }
  if (linked && (info.st_dev != judged.st_dev || info.st_ino != judged.st_ino ||
                 !S_ISREG(judged.st_mode))) {
    return failure(0, kLinkRefused);  // not the file judged
  }
  loaded.existed = true;
  loaded.identity = versionOf(info);
  // More text than the pool can name (4 GiB in all, or a share of a memory
  // limit) is refused before anything is read.
  std::size_t size = static_cast<std::size_t>(info.st_size);
  if (size >= nodePool().textRoomLeft()) return failure(EFBIG);
  if (!mappings_.map(file, fd.get(), info, loaded.content)) {
    if (int read = readIntoPool(fs_, fd.get(), size, loaded.content);
        read != 0) {
      return failure(read);
    }
  }
  // Kept, so that a save that finds the file as it would write it can make
  // this very file durable instead of writing it again.
  loaded.file = std::move(fd);
  return {};
}

void DataFiles::distinctFiles(std::vector<Status>& failures) const {
  for (int file = 1; file < kDataFileCount; ++file) {
    for (int other = 0; other < file; ++other) {
      const FileVersion& a = loaded_[file].identity;
      const FileVersion& b = loaded_[other].identity;
      if (loaded_[file].existed && loaded_[other].existed &&
          a.device == b.device && a.inode == b.inode) {
        // Saving both would put one's records over the other's.
        failures.push_back(
            {"read", shownName(file), 0,
             std::string("the same file as ") + kDataFileNames[other]});
        break;
      }
    }
  }
}

void DataFiles::attach(int file, StringNode* nodes, const LinesAppended& lines,
                       const Fingerprint& hash, StringList& list, bool first) {
  Loaded& loaded = loaded_[file];
  loaded.parsed = true;
  // Where the bytes can change under the run (a mapped file), what was
  // parsed must be what the journal's mark and the save take as loaded.
  if (!loaded.fingerprinted) {
    loaded.fingerprint = hash;
    loaded.fingerprinted = true;
  } else if (!(hash == loaded.fingerprint)) {
    loaded.parsedOther = true;
  }
  loaded.canonical = lines.canonical && (first || list.head == nullptr);
  loaded.values = lines.values;
  loaded.head = loaded.last = nullptr;
  if (lines.values == 0) return;
  // Nodes side by side, each value a line of the bytes parsed: a listing
  // may search those bytes for the values it looks for.
  if (lines.canonical && !loaded.parsedOther) {
    ListArena::current().lineRuns.add(nodes, lines.values);
  }
  StringNode* through = nodes + lines.values - 1;
  // Records handed over before the parse go on after the loaded values.
  StringNode* handedOver = first ? list.head : nullptr;
  StringNode* end = list.last;
  if (handedOver != nullptr) list.reset();
  list.appendChain(nodes, through);
  loaded.head = list.head;
  loaded.last = through;
  if (handedOver != nullptr) {
    through->setNext(handedOver);
    list.last = end;
  }
}

// The largest goes to the first piece, whose thread is made first, and the
// smallest to the last, which runs on the calling thread (onThreads): the
// largest file sets the pace. Sorted by insertion, which keeps files of one
// size in file order, as a stable sort does, without the room of its own
// that one takes.
std::array<int, kDataFileCount> DataFiles::largestFirst() const {
  std::array<int, kDataFileCount> order;
  for (int file = 0; file < kDataFileCount; ++file) {
    std::size_t size = loaded_[file].content.size();
    int at = file;
    for (; at > 0 && loaded_[order[at - 1]].content.size() < size; --at) {
      order[at] = order[at - 1];
    }
    order[at] = file;
  }
  return order;
}

std::size_t DataFiles::loadedBytes() const {
  std::size_t bytes = 0;
  for (const Loaded& loaded : loaded_) bytes += loaded.content.size();
  return bytes;
}

Status DataFiles::loadList(int file, StringList& list) {
  if (Status error = readWhole(file); error.failed()) return error;
  std::array<StringList*, kDataFileCount> lists{};
  lists[file] = &list;
  const int only[] = {file};
  parse(only, lists, false);
  return {};
}

void DataFiles::find(int file) {
  // Made again in place, not from a copy: nothing of a find before is kept.
  // A record never found, loaded nor hashed is still as it was made.
  Loaded& loaded = loaded_[file];
  if (loaded.found || loaded.loaded || loaded.fingerprinted) {
    std::destroy_at(&loaded);
    std::construct_at(&loaded);
  }
  loaded.found = true;
  loaded.findFailure = paths_.resolve(file, loaded.target);
  if (loaded.findFailure.ok() && !loaded.target.linkOwners.empty()) {
    loaded.findFailure = judge(file);
  }
}

// A file reached through a link is judged where it lies, never through the
// link, before its folder is locked or the file opened; the file opened
// later must be the one judged.
Status DataFiles::judge(int file) {
  Loaded& loaded = loaded_[file];
  struct stat& judged = loaded.judged;
  if (fs_.fstatat(folders_[loaded.target.folder].get(),
                  loaded.target.name.c_str(), &judged,
                  AT_SYMLINK_NOFOLLOW) != 0) {
    Status error = {"read", shownName(file), errno};
    if (error.error == ENOENT) error.reason = "a link that leads nowhere";
    return error;
  }
  if (S_ISDIR(judged.st_mode)) return {"read", shownName(file), EISDIR};
  if (!S_ISREG(judged.st_mode)) {
    return {"read", shownName(file), 0, "not a regular file"};
  }
  if (!paths_.linksAllowed(loaded.target, judged)) {
    return {"read", shownName(file), 0, kLinkRefused};
  }
  return {};
}

void DataFiles::findAll() {
  for (int file = 0; file < kDataFileCount; ++file) find(file);
}

std::size_t DataFiles::homeFolders(
    std::array<int, kDataFileCount>& homes) const {
  std::size_t count = 0;
  for (const Loaded& loaded : loaded_) {
    if (loaded.found && loaded.findFailure.ok()) {
      homes[count++] = loaded.target.folder;
    }
  }
  return count;
}

std::vector<Status> DataFiles::readAll() {
  std::vector<Status> failures;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (Status error = readWhole(file); error.failed()) {
      failures.push_back(std::move(error));
    }
  }
  if (failures.empty()) distinctFiles(failures);
  if (failures.empty()) {
    if (Status error = nodesFit(); error.failed()) {
      failures.push_back(std::move(error));
    }
  }
  if (!failures.empty()) return failures;
  // A data file may be, or have a second name, named like a temporary one:
  // removing that name would change the file under this run.
  std::array<FileId, kDataFileCount> data;
  std::size_t existing = 0;
  for (const Loaded& loaded : loaded_) {
    if (loaded.existed) {
      data[existing++] = {loaded.identity.device, loaded.identity.inode};
    }
  }
  for (const Folder& folder : folders_) {
    if (!folder.pathOnly) {
      removeLeftoverTemporaries(fs_, folder.get(),
                                std::span(data.data(), existing));
    }
  }
  return failures;
}

Status DataFiles::nodesFit() const {
  // A value takes a byte at least: only data near the room is counted.
  std::size_t room = nodePool().nodeRoomLeft();
  if (loadedBytes() <= room) return {};
  std::array<std::size_t, kDataFileCount> counts{};
  inParallel(loadedBytes(),
             [&](int file) { counts[file] = valuesIn(loaded_[file].content); });
  std::size_t values = 0;
  for (int file = 0; file < kDataFileCount; ++file) {
    values += counts[file];
    if (values > room) return {"read", shownName(file), EFBIG};
  }
  return {};
}

void DataFiles::parseAll(const std::array<StringList*, kDataFileCount>& lists) {
  parse(kAllFiles, lists);
}

void DataFiles::parse(std::span<const int> files,
                      const std::array<StringList*, kDataFileCount>& lists) {
  parse(files, lists, true);
}

void DataFiles::parse(std::span<const int> files,
                      const std::array<StringList*, kDataFileCount>& lists,
                      bool first) {
  // Each file once, and only one not parsed yet.
  std::array<int, kDataFileCount> pending{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (int file : files) {
    auto taken = pending.begin() + static_cast<std::ptrdiff_t>(count);
    if (loaded_[file].parsed ||
        std::find(pending.begin(), taken, file) != taken) {
      continue;
    }
    pending[count++] = file;
    bytes += loaded_[file].content.size();
  }
  // Each file is cut at line ends into pieces, so that one large list is
  // parsed on as many threads as several are.
  struct Piece {
    int file;
    std::string_view text;
    std::size_t values = 0;
    std::size_t start = 0;  // its first node's place in the file's room
    LinesAppended lines;
  };
  std::vector<Piece> pieces;
  for (std::size_t at = 0; at < count; ++at) {
    std::string_view content = loaded_[pending[at]].content;
    for (std::string_view text :
         cutAtLineEnds(content, piecesFor(content.size(), bytes))) {
      pieces.push_back({pending[at], text, 0, 0, {}});
    }
  }
  // The pieces are counted, then filled, on threads of their own, and each
  // file hashed on one of its own meanwhile; the pool hands out each file's
  // room in between, on this thread.
  onThreadsIfWorth(pieces.size(), bytes, [&](int piece) {
    Piece& each = pieces[static_cast<std::size_t>(piece)];
    each.values = valuesIn(each.text);
  });
  std::array<std::size_t, kDataFileCount> values{};
  for (Piece& piece : pieces) {
    piece.start = values[piece.file];
    values[piece.file] += piece.values;
  }
  std::array<StringNode*, kDataFileCount> nodes{};
  for (std::size_t at = 0; at < count; ++at) {
    nodes[pending[at]] = nodePool().reserveNodes(values[pending[at]]);
  }
  std::array<Fingerprint, kDataFileCount> hashes{};
  onThreadsIfWorth(pieces.size() + count, bytes, [&](int task) {
    std::size_t at = static_cast<std::size_t>(task);
    if (at >= pieces.size()) {
      int file = pending[at - pieces.size()];
      hashes[file] = fingerprintOf(loaded_[file].content);
      return;
    }
    Piece& piece = pieces[at];
    piece.lines =
        fillNodes(piece.text, nodes[piece.file] + piece.start, piece.values);
  });
  // The pieces of a file, one chain.
  std::array<LinesAppended, kDataFileCount> lines{};
  for (const Piece& piece : pieces) {
    StringNode* start = nodes[piece.file] + piece.start;
    if (piece.start > 0) start[-1].setNext(start);
    lines[piece.file].values += piece.lines.values;
    lines[piece.file].canonical =
        lines[piece.file].canonical && piece.lines.canonical;
  }
  for (std::size_t at = 0; at < count; ++at) {
    int file = pending[at];
    attach(file, nodes[file], lines[file], hashes[file], *lists[file], first);
  }
}

std::optional<std::string_view> DataFiles::unparsedLines(int file) {
  Loaded& loaded = loaded_[file];
  if (!loaded.loaded || loaded.parsed || mappings_.changed(file)) return {};
  // Read from the file where it can be, as the save reads it, not through
  // the mapping; the same read takes the load's fingerprint.
  if (!loaded.bareLines) passOverLoaded(file, false);
  if (!*loaded.bareLines) return {};
  return loaded.content;
}

std::string_view DataFiles::loadedPrefix(int file, const StringNode* head,
                                         const StringNode*& rest) const {
  const Loaded& loaded = loaded_[file];
  rest = head;
  if (!loaded.loaded || !loaded.canonical || loaded.values == 0 ||
      head != loaded.head) {
    return {};
  }
  // Nothing is ever taken out of a chain, but a walk makes sure that the
  // loaded nodes still lead one to the next; nodes noted as a run of lines
  // do by how they were made (only a run's last node is ever linked on).
  const LineRuns::Run* run = ListArena::current().lineRuns.find(head);
  if (run != nullptr && run->first == head && run->last == loaded.last) {
    rest = loaded.last->next();
    return loaded.content;
  }
  std::size_t seen = 1;
  const StringNode* node = head;
  while (node != loaded.last && node->next() != nullptr &&
         seen < loaded.values) {
    node = node->next();
    ++seen;
  }
  if (node != loaded.last || seen != loaded.values) return {};
  rest = loaded.last->next();
  return loaded.content;
}

std::array<Fingerprint, kDataFileCount> DataFiles::loadedFingerprints(
    Fingerprint (*hash)(std::string_view)) {
  std::array<Fingerprint, kDataFileCount> fingerprints;
  if (hash != fingerprintOf) {
    for (int file = 0; file < kDataFileCount; ++file) {
      fingerprints[file] = hash(loaded_[file].content);
    }
    return fingerprints;
  }
  // Those not hashed yet, each on a thread of its own.
  std::array<int, kDataFileCount> pending{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (loaded_[file].fingerprinted) continue;
    pending[count++] = file;
    bytes += loaded_[file].content.size();
  }
  onThreadsIfWorth(count, bytes, [&](int piece) {
    passOverLoaded(pending[static_cast<std::size_t>(piece)], true);
  });
  for (int file = 0; file < kDataFileCount; ++file) {
    fingerprints[file] = loaded_[file].fingerprint;
  }
  return fingerprints;
}

std::vector<Status> DataFiles::saveAll(const DataHeads& heads, bool hash,
                                       FileReplacement& replacement) {
  // Where each file lives is found before the threads start, since the
  // folders are shared.
  std::vector<Status> failures;
  std::array<FileReplacement::Target, kDataFileCount> targets;
  for (int file = 0; file < kDataFileCount; ++file) {
    DataPaths::Target target = loaded_[file].target;
    if (!loaded_[file].loaded) {
      if (Status error = paths_.resolve(file, target); error.failed()) {
        error.action = "write";
        failures.push_back(std::move(error));
        continue;
      }
    }
    targets[file] = {target.folder, std::move(target.name), isPrivateFile(file),
                     !target.linkOwners.empty()};
  }
  if (!failures.empty()) return failures;
  // The six are written and synced at once, each on a thread of its own,
  // so that the disk waits for them together. The loaded size stands for
  // what the save writes.
  std::array<Status, kDataFileCount> prepared;
  std::array<bool, kDataFileCount> noRoom{};
  const std::array<int, kDataFileCount> order = largestFirst();
  auto work = [&](int piece) {
    int file = order[static_cast<std::size_t>(piece)];
    try {
      prepared[file] = prepare(file, heads[file], hash,
                               std::move(targets[file]), replacement);
    } catch (const std::bad_alloc&) {
      noRoom[file] = true;
    }
  };
  // Handed over by reference, which a std::function holds in place: the
  // lambda itself is too large to.
  inParallel(loadedBytes(), std::ref(work));
  for (int file = 0; file < kDataFileCount; ++file) {
    if (noRoom[file]) prepared[file] = {"write", shownName(file), ENOMEM};
    if (prepared[file].failed()) failures.push_back(std::move(prepared[file]));
  }
  return failures;
}

void DataFiles::closeLoaded(std::size_t atLeast) {
  if (loadedBytes() < atLeast) return;
  inParallel(loadedBytes(), [&](int file) {
    Loaded& loaded = loaded_[file];
    mappings_.release(file);
    loaded.content = {};
    loaded.file.reset();
  });
}

Status DataFiles::prepare(int file, const StringNode* head, bool hash,
                          FileReplacement::Target target,
                          FileReplacement& replacement) const {
  struct stat now;
  if (savedAsLoaded(file, head) && keepable(file, target, now)) {
    const Loaded& loaded = loaded_[file];
    // The load's fingerprint, where one was taken, is of these bytes.
    Fingerprint kept;
    if (hash) {
      kept = loaded.fingerprinted ? loaded.fingerprint : hashLoaded(file);
    }
    return replacement.keep(file, std::move(target), loaded.file.get(), now,
                            kept);
  }
  auto content = [&](LineWriter& out) {
    if (!writeContent(file, head, out)) {
      return Status("replace", shownName(file), 0,
                    "it changed on disk since this run loaded it");
    }
    return out.finish();
  };
  return replacement.write(file, std::move(target), hash, std::ref(content));
}

bool DataFiles::writeContent(int file, const StringNode* head,
                             LineWriter& out) const {
  const Loaded& loaded = loaded_[file];
  const StringNode* rest = head;
  if (loaded.loaded && !loaded.parsed) {
    // Never parsed: its list holds only what was handed over since.
    if (!writeLoaded(file, out)) return false;
  } else {
    out.addBytes(loadedPrefix(file, head, rest));
  }
  for (const StringNode* node = rest; node != nullptr && !out.failed();
       node = node->next()) {
    out.addLine(node->value());
  }
  return true;
}

// Written from its bytes as loaded, with the line ends its values would be
// saved with: as they are up to the last line end where that much is as
// the values give it, so that a file whose last line lacks its line end
// is still copied. A file whose lines all end in a bare LF is read under
// its lease into a small room, as its fingerprint is, so that saving a
// file no command walked does not make its pages the run's.
bool DataFiles::writeLoaded(int file, LineWriter& out) const {
  const Loaded& loaded = loaded_[file];
  if (loaded.bareLines.value_or(false) || loadedSavedAsIs(file)) {
    bool read = false;
    if (readUnderLease(file, [&](std::string_view piece) {
          read = true;
          out.addBytes(piece);
          return !out.failed();
        })) {
      return true;
    }
    // The lease went while the bytes were read: they may not be those
    // loaded.
    if (read) return false;
  }
  std::string_view content = loaded.content;
  std::size_t lastEnd = content.rfind('\n');
  std::string_view whole =
      content.substr(0, lastEnd == std::string_view::npos ? 0 : lastEnd + 1);
  if (savedAsIs(whole)) {
    out.addBytes(whole);
    content.remove_prefix(whole.size());
  }
  while (!content.empty() && !out.failed()) {
    out.addLine(withoutLineEnd(takeLine(content)));
  }
  return true;
}

bool DataFiles::readUnderLease(
    int file, std::size_t from,
    const std::function<bool(std::string_view piece)>& visit) const {
  const Loaded& loaded = loaded_[file];
  if (!loaded.existed || !mappings_.untouched(file)) return false;
  // A descriptor of its own, so that each pass reads from the start; the
  // name must still lead to the file leased.
  Descriptor fd(
      fs_, fs_.openat(
               folders_[loaded.target.folder].get(), loaded.target.name.c_str(),
               O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0));
  struct stat now;
  if (!fd.valid() || fs_.fstat(fd.get(), &now) != 0 ||
      now.st_dev != loaded.identity.device ||
      now.st_ino != loaded.identity.inode) {
    return false;
  }
  std::size_t size = loaded.content.size();
  bool read = size - std::min(from, size) <= kSmallRoom
                  ? readInSmallRoom(fs_, fd.get(), from, size, visit)
                  : readInLargeRoom(fs_, fd.get(), from, size, visit);
  if (!read) return false;
  // Asked of the kernel, not of what this run last answered: a lease it
  // took back unanswered (the run kept past the lease's time) let a writer
  // in meanwhile, and is never held again, so a lease held now was held
  // throughout.
  return mappings_.untouched(file);
}

Fingerprint DataFiles::hashLoaded(int file) const {
  ContentHasher hasher;
  if (readUnderLease(file, [&](std::string_view piece) {
        hasher.update(piece);
        return true;
      })) {
    return hasher.finish();
  }
  return fingerprintOf(loaded_[file].content);
}

void DataFiles::passOverLoaded(int file, bool hash) {
  Loaded& loaded = loaded_[file];
  bool hashing = !loaded.fingerprinted;
  bool checking = !loaded.bareLines;
  ContentHasher hasher;
  bool clean = true;
  char last = '\n';
  if (readUnderLease(file, [&](std::string_view piece) {
        if (hashing) hasher.update(piece);
        if (checking && clean) {
          clean = !(last == '\r' && piece.front() == '\n') &&
                  piece.find("\r\n") == std::string_view::npos;
          last = piece.back();
        }
        return hashing || clean;
      })) {
    if (hashing) {
      loaded.fingerprint = hasher.finish();
      loaded.fingerprinted = true;
    }
    if (checking) loaded.bareLines = clean && last == '\n';
    return;
  }
  // Not leased, or the lease went meanwhile: the bytes loaded, hashed only
  // where the fingerprint is wanted now.
  if (hashing && hash) {
    loaded.fingerprint = fingerprintOf(loaded.content);
    loaded.fingerprinted = true;
  }
  if (checking) loaded.bareLines = savedAsIs(loaded.content);
}

bool DataFiles::loadedSavedAsIs(int file) const {
  if (loaded_[file].bareLines) return *loaded_[file].bareLines;
  bool clean = true;
  char last = '\n';
  if (readUnderLease(file, [&](std::string_view piece) {
        clean = !(last == '\r' && piece.front() == '\n') &&
                piece.find("\r\n") == std::string_view::npos;
        last = piece.back();
        return clean;
      })) {
    return clean && last == '\n';
  }
  return savedAsIs(loaded_[file].content);
}

bool DataFiles::savedAsLoaded(int file, const StringNode* head) const {
  const Loaded& loaded = loaded_[file];
  if (!loaded.loaded || !loaded.existed || !loaded.file.valid()) return false;
  if (!loaded.parsed) return head == nullptr && loadedSavedAsIs(file);
  if (loaded.content.empty()) return head == nullptr;
  const StringNode* rest = nullptr;
  return !loadedPrefix(file, head, rest).empty() && rest == nullptr;
}

// The file holds what the save would write, so it is only made durable
// and given its mode, where that is the same as rewriting it: a regular
// file with one name, this user's (or the run is root's), still the one
// that was read and still under its name; never one planted there.
bool DataFiles::keepable(int file, const FileReplacement::Target& target,
                         struct stat& now) const {
  const Loaded& loaded = loaded_[file];
  struct stat named;
  return fs_.fstat(loaded.file.get(), &now) == 0 && S_ISREG(now.st_mode) &&
         now.st_nlink == 1 && (now.st_uid == self_ || self_ == 0) &&
         !FileReplacement::planted(target, folders_[target.folder], now) &&
         versionOf(now) == loaded.identity &&
         fs_.fstatat(folders_[target.folder].get(), target.name.c_str(), &named,
                     AT_SYMLINK_NOFOLLOW) == 0 &&
         named.st_dev == now.st_dev && named.st_ino == now.st_ino;
}

// A file edited by hand, or by a program that ignores the lock, since this
// run loaded it: overwriting it would lose that edit.
Status DataFiles::checkUnchanged() {
  // Writers waiting on a mapped file are let in now, before anything is
  // written from it: the temporary files hold the bytes loaded.
  mappings_.answerBreaks();
  for (int file = 0; file < kDataFileCount; ++file) {
    if (Status error = changedOnDisk(file, nullptr); error.failed()) {
      return error;
    }
  }
  return {};
}

// Looked at afresh once the temporary files are written, since writing
// them can take a while; and each must still be there, or not, as the save
// found it, since that chose between exchanging and creating. A file kept
// as it is was checked when it was made durable (giving it its mode
// changed its status time).
Status DataFiles::checkUnchanged(const FileReplacement& replacement) const {
  for (int file = 0; file < kDataFileCount; ++file) {
    if (replacement.kept(file)) continue;
    bool existed = replacement.existed(file);
    if (Status error = changedOnDisk(file, &existed); error.failed()) {
      return error;
    }
  }
  // Then what each holds, read back and compared with what was loaded,
  // each file on a thread of its own. A file still under its lease is not
  // read back, so it is looked at here, without a thread.
  std::array<Status, kDataFileCount> compared;
  std::array<bool, kDataFileCount> noRoom{};
  auto compare = [&](int file) {
    try {
      compared[file] = contentChanged(file);
    } catch (const std::bad_alloc&) {
      noRoom[file] = true;
    }
  };
  std::array<int, kDataFileCount> readBack{};
  std::size_t count = 0;
  std::size_t bytes = 0;
  for (int file = 0; file < kDataFileCount; ++file) {
    if (mappings_.untouched(file)) {
      compare(file);
      continue;
    }
    readBack[count++] = file;
    bytes += loaded_[file].content.size();
  }
  onThreadsIfWorth(count, bytes, [&](int piece) {
    compare(readBack[static_cast<std::size_t>(piece)]);
  });
  for (int file = 0; file < kDataFileCount; ++file) {
    if (noRoom[file]) return {"replace", shownName(file), ENOMEM};
    if (compared[file].failed()) return compared[file];
  }
  return {};
}

Status DataFiles::contentChanged(int file) const {
  const Loaded& loaded = loaded_[file];
  if (!loaded.loaded || !loaded.existed) return {};
  // Named only when something fails: most saves find nothing changed.
  auto failure = [&](int error, const char* reason = "") {
    return Status("replace", shownName(file), error, reason);
  };
  const int folder = folders_[loaded.target.folder].get();
  const char* name = loaded.target.name.c_str();
  auto isLoaded = [&](const struct stat& now) {
    return now.st_dev == loaded.identity.device &&
           now.st_ino == loaded.identity.inode &&
           static_cast<std::size_t>(now.st_size) == loaded.content.size();
  };
  // Still under its lease with no writer waiting, and still under its
  // name: nothing could change it, so it is not opened. Anything else is
  // looked at as below.
  struct stat now;
  if (mappings_.leased(file) &&
      fs_.fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
      isLoaded(now) && mappings_.untouched(file)) {
    return {};
  }
  Descriptor fd(
      fs_,
      fs_.openat(folder, name,
                 O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW, 0));
  if (!fd.valid() || fs_.fstat(fd.get(), &now) != 0) return failure(errno);
  bool same = isLoaded(now);
  // Still under its lease: nothing could change it, and a writer that
  // came meanwhile waits to, so it counts as changed.
  if (same && mappings_.leased(file)) {
    if (mappings_.untouched(file)) return {};
    same = false;
  }
  // Read back a piece at a time; a small file into room on the stack.
  constexpr std::size_t kPiece = std::size_t{64} << 10;
  std::size_t size = same ? std::min(kPiece, loaded.content.size() + 1) : 0;
  char small[4096];
  std::vector<char> large(size > sizeof small ? size : 0);
  char* room = size > sizeof small ? large.data() : small;
  std::size_t offset = 0;
  while (same) {
    ssize_t read = readFully(fs_, fd.get(), room, size);
    if (read < 0) return failure(errno);
    std::size_t got = static_cast<std::size_t>(read);
    same = got <= loaded.content.size() - offset &&
           std::memcmp(room, loaded.content.data() + offset, got) == 0;
    offset += got;
    if (got < size) break;  // the end
  }
  if (same && offset == loaded.content.size()) return {};
  return failure(0, "it changed on disk since this run loaded it");
}

Status DataFiles::changedOnDisk(int file, const bool* prepared) const {
  const Loaded& loaded = loaded_[file];
  if (!loaded.loaded) return {};
  if (loaded.parsedOther || mappings_.changed(file)) {
    return {"replace", shownName(file), 0,
            "it changed on disk since this run loaded it"};
  }
  struct stat now;
  bool exists =
      fs_.fstatat(folders_[loaded.target.folder].get(),
                  loaded.target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return {"replace", shownName(file), errno};
  bool changed =
      exists != loaded.existed || (prepared != nullptr && *prepared != exists);
  if (!changed && loaded.existed) {
    changed = !(versionOf(now) == loaded.identity);
  }
  if (!changed) return {};
  return {"replace", shownName(file), 0,
          "it changed on disk since this run loaded it"};
}

/*
 * Gives path-based file operations one behaviour over two backends. Each public operation first
 * asks onDisk(): if so, the path is appended to root_ and handed to the filesystem, otherwise
 * files_ and directories_ are consulted. Paths are expected in the form resolvePath returns, since
 * parents and names are found by cutting at the last slash. An upload goes from beginUpload
 * through add to finish, and in memory the stored file changes only at finish. There is no locking
 * here, so threads that share a store must serialise their calls.
 */
#include "support/file_store.h"

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

namespace pellux::test {
namespace fs = std::filesystem;
namespace {

// Upper bound for one piece passed to a sink: a 600 KiB file arrives as 256, 256 and 88 KiB.
constexpr std::size_t kPiece = 256 * 1024;

std::string utcStamp(std::time_t when) {
  std::tm parts{};
  ::gmtime_r(&when, &parts);
  // Fourteen digits and the terminating null fit for four-digit years.
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &parts);
  return text;
}

// Needs all fourteen digits; text after the seconds is ignored, because strptime stops there.
std::optional<std::time_t> parseStamp(const std::string& stamp) {
  std::tm parts{};
  if (stamp.size() < 14 || !::strptime(stamp.c_str(), "%Y%m%d%H%M%S", &parts)) return std::nullopt;
  // The fields are UTC, so timegm is the inverse of gmtime_r above; mktime would shift the result
  // by the local time zone.
  return ::timegm(&parts);
}

// "/a/b.txt" gives "/a" and "/a" gives "/". The root is its own parent, which ends the upward walk
// in write().
std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// With cwd "/a/b", the name "../c" becomes "/a/b/../c" and then "/a/c". An empty name yields cwd
// itself.
std::string resolvePath(const std::string& cwd, const std::string& name) {
  std::string joined = (!name.empty() && name[0] == '/') ? name : cwd + "/" + name;
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= joined.size()) {
    auto end = joined.find('/', start);
    if (end == std::string::npos) end = joined.size();
    std::string part = joined.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to pop, so a surplus ".." has no effect.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      // Skipping empty parts absorbs doubled slashes, such as the "//x" that cwd "/" produces.
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string path;
  for (const auto& part : parts) path += "/" + part;
  return path.empty() ? "/" : path;
}

FileStore::FileStore(std::string rootDirectory) : root_(std::move(rootDirectory)) {}

// The path brings its own leading slash: "/srv" and "/a" give "/srv/a".
std::string FileStore::real(const std::string& path) const { return root_ + path; }

bool FileStore::isFile(const std::string& path) const {
  // Passing an error code turns a failed lookup into false instead of an exception.
  std::error_code error;
  return onDisk() ? fs::is_regular_file(real(path), error) : files_.count(path) > 0;
}

bool FileStore::isDirectory(const std::string& path) const {
  std::error_code error;
  return onDisk() ? fs::is_directory(real(path), error) : directories_.count(path) > 0;
}

// An empty file gives an empty string; nullopt means there is no such file or it could not be
// opened.
std::optional<std::string> FileStore::read(const std::string& path) const {
  if (!onDisk()) {
    auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second.content;
  }
  if (!isFile(path)) return std::nullopt;
  std::string content;
  bool ok = readPieces(path, 0, [&](std::string_view piece) {
    content.append(piece);
    return true;
  });
  if (!ok) return std::nullopt;
  return content;
}

std::optional<std::int64_t> FileStore::size(const std::string& path) const {
  if (!isFile(path)) return std::nullopt;
  if (!onDisk()) return static_cast<std::int64_t>(files_.at(path).content.size());
  std::error_code error;
  auto bytes = fs::file_size(real(path), error);
  if (error) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

std::optional<std::string> FileStore::modificationTime(const std::string& path) const {
  if (!isFile(path)) return std::nullopt;
  if (!onDisk()) return files_.at(path).stamp;
  struct stat status {};
  if (::stat(real(path).c_str(), &status) != 0) return std::nullopt;
  return utcStamp(status.st_mtime);
}

bool FileStore::setModificationTime(const std::string& path, const std::string& stamp) {
  if (!isFile(path)) return false;
  // In memory the stamp is kept as given and comes back unchanged from modificationTime; on disk
  // it has to parse.
  if (!onDisk()) {
    files_[path].stamp = stamp;
    return true;
  }
  auto when = parseStamp(stamp);
  if (!when) return false;
  // utime sets access and modification time together, so both get the same value.
  utimbuf times{*when, *when};
  return ::utime(real(path).c_str(), &times) == 0;
}

std::vector<FileStore::Entry> FileStore::list(const std::string& path) const {
  std::vector<Entry> entries;
  if (isFile(path)) {
    entries.push_back({baseOf(path), size(path).value_or(0), false});
    return entries;
  }
  // A missing path and an empty directory both give an empty list; callers that care check
  // existence first.
  if (!isDirectory(path)) return entries;
  if (onDisk()) {
    std::error_code error;
    for (const auto& item : fs::directory_iterator(real(path), error)) {
      std::error_code ignored;
      bool directory = item.is_directory(ignored);
      auto bytes = directory ? 4096 : static_cast<std::int64_t>(item.file_size(ignored));
      entries.push_back({item.path().filename().string(), bytes, directory});
    }
  } else {
    // The root already ends in a slash, and a second one would match nothing.
    std::string prefix = path == "/" ? "/" : path + "/";
    for (const auto& [name, file] : files_)
      if (name.rfind(prefix, 0) == 0 && parentOf(name) == path)
        entries.push_back({baseOf(name), static_cast<std::int64_t>(file.content.size()), false});
    for (const auto& name : directories_)
      if (name != "/" && parentOf(name) == path) entries.push_back({baseOf(name), 4096, true});
  }
  // Directory iteration has no defined order, and the memory branch adds files before directories.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

void FileStore::write(const std::string& path, std::string content) {
  if (onDisk()) {
    std::ofstream out(real(path), std::ios::binary | std::ios::trunc);
    out << content;
    return;
  }
  // Creates missing parents from the bottom up. It can stop at the first one present, because a
  // known directory has its own parents in the set.
  for (auto dir = parentOf(path); directories_.insert(dir).second; dir = parentOf(dir)) {
  }
  files_[path] = MemoryFile{std::move(content), utcStamp(std::time(nullptr))};
}

// A sink that stops early still gives true.
bool FileStore::readPieces(const std::string& path, std::int64_t offset,
                           const std::function<bool(std::string_view)>& sink) const {
  if (!isFile(path)) return false;
  if (!onDisk()) {
    // This view points into the stored file, so the sink must not change that file.
    std::string_view content = files_.at(path).content;
    // A negative offset counts as zero, and one past the end yields no pieces.
    auto start = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int64_t>(offset, 0)),
                                       content.size());
    for (std::size_t at = start; at < content.size(); at += kPiece)
      if (!sink(content.substr(at, kPiece))) break;
    return true;
  }
  std::ifstream in(real(path), std::ios::binary);
  if (!in) return false;
  in.seekg(offset);
  std::string piece(kPiece, '\0');
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    // The last read usually falls short and ends the loop, but its bytes still have to be
    // delivered.
    auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0 || !sink(std::string_view(piece.data(), got))) break;
  }
  return true;
}

std::optional<FileStore::Upload> FileStore::beginUpload(const std::string& path,
                                                        std::int64_t offset, bool append) {
  if (isDirectory(path) || !isDirectory(parentOf(path))) return std::nullopt;
  Upload upload;
  upload.store_ = this;
  upload.path_ = path;
  if (onDisk()) {
    std::error_code error;
    // Resuming at 100 in a 500-byte file cuts it to 100, so append mode continues at the right
    // byte.
    if (!append && offset > 0 && isFile(path))
      fs::resize_file(real(path), static_cast<std::uintmax_t>(offset), error);
    bool keep = append || (offset > 0 && isFile(path));
    upload.file_.open(real(path), std::ios::binary | (keep ? std::ios::app : std::ios::trunc));
    if (!upload.file_) return std::nullopt;
    return upload;
  }
  // Works on a copy, so readers see the old content until finish().
  if (auto existing = read(path)) {
    if (append)
      upload.content_ = *existing;
    else
      upload.content_ = existing->substr(
          0, std::min<std::size_t>(existing->size(),
                                   static_cast<std::size_t>(std::max<std::int64_t>(offset, 0))));
  }
  return upload;
}

bool FileStore::Upload::add(std::string_view bytes) {
  if (file_.is_open())
    return static_cast<bool>(file_.write(bytes.data(), static_cast<std::streamsize>(bytes.size())));
  content_.append(bytes);
  return true;
}

// Call once: in memory the content is moved into the store, which also stamps it with the current
// time.
void FileStore::Upload::finish() {
  if (file_.is_open()) {
    file_.close();
    return;
  }
  store_->write(path_, std::move(content_));
}

bool FileStore::remove(const std::string& path) {
  if (!isFile(path)) return false;
  std::error_code error;
  if (onDisk()) return fs::remove(real(path), error);
  files_.erase(path);
  return true;
}

bool FileStore::rename(const std::string& from, const std::string& to) {
  if (!isFile(from) && !isDirectory(from)) return false;
  if (!isDirectory(parentOf(to))) return false;
  if (onDisk()) {
    std::error_code error;
    fs::rename(real(from), real(to), error);
    return !error;
  }
  if (isDirectory(from)) return false;  // renaming directories is not needed by the tests
  auto node = files_.extract(from);
  node.key() = to;
  // Replaces an existing target file, as a rename on disk does.
  files_.insert_or_assign(to, std::move(node.mapped()));
  return true;
}

// Unlike write(), this does not create missing parents.
bool FileStore::makeDirectory(const std::string& path) {
  if (isFile(path) || isDirectory(path) || !isDirectory(parentOf(path))) return false;
  std::error_code error;
  if (onDisk()) return fs::create_directory(real(path), error);
  directories_.insert(path);
  return true;
}

bool FileStore::removeDirectory(const std::string& path) {
  // Keeping the root guarantees that the walk in write() ends.
  if (path == "/" || !isDirectory(path) || !list(path).empty()) return false;
  std::error_code error;
  if (onDisk()) return fs::remove(real(path), error);
  directories_.erase(path);
  return true;
}

}  // namespace pellux::test

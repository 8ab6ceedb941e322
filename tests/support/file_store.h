#pragma once

// The files a ScriptedFtpServer serves: kept in memory, or the real tree
// below a root directory. Paths are absolute and normalised ("/a/b.txt").

#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellux::test {

// Resolves `name` against the directory `cwd`, collapsing "." and "..";
// never climbs above "/".
std::string resolvePath(const std::string& cwd, const std::string& name);

class FileStore {
 public:
  struct Entry {
    std::string name;
    std::int64_t size = 0;
    bool directory = false;
  };

  explicit FileStore(std::string rootDirectory);
  bool onDisk() const { return !root_.empty(); }

  bool isFile(const std::string& path) const;
  bool isDirectory(const std::string& path) const;
  std::optional<std::string> read(const std::string& path) const;
  std::optional<std::int64_t> size(const std::string& path) const;
  // "YYYYMMDDhhmmss" in UTC.
  std::optional<std::string> modificationTime(const std::string& path) const;
  bool setModificationTime(const std::string& path, const std::string& stamp);
  // The entries of a directory, or the file itself, sorted by name.
  std::vector<Entry> list(const std::string& path) const;

  void write(const std::string& path, std::string content);
  // Feeds the content from `offset` on, in pieces, to `sink` (which returns
  // false to stop); false when the file is missing.
  bool readPieces(const std::string& path, std::int64_t offset,
                  const std::function<bool(std::string_view)>& sink) const;

  // An upload in progress: keeps the first `offset` bytes (or all of them
  // when appending) and adds what arrives.
  class Upload {
   public:
    bool add(std::string_view bytes);
    void finish();

   private:
    friend class FileStore;
    FileStore* store_ = nullptr;
    std::string path_;
    std::string content_;  // in-memory mode
    std::ofstream file_;   // root-directory mode
  };
  std::optional<Upload> beginUpload(const std::string& path, std::int64_t offset, bool append);

  bool remove(const std::string& path);
  bool rename(const std::string& from, const std::string& to);
  bool makeDirectory(const std::string& path);
  bool removeDirectory(const std::string& path);

 private:
  struct MemoryFile {
    std::string content;
    std::string stamp;
  };
  std::string real(const std::string& path) const;  // root-directory mode

  std::string root_;
  std::map<std::string, MemoryFile> files_;
  std::set<std::string> directories_{"/"};
};

}  // namespace pellux::test

// A fresh folder under the system's temporary folder, removed with its
// content when the object goes.
#pragma once

#include <string>

namespace quvtest {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // With a trailing "/".
  const std::string& path() const { return Path; }
  std::string file(const std::string& name) const { return Path + name; }

 private:
  std::string Path;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace quvtest

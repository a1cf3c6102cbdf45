/*
 * Makes a uniquely named folder under the system temporary folder and deletes it with all its
 * content on destruction; the free functions read or replace a whole file as raw bytes.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quvtest {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quvtest-XXXXXX").string();
  // mkdtemp fills in the XXXXXX inside pattern's own buffer, so pattern then names the created
  // folder.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  Path = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(Path, ec);
}

std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void WriteWholeFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

}  // namespace quvtest

#pragma once
// Archives for the package tests, written by the independent Python zip writer,
// and Python's own reading of the archives we write.
#include <stdio.h>
#include <sys/wait.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testutil.h"

namespace vorn::test {

// One member of an archive for tests/tools/zipwriter.py.
struct ZipEntry {
  std::string name;      // stored name bytes (see `encoding`)
  std::string data;      // content
  std::string extra;     // further JSON members, e.g. "\"encrypted\": true"
  std::string encoding;  // "cp1252" to store `name` as Windows-1252, else UTF-8
};

inline std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char buffer[8];
      snprintf(buffer, sizeof buffer, "\\u%04x", c);
      out += buffer;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

inline std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Runs a command, returning its standard output; `status` gets the exit code.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    if (status) *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

inline std::string Quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Writes `zip_path` from the entries with the Python writer; false when it failed.
inline bool WriteZip(const TempDir& scratch, const std::string& zip_path,
                     const std::vector<ZipEntry>& entries) {
  std::string json = "{\"entries\": [";
  for (size_t i = 0; i < entries.size(); ++i) {
    const ZipEntry& e = entries[i];
    if (i) json += ", ";
    json += "{";
    if (e.encoding == "cp1252") {
      json += "\"name_hex\": " + JsonString(Hex(e.name)) + ", \"utf8_flag\": false";
    } else {
      json += "\"name_hex\": " + JsonString(Hex(e.name));
      bool ascii = true;
      for (unsigned char c : e.name) ascii = ascii && c < 0x80;
      json += std::string(", \"utf8_flag\": ") + (ascii ? "false" : "true");
    }
    json += ", \"data_hex\": " + JsonString(Hex(e.data));
    if (!e.extra.empty()) json += ", " + e.extra;
    json += "}";
  }
  json += "]}";
  std::string spec = scratch.Write("zipspec.json", json);
  int status = 0;
  RunCommand(std::string(VORN_PYTHON) + " " +
                 Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/zipwriter.py") + " " +
                 Quoted(spec) + " " + Quoted(zip_path),
             &status);
  return status == 0;
}

// Writes the damaged and hostile variants of the package `good` into `folder`
// (tests/tools/make_hostile_packages.py: <case>.spo, members sized from `cap`).
inline bool WriteHostilePackages(const std::string& good, const std::string& folder, uint64_t cap) {
  int status = 0;
  RunCommand(std::string(VORN_PYTHON) + " " +
                 Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/make_hostile_packages.py") +
                 " " + Quoted(good) + " " + Quoted(folder) + " " + std::to_string(cap),
             &status);
  return status == 0;
}

// Python's zipfile listing: one "name\tutf8flag\tsha256" line per member.
inline std::vector<std::string> PythonZipListing(const std::string& zip_path, int* status) {
  std::string out = RunCommand(
      std::string(VORN_PYTHON) + " " +
          Quoted(std::string(VORN_SOURCE_DIR) + "/tests/tools/ziplist.py") + " " + Quoted(zip_path),
      status);
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    lines.push_back(out.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

}  // namespace vorn::test

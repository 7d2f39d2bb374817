#include "platform/secret.h"

#include <errno.h>
#include <fcntl.h>
#include <sodium.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include "platform/base64.h"
#include "platform/files.h"
#include "platform/folders.h"

namespace vorn::platform {
namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// The key is wiped from memory whatever way the caller leaves.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool SodiumReady(std::string* error) {
  if (sodium_init() >= 0) return true;
  if (error) *error = "the cryptography library cannot start";
  return false;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

enum class KeyFile { kRead, kMissing, kUnusable };

KeyFile ReadKey(const std::string& path, Key& key, std::string* error) {
  // Through the seam: a key file the system fails to read is no missing one, and a test
  // fails its calls as a failing disk would.
  int fd = OpenFile(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return KeyFile::kMissing;
    if (error) *error = "cannot read the key file " + path + ": " + strerror(errno);
    return KeyFile::kUnusable;
  }
  struct stat st {};
  if (!LookAtOpen(fd, st)) {
    const int failure = errno;
    close(fd);
    if (error) *error = "cannot read the key file " + path + ": " + strerror(failure);
    return KeyFile::kUnusable;
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd);
    if (error) *error = "the key file " + path + " is not a regular file";
    return KeyFile::kUnusable;
  }
  // A key another user owns, or that others may read, protects nothing.
  if (st.st_uid != geteuid()) {
    close(fd);
    if (error) *error = "the key file " + path + " belongs to another user";
    return KeyFile::kUnusable;
  }
  if ((st.st_mode & 077) != 0) {
    close(fd);
    if (error) {
      char mode[8];
      snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
      *error = "the key file " + path + " can be read or changed by other users (mode " + mode +
               "): make it the user's alone (chmod 600) or remove it and store the password again";
    }
    return KeyFile::kUnusable;
  }
  const bool sized = size_t(st.st_size) == key.size();
  const bool got = sized && ReadAllAt(fd, key.data(), key.size(), 0);
  const int failure = errno;
  close(fd);
  if (got) return KeyFile::kRead;
  if (error) {
    // A read the system failed is no key of the wrong length.
    *error = sized && failure != 0 ? "cannot read the key file " + path + ": " + strerror(failure)
                                   : "the key file " + path + " is not a key of " +
                                         std::to_string(key.size()) + " bytes";
  }
  return KeyFile::kUnusable;
}

// A new random key, put in place only when no other writer made one first.
bool MakeKey(const std::string& path, Key& key, std::string* error) {
  std::string folder = FolderOf(path);
  if (!MakeFolders(folder, error)) return false;
  randombytes_buf(key.data(), key.size());
  std::string temp = path + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    if (error) *error = "cannot make the key file " + path + ": " + strerror(errno);
    return false;
  }
  bool written = fchmod(fd, 0600) == 0 &&
                 write(fd, key.data(), key.size()) == ssize_t(key.size()) && FsyncFile(fd);
  int write_errno = errno;
  close(fd);
  if (!written) {
    unlink(temp.c_str());
    if (error) *error = "cannot write the key file " + path + ": " + strerror(write_errno);
    return false;
  }
  int linked = link(temp.c_str(), path.c_str());
  int link_errno = errno;
  unlink(temp.c_str());
  if (linked != 0) {
    if (link_errno == EEXIST) return ReadKey(path, key, error) == KeyFile::kRead;
    if (error) *error = "cannot make the key file " + path + ": " + strerror(link_errno);
    return false;
  }
  // The key file is in place; should a crash lose it, the value it sealed cannot be
  // opened, which its reader reports (nothing of a panelist is sealed).
  (void)FsyncFolder(folder);
  return true;
}

}  // namespace

std::string SecretKeyPath() {
  return ConfigFolder() + "vorn/secret.key";
}

bool IsProtectedSecret(std::string_view stored) {
  return stored.substr(0, kProtectedPrefix.size()) == kProtectedPrefix;
}

std::optional<std::string> ProtectSecret(std::string_view clear, std::string* error,
                                         const std::string& key_path) {
  if (!SodiumReady(error)) return std::nullopt;
  std::string path = key_path.empty() ? SecretKeyPath() : key_path;
  KeyHolder k;
  switch (ReadKey(path, k.key, error)) {
    case KeyFile::kRead:
      break;
    case KeyFile::kMissing:
      if (!MakeKey(path, k.key, error)) return std::nullopt;
      break;
    case KeyFile::kUnusable:
      return std::nullopt;
  }
  std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                    clear.size());
  randombytes_buf(sealed.data(), crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(sealed.data() + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(clear.data()), clear.size(),
                        sealed.data(), k.key.data());
  return std::string(kProtectedPrefix) +
         EncodeBase64({reinterpret_cast<const char*>(sealed.data()), sealed.size()});
}

std::optional<std::string> UnprotectSecret(std::string_view stored, std::string* error,
                                           const std::string& key_path, bool* key_unusable) {
  if (key_unusable) *key_unusable = false;
  if (!IsProtectedSecret(stored)) return std::string(stored);
  if (!SodiumReady(error)) return std::nullopt;
  std::optional<std::string> decoded = DecodeBase64(stored.substr(kProtectedPrefix.size()));
  if (!decoded || decoded->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
    if (error) *error = "the protected value is damaged";
    return std::nullopt;
  }
  std::string path = key_path.empty() ? SecretKeyPath() : key_path;
  KeyHolder k;
  KeyFile read_key = ReadKey(path, k.key, error);
  if (read_key != KeyFile::kRead) {
    if (read_key == KeyFile::kMissing && error) *error = "the key file " + path + " is missing";
    if (key_unusable) *key_unusable = read_key == KeyFile::kUnusable;
    return std::nullopt;
  }
  const auto* sealed = reinterpret_cast<const unsigned char*>(decoded->data());
  const size_t length = decoded->size();
  size_t clear_size = length - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES;
  // Opened straight into the value returned: no copy of the clear text is left behind.
  std::optional<std::string> clear(std::in_place, clear_size, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(clear->data()),
                                 sealed + crypto_secretbox_NONCEBYTES,
                                 length - crypto_secretbox_NONCEBYTES, sealed, k.key.data()) != 0) {
    WipeSecret(*clear);
    if (error) *error = "the protected value cannot be opened with this user's key";
    return std::nullopt;
  }
  return clear;
}

void WipeSecret(std::string& secret) {
  // The whole buffer, not only the text: a string moved from keeps a short text in its
  // own buffer with its size set to 0.
  secret.resize(secret.capacity());
  sodium_memzero(secret.data(), secret.size());
  secret.clear();
}

}  // namespace vorn::platform

#pragma once
// A file this process cannot write, for as long as the object lives: its mode, and for root, whom
// the mode does not stop, the immutable attribute. `vale` is false where neither can be had.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace prova {

struct SolaLettura {
  std::string path;
  bool immutabile = false;

  explicit SolaLettura(std::string p) : path(std::move(p)) {
    chmod(path.c_str(), 0444);
    if (access(path.c_str(), W_OK) != 0) return;
    immutabile = attributo(true);
  }
  ~SolaLettura() {
    if (immutabile) attributo(false);
    chmod(path.c_str(), 0644);
  }
  SolaLettura(const SolaLettura&) = delete;
  SolaLettura& operator=(const SolaLettura&) = delete;
  bool vale() const { return immutabile || access(path.c_str(), W_OK) != 0; }

 private:
  bool attributo(bool acceso) const {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    int f = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &f) == 0;
    if (ok) {
      f = acceso ? (f | FS_IMMUTABLE_FL) : (f & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &f) == 0;
    }
    close(fd);
    return ok;
  }
};

}  // namespace prova

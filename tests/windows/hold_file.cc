// Holds a file open until a release file appears, so that the opens of
// other processes meet the holder's access and share mode:
//   hold_file MODE FILE READY RELEASE
// MODE is exclusive (read access, shared with nobody), reader (read access,
// shared with readers only) or writer (write access, shared with readers
// and writers). READY is created once the file is held. Paths are Windows
// paths.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

struct Mode {
  const char* name;
  DWORD access;
  DWORD share;
};

constexpr Mode kModes[] = {
    {"exclusive", GENERIC_READ, 0},
    {"reader", GENERIC_READ, FILE_SHARE_READ},
    {"writer", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE},
};

const Mode* ModeNamed(const char* name) {
  for (const Mode& mode : kModes) {
    if (std::strcmp(mode.name, name) == 0) return &mode;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const Mode* mode = argc == 5 ? ModeNamed(argv[1]) : nullptr;
  if (mode == nullptr) {
    std::fprintf(stderr, "usage: hold_file exclusive|reader|writer FILE READY RELEASE\n");
    return 2;
  }
  HANDLE held = CreateFileA(argv[2], mode->access, mode->share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_file: cannot open %s (%lu)\n", argv[2], GetLastError());
    return 1;
  }
  HANDLE ready = CreateFileA(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (ready == INVALID_HANDLE_VALUE) return 1;
  CloseHandle(ready);
  while (GetFileAttributesA(argv[4]) == INVALID_FILE_ATTRIBUTES) Sleep(20);
  CloseHandle(held);
  return 0;
}

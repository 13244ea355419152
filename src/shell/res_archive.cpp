// Finds the archive block among the executable's resources.
#include "shell/res_archive.h"

#include <windows.h>

namespace {
struct Block {
  const void* data = nullptr;
  int size = 0;
};

Block Find() {
  Block b;
  HMODULE self = GetModuleHandleW(nullptr);
  HRSRC res = FindResourceW(self, L"TARVOMI_ARCHIVE", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
  if (!res) return b;
  HGLOBAL mem = LoadResource(self, res);
  if (!mem) return b;
  b.data = LockResource(mem);
  b.size = b.data ? static_cast<int>(SizeofResource(self, res)) : 0;
  return b;
}

const Block& Archive() {
  static const Block block = Find();  // resources stay mapped for the process's life
  return block;
}
}  // namespace

const void* Res_ArchiveData() { return Archive().data; }
int Res_ArchiveSize() { return Archive().size; }

// Finds the archive block among the executable's resources.
#include "ui/res_archive.h"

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

Block g_override;  // a test's block, when set
bool g_overridden = false;
}  // namespace

const void* Res_ArchiveData() { return g_overridden ? g_override.data : Archive().data; }
int Res_ArchiveSize() { return g_overridden ? g_override.size : Archive().size; }

void Res_OverrideArchive(const void* data, int size)
{
    g_override.data = data;
    g_override.size = data ? size : 0;
    g_overridden = data != nullptr;
}

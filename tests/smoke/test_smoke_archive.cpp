// The executable carries the packed resource archive, byte for byte, as one block.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ui/res_archive.h"

TEST(SmokeArchive, EmbeddedBlockIsThePackedArchive) {
  ASSERT_NE(Res_ArchiveData(), nullptr);
  ASSERT_GT(Res_ArchiveSize(), 22);  // at least an end-of-central-directory record
  std::ifstream f(TARVOMI_ARCHIVE_FILE, std::ios::binary);
  ASSERT_TRUE(f.good());
  std::vector<char> disk((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(disk.size(), static_cast<size_t>(Res_ArchiveSize()));
  EXPECT_EQ(0, memcmp(disk.data(), Res_ArchiveData(), disk.size()));
  // Local file header signature, and the "encrypted" flag on the first entry.
  const auto* p = static_cast<const unsigned char*>(Res_ArchiveData());
  EXPECT_EQ(0, memcmp(p, "PK\x03\x04", 4));
  EXPECT_TRUE(p[6] & 1) << "entries must be stored encrypted";
}

// The resource archive (layouts, item templates, pictures) compiled into the
// executable as one RCDATA block.
#pragma once

// Start and length of the archive; nullptr and 0 when the module carries none.
const void* Res_ArchiveData();
int Res_ArchiveSize();
// Tests only: serve another block in place of the embedded one (nullptr, 0
// restores it). The block must outlive its use.
void Res_OverrideArchive(const void* data, int size);

// The resource archive (layouts, item templates, pictures) compiled into the
// executable as one RCDATA block.
#pragma once

// Start and length of the archive; nullptr and 0 when the module carries none.
const void* Res_ArchiveData();
int Res_ArchiveSize();

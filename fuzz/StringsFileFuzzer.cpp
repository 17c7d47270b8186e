// Any bytes as a bundle's InfoPlist.strings: a table or nothing, never a crash.
#include "FuzzInput.h"

#include "catalog/StringsFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)vexlin::StringsFile::parse(vexlin::fuzz::bytesOf(data, size));
    return 0;
}

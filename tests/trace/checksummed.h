// Expected coverage files as the tests write them, with the checksums
// that a merge puts behind their DA lines filled in from the sources.
#pragma once

#include <string>

// The tracefile text with each "DA:LINE,HITS" line followed by the
// "#checksum:LINE,CHECKSUM" of line LINE of its record's source file as it
// reads now (none where the file has no such line), as a merge writes it.
std::string checksummed(const std::string& tracefile);

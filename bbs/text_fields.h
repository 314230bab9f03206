// The BBS's stored texts and padded file names, turned into plain ones.
#pragma once

#include <string>
#include <string_view>

namespace qvb::bbs {

// A BBS text field: a length byte (128 and up count as 0), then that many
// characters, with colour codes (byte 3 or '^' and the byte after it) in
// them. `field` runs from the field's offset to the end of its record, so a
// length byte larger than the field's room reads on into the fields after it
// but never past the record. The plain text ends at its first NUL byte.
std::string stripColourCodes(std::string_view field);
// The same into `plain`, whose room is kept.
void stripColourCodes(std::string_view field, std::string& plain);

// 'README  .TXT' -> 'README.TXT', 'FILE    .   ' -> 'FILE.'; a name without
// a dot gets one at its end.
std::string compactFileName(std::string_view padded);

// compactFileName(stripColourCodes(field)) into `fileName`, whose room is
// kept: the name of every listing entry is made this way.
void plainFileName(std::string_view field, std::string& fileName);

// Ends a line read from a text file at its first line feed.
void cutAtNewline(std::string& line);

// The blank and the bytes 9 to 13, as the C library's white space.
bool isWhiteSpace(char c);
// The first word of a text, as "%s" reads it: white space skipped, then the
// characters up to the next white space. Empty when there is none.
std::string_view firstWord(std::string_view text);

}  // namespace qvb::bbs

// The lines of a duplicate list read for their first words, against the
// names of an area's listing: as one reader reads them, or, for a long
// list, in parts read side by side, which find the same. The reading in
// parts is the fast form; scanLines over the whole list is the plain form
// the tests hold it to.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hatch/short_name_set.h"
#include "platform/dos.h"

namespace qvb::hatch {

// Where the lines ended, for the index to read on from later.
struct LinesRead {
  int error = 0;  // a read failed: the list may name any file
  bool endedByCtrlZ = false;
  // The last piece ended at the file's end, before a line feed and before
  // 127 characters: bytes added to the file would belong to it.
  bool open = false;
  // The open piece's first word, not marked: an append could still make
  // it another.
  bool hasOpenWord = false;
  ShortName openWord;
  std::int64_t lastStart = 0;  // where the open piece started, when `open`
  // The file offset of the next byte; after a Ctrl-Z, somewhere past it.
  std::int64_t end = 0;
};

// Sets hatched[place] for each name of `names` that is the first word of
// a piece from where `reader` stands to the list's end, but an open last
// piece.
LinesRead scanLines(const ShortNameSet& names, dos::TextReader& reader, char* hatched);

// How a long list is cut into parts.
struct PartPlan {
  std::int64_t partMin = std::int64_t{1} << 20;  // bytes of the list a part has at least
  std::size_t partsMax = 0;                      // 0: one a processor, at most 8
};

// scanLines for a list long enough to be read in parts side by side, from
// where `reader` stands (its buffer empty) to the end; `reader` is left
// where it stands. False when the list is too short, the host has one
// processor, a read fails while the list is cut into parts, or the list
// changed under the parts: nothing is marked then, and the list is to be
// read by scanLines.
bool scanLinesInParts(const ShortNameSet& names, dos::TextReader& reader, char* hatched,
                      LinesRead& read, const PartPlan& plan = {});

}  // namespace qvb::hatch

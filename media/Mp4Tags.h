// The MP4 metadata boxes: the item list inside "meta" in the movie's user data, and the
// "uuid" box carrying the analysis tag, read into and built from CMediaTags.
#pragma once

#include <cstdint>

#include "foundation/FileStream.h"
#include "foundation/Str.h"

namespace velmor {

class CMediaTags;
class CXBuffer;

// Reads the tags out of a copy of the "udta" box (header included). 0 for no copy or one
// that is not a "udta" box of nonzero size, else 1; damage ends the walk quietly, keeping
// what was read before it.
int Mp4Tags_Read(const CXBuffer* udta, CMediaTags& tags);
// One box at the stream's position, which must end by end (the enclosing box's end). 0
// when its size is 0, cannot be read or leaves the enclosing box.
int Mp4Tags_ReadBox(CFileStream& stream, CMediaTags& tags, int64_t end);
// The items of an "ilst" box whose payload starts at the stream's position.
void Mp4Tags_ReadItems(int64_t payloadSize, CFileStream& stream, CMediaTags& tags);
// A "uuid" box's payload at the stream's position: the analysis tag when the identifier
// is ours, else nothing.
void Mp4Tags_ReadAnalysisBox(CFileStream& stream, int64_t payloadSize, CMediaTags& tags);

// The samples of an AAC track around what it presents: the encoder's priming in front,
// the padding of its last frame behind, and the presented samples between.
struct Mp4Gapless {
    int64_t priming = 0;
    int64_t padding = 0;
    int64_t samples = 0;
};

// The complete "meta" box for the tags, with the analysis box when the record carries
// analysis values, a lead-in or a length; the caller owns the block. With gapless, the
// "iTunSMPB" item that tells players of audio files the priming and padding to skip.
// Null only when memory runs out.
HeapBlock Mp4Tags_Build(const CMediaTags& tags, int64_t& size, const Mp4Gapless* gapless = nullptr);
// Appends one item: a text, or with integer the text as a 16-bit whole number.
void Mp4Tags_WriteItem(uint32_t type, CFileStream& stream, const CStr& text, bool integer);
void Mp4Tags_WriteAnalysisBox(CFileStream& stream, const CStr& text);

// The name of a "gnre" number (1 for the first genre); empty outside the list.
CStr Mp4Tags_GenreName(int32_t number);

}  // namespace velmor

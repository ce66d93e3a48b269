/*
 * Stores and parses the audio summary: a header, then the peaks, marks, tempo and seek index, with
 * a checksum trailer. Storing and loading share the record serializers, so the order of fields in
 * Store must match LoadHeader and LoadRecords. AudioSummary_Parse turns file and memory exceptions
 * into false, and its caller still has to check the version and the data flag.
 */
#include "analysis/AudioSummary.h"

#include <new>

#include "analysis/SoloMarks.h"
#include "analysis/TempoAnalyzer.h"
#include "foundation/AppVersion.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"

namespace velmor {

// The analyzer is made at once because Store and LoadRecords use it without a null test.
CAudioSummary::CAudioSummary() : tempo(std::make_unique<CTempoAnalyzer>()) {}

CAudioSummary::~CAudioSummary() = default;

void CAudioSummary::LoadHeader(CBinArchive& archive)
{
    CStr header;
    archive.ReadString(header);  // for people reading the file; never compared
    version = archive.ReadUInt();
    if (version <= kAudioSummaryRefused) throw CExcptFile(kFileTooOld);
    dataFlag = archive.ReadInt();
    // The time is in the file only for flag 1, as Store writes it; reading it otherwise would
    // shift every later field.
    dataTime = dataFlag == 1 ? archive.ReadUInt64() : 0;
}

void CAudioSummary::LoadRecords(CBinArchive& archive)
{
    peaks.Serialize(archive);
    CSoloMarks::Load(archive, marks);
    tempo->Serialize(archive);
    AudioSeekIndex_Serialize(archive, seekIndex);
}

void CAudioSummary::Store(CBinArchive& archive, int32_t flag, FileTime time)
{
    CStr header;
    header.Format(u"Velmor %s Audio preprocessed data", FormatVersion(GetAppVersion()).GetString());
    archive.WriteString(header);
    archive.WriteUInt(GetAppVersion());
    archive.WriteInt(flag);
    if (flag == 1) archive.WriteUInt64(time);
    peaks.Serialize(archive);
    CSoloMarks::Load(archive, marks);
    tempo->Serialize(archive);
    AudioSeekIndex_Serialize(archive, seekIndex);
    archive.CrcTrailer();
}

void AudioSeekIndex_Serialize(CBinArchive& archive, std::vector<AudioSeekEntry>& index)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        archive.WriteInt(int32_t(index.size()));
        for (const AudioSeekEntry& entry : index) {
            archive.WriteDouble(entry.cacheTime);
            archive.WriteDouble(entry.sourceTime);
        }
        chunk.End();
        return;
    }
    const int32_t count = archive.ReadInt();
    CFileStream* stream = archive.GetStream();
    const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength();
    // Checks the count against the bytes left before anything is allocated, so a damaged count
    // cannot ask for a huge table. The product is formed in 64 bits to keep it from wrapping.
    if (count < 0 || int64_t(count) * int64_t(kAudioSeekEntryBytes) > end - stream->GetPosition())
        throw CExcptFile(kFileShortRead);
    index.clear();
    index.resize(size_t(count));
    for (AudioSeekEntry& entry : index) {
        entry.cacheTime = archive.ReadDouble();
        entry.sourceTime = archive.ReadDouble();
    }
    chunk.End();
}

bool AudioSummary_Parse(const uint8_t* data, size_t size, CAudioSummary& summary)
{
    CBinArchive archive;
    archive.OpenMemoryRead(data, size);
    try {
        // When reading, the trailer is dealt with before the first field, though Store writes it
        // last.
        archive.CrcTrailer();
        summary.LoadHeader(archive);
        // A version above the refused one but below the first usable yields true with no records
        // loaded; LoadCache then turns it down by its version.
        if (summary.version >= kAudioSummaryFirstUsable) summary.LoadRecords(archive);
        return true;
    } catch (const CExcptFile&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace velmor

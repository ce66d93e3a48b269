/*
 * Turns 16-bit stereo audio into a sorted list of segment marks and answers lookups in it,
 * forwards or mirrored for reverse play. Init prepares the analyser and its store, AddBuffer or
 * AddSamples feed it, and Finish copies the marks out; Serialize and SetMarks fill the same list
 * without analysis. Each of these paths ends in BuildReverse, so the two lists always describe the
 * same marks. Both must stay in ascending order of start, because the lookups search by halving.
 */
#include "analysis/SoloMarks.h"

#include <algorithm>

#include "analysis/SegAnalyzer.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/AudioBuffer.h"
#include "qirn/QirnSignal.h"

namespace velmor {
namespace {

// Equals the step the analyser takes after a mark without a length, so the length reported for
// such a mark reaches to the next one.
constexpr int32_t kDefaultLength = 500;

// Binary search over marks sorted by start: the index of an exact match, else -1 with
// the neighbours below and above (-1 where there is none).
int32_t SortedFind(const std::vector<SegMark>& marks, int32_t key, int32_t& lower, int32_t& upper)
{
    // lo and hi start just outside the list and close in: marks up to lo start below the key,
    // marks from hi on start above it. With starts 0, 500, 1000, 1500 and key 1200, the search
    // ends with lo 2 and hi 3.
    int32_t lo = -1, hi = int32_t(marks.size());
    while (hi - lo > 1) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (key == marks[size_t(mid)].start) {
            lower = upper = mid;
            return mid;
        }
        if (key < marks[size_t(mid)].start)
            hi = mid;
        else
            lo = mid;
    }
    lower = lo;
    upper = hi < int32_t(marks.size()) ? hi : -1;
    return -1;
}

}  // namespace

CSoloMarks::CSoloMarks() = default;
CSoloMarks::~CSoloMarks() = default;

bool CSoloMarks::Create(std::unique_ptr<CSoloMarks>& owner, int32_t sampleRate)
{
    owner = std::make_unique<CSoloMarks>();
    // The owner holds an object even when this returns false; without an analyser it refuses
    // samples.
    return owner->Init(sampleRate);
}

void CSoloMarks::Load(CBinArchive& archive, std::unique_ptr<CSoloMarks>& owner)
{
    CArchiveChunk chunk(archive);
    // An object that is already there is reused and its marks are replaced.
    if (!owner) owner = std::make_unique<CSoloMarks>();
    owner->Serialize(archive);
    chunk.End();
}

bool CSoloMarks::Init(int32_t sampleRate)
{
    m_forward.clear();
    m_reverse.clear();
    // The analyser goes before the store is replaced, since it holds a plain pointer to the store.
    m_analyzer.reset();
    m_store = std::make_unique<CSegMarkStore>();
    m_store->SetSize(kStoreSize);
    m_store->Reset();
    const bool ok = CSegAnalyzer::Create(m_analyzer, m_store.get(), float(sampleRate), kBlockFrames, 2) == 0;
    m_left.assign(kBlockFrames, 0.0f);
    m_right.assign(kBlockFrames, 0.0f);
    return ok;
}

bool CSoloMarks::AddBuffer(const CAudioBuffer& buffer)
{
    const int32_t layout = buffer.GetLayout();
    if ((layout != kLayoutInterleaved16 && layout != kLayoutRawPcm) || buffer.GetChannels() != 2 ||
        buffer.GetSampleBits() != 16)
        return false;
    // 1000 frames make 1000 * 2 * 2 = 4000 bytes, which AddSamples turns back into 1000 frames.
    const int64_t bytes = int64_t(buffer.GetValidFrames()) * buffer.GetChannels() * ((buffer.GetSampleBits() + 7) / 8);
    return AddSamples(bytes, reinterpret_cast<const int16_t*>(buffer.GetDataPtr()));
}

bool CSoloMarks::AddSamples(int64_t byteCount, const int16_t* samples)
{
    // There is no analyser before Init or after Finish, so samples are refused then.
    if (!m_analyzer) return false;
    // Four bytes make one stereo frame; a trailing part of a frame is ignored.
    int64_t frames = byteCount / 4;
    if (frames > 0 && !samples) return false;
    float* planes[2] = {m_left.data(), m_right.data()};
    while (frames > 0) {
        // The planes hold kBlockFrames samples each, which is also the largest block the analyser
        // accepts.
        const auto n = int32_t(std::min<int64_t>(frames, kBlockFrames));
        Qirn_SplitScaled16s32f(samples, 2, n, planes, 1.0f / 32768.0f);
        if (m_analyzer->Process(planes, n) != 0) return false;
        samples += 2 * int64_t(n);
        frames -= n;
    }
    return true;
}

bool CSoloMarks::Finish()
{
    // The marks are written to the store only here, so this has to come before the copy below. The
    // store itself stays, and a second call copies the same marks again.
    if (m_analyzer) m_analyzer->EndInput();
    m_analyzer.reset();
    m_left = {};
    m_right = {};
    m_forward.clear();
    if (m_store) {
        const int32_t n = m_store->GetCount();
        m_forward.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i) m_forward.push_back(SegMark{m_store->GetStart(i), m_store->GetLength(i)});
    }
    BuildReverse();
    return true;
}

void CSoloMarks::SetMarks(std::vector<SegMark> marks)
{
    // The order is not checked here: the caller must pass marks sorted by start.
    m_forward = std::move(marks);
    BuildReverse();
}

void CSoloMarks::BuildReverse()
{
    m_reverse.clear();
    if (m_forward.empty()) return;
    const int32_t last = m_forward.back().start;
    m_reverse.reserve(m_forward.size());
    // Starts 0, 500, 1100 become 0, 600, 1100, ascending again. Reverse index i is forward index n
    // - 1 - i, and each mark keeps its own length.
    for (auto it = m_forward.rbegin(); it != m_forward.rend(); ++it)
        m_reverse.push_back(SegMark{last - it->start, it->length});
}

void CSoloMarks::Serialize(CBinArchive& archive)
{
    CArchiveChunk chunk(archive);
    if (archive.IsStoring()) {
        // Only the forward list is stored; the mirrored one is rebuilt on loading.
        archive.WriteInt(int32_t(m_forward.size()));
        for (const SegMark& mark : m_forward) {
            archive.WriteInt(mark.start);
            archive.WriteInt(mark.length);
        }
        chunk.End();
        return;
    }
    m_forward.clear();
    m_reverse.clear();
    const int32_t count = archive.ReadInt();
    CFileStream* stream = archive.GetStream();
    const int64_t end = chunk.GetLength() > 0 ? chunk.GetStart() + chunk.GetLength() : stream->GetLength();
    // Checked before memory is reserved, so a damaged count cannot ask for more than the bytes
    // present: 3 marks need 24 bytes. A chunk without a length is bounded by the end of the
    // stream.
    if (count < 0 || int64_t(count) * int64_t(sizeof(SegMark)) > end - stream->GetPosition())
        throw CExcptFile(kFileShortRead);
    m_forward.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        SegMark mark;
        mark.start = archive.ReadInt();
        mark.length = archive.ReadInt();
        // The analyser gives positions in order from 0: marks out of order would break the
        // lookups and the mirrored positions.
        if (mark.start < 0 || (!m_forward.empty() && mark.start < m_forward.back().start)) {
            m_forward.clear();
            m_reverse.clear();
            throw CExcptFile(kFileShortRead);
        }
        m_forward.push_back(mark);
    }
    BuildReverse();
    chunk.End();
}

int32_t CSoloMarks::FindNearest(bool reverse, int32_t position) const
{
    const std::vector<SegMark>& marks = List(reverse);
    int32_t lower = -1, upper = -1;
    const int32_t exact = SortedFind(marks, position, lower, upper);
    if (exact >= 0) return exact;
    // Positions before the first mark or after the last have no neighbour on one side and give -1.
    if (lower < 0 || upper < 0) return -1;
    const int64_t below = int64_t(position) - marks[size_t(lower)].start;
    const int64_t above = int64_t(marks[size_t(upper)].start) - position;
    // A tie goes to the lower mark: between 1000 and 1500, position 1250 gives 1000 and 1251 gives
    // 1500.
    return above < below ? upper : lower;
}

int32_t CSoloMarks::GetSegStart(int32_t index, bool reverse) const
{
    const std::vector<SegMark>& marks = List(reverse);
    if (marks.empty()) return 0;
    // Clamping turns the -1 of a failed FindNearest into the first mark, and an index past the end
    // into the last.
    return marks[size_t(std::clamp(index, 0, int32_t(marks.size()) - 1))].start;
}

int32_t CSoloMarks::GetSegLength(int32_t index, bool reverse) const
{
    const std::vector<SegMark>& marks = List(reverse);
    if (marks.empty()) return kDefaultLength;
    const int32_t length = marks[size_t(std::clamp(index, 0, int32_t(marks.size()) - 1))].length;
    return length < 0 ? kDefaultLength : length;
}

}  // namespace velmor

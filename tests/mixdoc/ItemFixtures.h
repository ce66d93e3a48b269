// Item records as older program versions stored them, written field by field beside the
// serialisers under test.
#pragma once

#include <vector>

#include "FixtureWriter.h"

namespace velmor {

struct SegmentFixture {
    double localStart, length, mediaIn, mediaOut;
    float rate;
};

struct ItemFixture {
    const char16_t* path = u"/missing/take.wav";
    int32_t mediaType = 0;
    double start = 4.0;
    double mediaIn = 1.0;
    double mediaOut = 9.0;
    int32_t mode = 2;
    float rate = 1.0f;
    std::vector<SegmentFixture> segments{{0.0, 8.0, 1.0, 9.0, 1.0f}};
    float bpm = 120.0f;  // written from 4.0.160 on
};

// The per-item slots of version v: fades of 0.5 and 0.25 s, no slot filled.
inline void WriteSlotsFixture(CFixtureWriter& w, uint32_t v)
{
    w.BaseChunk(v).BeginChunk(v);
    if (v <= 0x040000F4) w.Int(0);
    w.Double(0.5).Double(0.5).Int(1).Double(0.5).Int(1);
    w.Double(0.25).Double(0.25).Int(1).Double(0.25).Int(1);
    w.Int(0);
    if (v > 0x0332003D) w.Int(0).Int(0);
    if (v >= 0x04010004) w.Int(1).Int(1);
    w.EndChunk();
}

// An item body of version v: volume 80 of 150, pan -20, collage member 1, not on top.
inline Bytes WriteItemFixture(uint32_t v, const ItemFixture& f)
{
    CFixtureWriter w;
    w.BaseChunk(v, 0, 3).BeginChunk(v);
    if (v > 0x0200006C) w.Int(f.mediaType);
    w.Text(f.path).Int(f.mediaType).Double(f.start).Float(1.0f).Double(f.mediaIn).Double(f.mediaOut);
    w.Int(5).Int(f.mode).Float(f.rate);
    if (v <= 0x040000F4) w.Int(-1);
    w.Int(0).Int(1).Float(80.0f).Float(150.0f).Float(-20.0f).Int(0);
    double length = 0.0;
    for (const SegmentFixture& s : f.segments) length += s.length;
    w.Double(length).Int(int32_t(f.segments.size()));
    for (const SegmentFixture& s : f.segments)
        w.Double(s.localStart).Double(s.length).Double(s.mediaIn).Double(s.mediaOut).Float(s.rate).Int(0);
    WriteEnvelopeFixture(w, v);
    if (v > 0x0200006C) {
        WriteSlotsFixture(w, v);
        w.Float(0.1f).Float(0.2f).Float(1.5f).Float(0.5f).Float(0.5f).Int(1).Int(0).Float(90.0f);
        w.Int(1).Int(0);
        if (v <= 0x040000F4) w.Int(-1);
    }
    if (v >= 0x040000A0) w.Float(f.bpm);
    w.EndChunk();
    return w.Get();
}

}  // namespace velmor

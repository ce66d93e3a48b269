// Target of the recording dialog's stored capture device: the device record's name, its
// media type in the stored layout, the format block and the device's state, as a damaged
// settings store hands them back. A record that loads must store again, and its format
// must name a picture of a sane size.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzEntry.h"
#include "FuzzSeeds.h"
#include "engine/CaptureDevice.h"
#include "foundation/ArchiveChunk.h"
#include "foundation/BinArchive.h"
#include "foundation/Exceptions.h"
#include "media/MediaType.h"

namespace velmor {
namespace {

void RunCaptureDevice(const uint8_t* data, size_t size)
{
    CCaptureDevice device(0, int32_t(size & 1));
    CBinArchive in;
    in.OpenMemoryRead(data, size);
    try {
        device.Serialize(in);
    } catch (const CExcptFile&) {
        return;
    }
    const MediaType& type = device.GetMediaType();
    if (type.width < 0 || type.width > kMediaMaxVideoSide || std::abs(type.height) > kMediaMaxVideoSide) std::abort();
    CBinArchive out;
    out.OpenMemoryWrite(0);
    device.Serialize(out);
}

std::string Record(const char* name, const MediaType& type, const std::vector<uint8_t>& state)
{
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    CArchiveChunk chunk(ar);
    ar.WriteString(CStr(name));
    ar.WriteBytes(&type.majorType, 16);
    ar.WriteBytes(&type.subtype, 16);
    ar.WriteInt(1);
    ar.WriteInt(0);
    ar.WriteUInt(uint32_t(type.sampleSize));
    ar.WriteBytes(&type.formatType, 16);
    ar.WriteUInt(0);
    ar.WriteUInt(uint32_t(type.format.size()));
    ar.WriteUInt(1);
    ar.WriteBytes(type.format.data(), type.format.size());
    ar.WriteInt(int32_t(state.size()));
    ar.WriteBytes(state.data(), state.size());
    chunk.End();
    return StoredBytes(ar);
}

void CaptureDeviceSeeds(std::vector<std::string>& out)
{
    out.push_back(Record("Line In", MediaType_Pcm(44100, 2, 16), {}));
    out.push_back(Record("Desk Camera", MediaType_Rgb24(640, -480, 333333), {1, 0, 0, 0, 9, 0x98, 0, 0, 5, 0, 0, 0}));
    CCaptureDevice none(0, 0);
    CBinArchive ar;
    ar.OpenMemoryWrite(0);
    none.Serialize(ar);
    out.push_back(StoredBytes(ar));
}

}  // namespace

const FuzzTarget kFuzzCaptureDeviceTarget{"capturedevice", RunCaptureDevice, CaptureDeviceSeeds};

}  // namespace velmor

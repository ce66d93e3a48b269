// Writes the slide-show presets that ship with the program into the folder named on the
// command line, through the store's own writer, so that they carry the current file
// format and a valid trailer. Timing and crossfade shape only: the effect catalogues
// belong to the running program.
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "editors/SlideShowPresets.h"
#include "foundation/Exceptions.h"
#include "mixdoc/SpecSlideShowPreset.h"

namespace {

struct BuiltInPreset {
    const char16_t* name;
    double seconds;
    double crossfade;  // a fraction of the segment length
    int32_t shape;
};

constexpr BuiltInPreset kPresets[] = {
    {u"Standard", 5.0, 0.25, 1},
    {u"Quick Cuts", 2.0, 0.0, 1},
    {u"Slow Dissolve", 8.0, 0.5, 2},
    {u"Gentle Pace", 6.0, 0.35, 3},
};

}  // namespace

int main(int argc, char** argv)
{
    using namespace velmor;
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::error_code error;
    std::filesystem::create_directories(argv[1], error);
    if (error) {
        std::fprintf(stderr, "%s: %s\n", argv[1], error.message().c_str());
        return 1;
    }
    for (const BuiltInPreset& p : kPresets) {
        CSpecSlideShowPreset* preset = SpecSlideShowPreset_New(nullptr);
        if (!preset) return 1;
        preset->SetDuration(p.seconds);
        preset->SetCrossfade(p.crossfade);
        preset->SetMode(p.shape);
        const CStr path = CStr(argv[1]) + u"/" + p.name + u"." + kPresetExtension;
        try {
            SlideShowPresets_WriteFile(path, *preset);
        } catch (const CExcptFile& e) {
            std::fprintf(stderr, "%s: file error %d\n", path.ToUtf8().c_str(), int(e.GetCode()));
            preset->Release();
            return 1;
        }
        preset->Release();
    }
    return 0;
}

// The other running copy of the program in the clipboard tests: copies the part of a
// mix to its own clipboard and writes the bytes its clipboard then offers, as they cross
// to another process, into the file named by its argument.
#include <QGuiApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ClipMix.h"
#include "foundation/UniqueId.h"
#include "mixdoc/Clipboard.h"
#include "platform/clipboard/ClipData.h"

using namespace velmor;

int main(int argc, char** argv)
{
    if (argc != 2) return 2;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    CUniqueId source;
    source.Generate();
    {
        SpecRef<CSpecTimeline> part = BuildClipPart();
        if (!Clipboard_CopyObject(part.get(), source, false)) return 3;
    }
    std::string bytes;
    if (ClipData_Get(kMimeMixPayload, bytes) != ClipStatus::kRead) return 4;
    FILE* out = std::fopen(argv[1], "wb");
    if (!out) return 5;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written ? 0 : 6;
}

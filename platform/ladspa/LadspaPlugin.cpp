/*
 * Finds LADSPA libraries, opens them and turns their descriptors into plug-in objects and port
 * lists. Folders come from SearchFolders or the caller, LibrariesIn names the files, and
 * LoadLibrary keeps the descriptors that pass DescriptorValid. The later methods index the
 * descriptor's tables without checking them again, so they depend on that validation. Each object
 * shares ownership of its library, because the descriptor lies in the library's memory and dies
 * when it is unloaded.
 */
#include "platform/ladspa/LadspaPlugin.h"

#include <dirent.h>
#include <dlfcn.h>
#include <ladspa.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace velmor {

namespace {

// Null becomes an empty string, and text is cut at 1024 bytes.
std::string SafeText(const char* text) { return text ? std::string(text, strnlen(text, 1024)) : std::string(); }

// A descriptor is used only when its port tables are present for every port it counts.
bool DescriptorValid(const LADSPA_Descriptor* d)
{
    if (!d || !d->instantiate || !d->connect_port || !d->cleanup || !d->run) return false;
    // Bounds the size of the port lists built from this count later on.
    if (d->PortCount > 4096) return false;
    // A plug-in that counts no ports may leave the tables null.
    if (d->PortCount && (!d->PortDescriptors || !d->PortNames || !d->PortRangeHints)) return false;
    return true;
}

// low is the weight of the lower bound. For bounds 100 and 10000 a weight of 0.5 gives 5050 on a
// linear port and 1000 on a logarithmic one. Logarithms need both bounds above zero; otherwise the
// linear mix is used.
float Mix(const LadspaPort& p, float low, bool log)
{
    if (log && p.lower > 0 && p.upper > 0)
        return float(std::exp(std::log(p.lower) * low + std::log(p.upper) * (1 - low)));
    return p.lower * low + p.upper * (1 - low);
}

}  // namespace

std::vector<std::string> CLadspaPlugin::SearchFolders()
{
    const char* env = std::getenv("LADSPA_PATH");
    // The default folders stand in only when the variable is unset; set but empty, it yields no
    // folders.
    const std::string path = env ? env : "/usr/lib/ladspa:/usr/local/lib/ladspa";
    std::vector<std::string> folders;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string entry = path.substr(start, end - start);
        if (!entry.empty() && entry[0] == '/') folders.push_back(entry);
        // After the last entry end is the path's size, so start passes it and the loop stops. A
        // trailing colon gives one more, empty entry, which is dropped.
        start = end + 1;
    }
    return folders;
}

std::vector<std::shared_ptr<CLadspaPlugin>> CLadspaPlugin::LoadLibrary(const std::string& path)
{
    std::vector<std::shared_ptr<CLadspaPlugin>> plugins;
    if (path.empty() || path[0] != '/') return plugins;
    // RTLD_NOW makes unresolved symbols fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of others.
    void* raw = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!raw) return plugins;
    // Every plug-in made below holds a reference, and the last one to go closes the library. If
    // none is made, it closes on return.
    std::shared_ptr<void> library(raw, [](void* h) { dlclose(h); });
    auto entry = reinterpret_cast<LADSPA_Descriptor_Function>(dlsym(raw, "ladspa_descriptor"));
    if (!entry) return plugins;
    // The first null descriptor ends the list; the limit stops a library that never returns one.
    // An invalid descriptor is passed over and the count goes on.
    for (unsigned long i = 0; i < 1024; ++i) {
        const LADSPA_Descriptor* d = entry(i);
        if (!d) break;
        if (!DescriptorValid(d)) continue;
        auto plugin = std::make_shared<CLadspaPlugin>();
        plugin->m_library = library;
        plugin->m_descriptor = d;
        plugin->m_uniqueId = uint32_t(d->UniqueID);
        plugin->m_label = SafeText(d->Label);
        plugin->m_name = SafeText(d->Name);
        plugin->m_maker = SafeText(d->Maker);
        plugin->m_path = path;
        plugins.push_back(std::move(plugin));
    }
    return plugins;
}

namespace {

std::vector<std::string> LibrariesIn(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return names;
    while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) names.push_back(name);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the scan, and FindById's choice among libraries
    // with the same id, repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<std::shared_ptr<CLadspaPlugin>> CLadspaPlugin::Scan(const std::vector<std::string>& folders)
{
    std::vector<std::shared_ptr<CLadspaPlugin>> all;
    for (const std::string& folder : folders) {
        if (folder.empty() || folder[0] != '/') continue;
        for (const std::string& name : LibrariesIn(folder))
            for (auto& plugin : LoadLibrary(folder + "/" + name)) all.push_back(std::move(plugin));
    }
    return all;
}

// Libraries are opened one after another until one matches. Those without a match are unloaded
// again as their list goes out of scope, unless something else holds them.
std::shared_ptr<CLadspaPlugin> CLadspaPlugin::FindById(uint32_t uniqueId)
{
    for (const std::string& folder : SearchFolders())
        for (const std::string& name : LibrariesIn(folder))
            for (auto& plugin : LoadLibrary(folder + "/" + name))
                if (plugin->GetUniqueId() == uniqueId) return plugin;
    return nullptr;
}

bool CLadspaPlugin::IsEffectLayout() const
{
    const auto* d = static_cast<const LADSPA_Descriptor*>(m_descriptor);
    int inputs = 0, outputs = 0;
    for (unsigned long i = 0; i < d->PortCount; ++i) {
        const LADSPA_PortDescriptor kind = d->PortDescriptors[i];
        if (!LADSPA_IS_PORT_AUDIO(kind)) continue;
        if (LADSPA_IS_PORT_INPUT(kind)) ++inputs;
        else if (LADSPA_IS_PORT_OUTPUT(kind)) ++outputs;
    }
    // Control ports do not count. One in and two out is refused, and so is a plug-in without audio
    // ports, although its counts are equal.
    return inputs == outputs && (inputs == 1 || inputs == 2);
}

size_t CLadspaPlugin::GetPortCount() const
{
    return static_cast<const LADSPA_Descriptor*>(m_descriptor)->PortCount;
}

std::vector<LadspaPort> CLadspaPlugin::GetPorts(uint32_t rate) const
{
    const auto* d = static_cast<const LADSPA_Descriptor*>(m_descriptor);
    std::vector<LadspaPort> ports(d->PortCount);
    for (unsigned long i = 0; i < d->PortCount; ++i) {
        LadspaPort& p = ports[i];
        const LADSPA_PortDescriptor kind = d->PortDescriptors[i];
        const LADSPA_PortRangeHint& hint = d->PortRangeHints[i];
        const LADSPA_PortRangeHintDescriptor h = hint.HintDescriptor;
        p.name = SafeText(d->PortNames[i]);
        p.input = LADSPA_IS_PORT_INPUT(kind);
        p.control = LADSPA_IS_PORT_CONTROL(kind);
        // Bounds with the sample-rate hint are fractions of the rate: an upper bound of 0.5 at
        // 48000 becomes 24000.
        const float scale = LADSPA_IS_HINT_SAMPLE_RATE(h) ? float(rate) : 1.0f;
        p.hasLower = LADSPA_IS_HINT_BOUNDED_BELOW(h);
        p.hasUpper = LADSPA_IS_HINT_BOUNDED_ABOVE(h);
        // A missing bound reads as 0, so hasLower and hasUpper must be looked at before the values
        // are used as limits.
        p.lower = p.hasLower ? hint.LowerBound * scale : 0;
        p.upper = p.hasUpper ? hint.UpperBound * scale : 0;
        p.toggled = LADSPA_IS_HINT_TOGGLED(h);
        p.integer = LADSPA_IS_HINT_INTEGER(h);
        p.logarithmic = LADSPA_IS_HINT_LOGARITHMIC(h);
        p.hasDefault = true;
        const bool log = p.logarithmic;
        // For linear bounds 0 and 10, low gives 2.5, middle 5 and high 7.5. The fixed defaults are
        // not held to the bounds here; CLadspaInstance::DefaultValue clamps them.
        switch (h & LADSPA_HINT_DEFAULT_MASK) {
        case LADSPA_HINT_DEFAULT_MINIMUM: p.defaultValue = p.lower; break;
        case LADSPA_HINT_DEFAULT_LOW: p.defaultValue = Mix(p, 0.75f, log); break;
        case LADSPA_HINT_DEFAULT_MIDDLE: p.defaultValue = Mix(p, 0.5f, log); break;
        case LADSPA_HINT_DEFAULT_HIGH: p.defaultValue = Mix(p, 0.25f, log); break;
        case LADSPA_HINT_DEFAULT_MAXIMUM: p.defaultValue = p.upper; break;
        case LADSPA_HINT_DEFAULT_0: p.defaultValue = 0; break;
        case LADSPA_HINT_DEFAULT_1: p.defaultValue = 1; break;
        case LADSPA_HINT_DEFAULT_100: p.defaultValue = 100; break;
        case LADSPA_HINT_DEFAULT_440: p.defaultValue = 440; break;
        default: p.hasDefault = false; break;
        }
        // Rounds halves away from zero: the 2.5 above becomes 3 on an integer port.
        if (p.integer && p.hasDefault) p.defaultValue = std::round(p.defaultValue);
    }
    return ports;
}

}  // namespace velmor

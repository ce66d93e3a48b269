// CLadspaPlugin: one effect plug-in of a library on LADSPA_PATH: its names, its ports with
// their kinds and range hints. The library stays loaded while any plug-in of it lives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmor {

struct LadspaPort {
    std::string name;
    bool input = false;
    bool control = false;  // else audio
    bool hasLower = false;
    bool hasUpper = false;
    float lower = 0;  // already scaled by the rate where the hint asks
    float upper = 0;
    bool toggled = false;
    bool integer = false;
    bool logarithmic = false;
    bool hasDefault = false;
    float defaultValue = 0;
};

class CLadspaPlugin {
public:
    // Every plug-in of the library at path (absolute); empty when it cannot be loaded or
    // offers no valid descriptor.
    static std::vector<std::shared_ptr<CLadspaPlugin>> LoadLibrary(const std::string& path);
    // The first plug-in with the unique id found in the folders of LADSPA_PATH (the
    // default folders when it is unset); null when none.
    static std::shared_ptr<CLadspaPlugin> FindById(uint32_t uniqueId);
    // Every plug-in of the libraries ("*.so") in the folders, folder by folder, each
    // folder's libraries by name; a folder listed twice gives its plug-ins twice.
    static std::vector<std::shared_ptr<CLadspaPlugin>> Scan(const std::vector<std::string>& folders);
    // The absolute folders of LADSPA_PATH: a relative entry would load code from wherever
    // the program was started, so it is skipped.
    static std::vector<std::string> SearchFolders();

    uint32_t GetUniqueId() const { return m_uniqueId; }
    const std::string& GetLabel() const { return m_label; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetMaker() const { return m_maker; }
    const std::string& GetPath() const { return m_path; }
    // Ports with bounds for the rate given (hints may ask for multiples of it).
    std::vector<LadspaPort> GetPorts(uint32_t rate) const;
    size_t GetPortCount() const;
    // The audio ports are one input and one output, or two of each, and no others: a
    // plug-in that can sit in a stereo effect chain (a mono one runs once a channel).
    bool IsEffectLayout() const;

    // The raw descriptor and the library handle, for the instance.
    const void* GetDescriptor() const { return m_descriptor; }

private:
    std::shared_ptr<void> m_library;
    const void* m_descriptor = nullptr;
    uint32_t m_uniqueId = 0;
    std::string m_label;
    std::string m_name;
    std::string m_maker;
    std::string m_path;
};

}  // namespace velmor

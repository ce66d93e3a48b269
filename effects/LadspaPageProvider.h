// CLadspaPageProvider: the settings pages of one plug-in instance: its parameter page, or
// none when the plug-in has no control inputs.
#pragma once

#include "platform/ladspa/LadspaInstance.h"
#include "toolkit/PropPage.h"

namespace velmor {

class CLadspaPageProvider : public IPropPageProvider {
public:
    explicit CLadspaPageProvider(CLadspaInstance& instance) : m_instance(instance) {}
    virtual ~CLadspaPageProvider() = default;

    std::unique_ptr<IPropPage> CreateFirstPage() override;
    CLadspaInstance& GetInstance() { return m_instance; }

private:
    CLadspaInstance& m_instance;
};

}  // namespace velmor

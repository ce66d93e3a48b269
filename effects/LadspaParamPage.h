// CLadspaParamPage: the settings page of a plug-in instance: one labelled control per
// control input (a slider over the port's bounds, a check box for a toggled port), dirty
// while a value differs from the instance's; Apply writes the values into the instance.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ladspa/LadspaInstance.h"
#include "toolkit/PropPage.h"

namespace velmor {

inline constexpr int32_t kLadspaPageFirstId = 3000;  // control ids: label, control per port

class CLadspaParamPage : public IPropPage {
public:
    explicit CLadspaParamPage(CLadspaInstance& instance);
    ~CLadspaParamPage() override;

    int32_t SetPageSite(IPropPageSite* site) override;
    int32_t GetPageInfo(PropPageInfo& info) override;
    int32_t Activate(WindowId parent, const WinRect& rect, bool modal) override;
    int32_t Show(bool show) override;
    int32_t Deactivate() override;
    int32_t ReleaseObject() override;
    int32_t IsPageDirty() override;
    int32_t Apply() override;

    // How a port's value maps onto its control's whole positions.
    struct Scale {
        bool toggled = false;
        bool integer = false;    // positions are the values themselves
        bool logarithmic = false;
        float lower = 0;
        float upper = 1;
        int32_t steps = 1000;    // positions 0..steps, or lower..upper for an integer port
        int32_t Position(float value) const;
        float Value(int32_t position) const;
        int32_t MinPosition() const;
        int32_t MaxPosition() const;
    };
    static Scale ScaleOf(const LadspaPort& port, float current);

    struct Row {
        size_t port = 0;
        Scale scale;
        WindowId label = 0;
        WindowId control = 0;
    };
    const std::vector<Row>& GetRows() const { return m_rows; }

private:
    int32_t ControlPosition(const Row& row) const;

    CLadspaInstance* m_instance;
    IPropPageSite* m_site = nullptr;
    std::vector<Row> m_rows;
};

}  // namespace velmor

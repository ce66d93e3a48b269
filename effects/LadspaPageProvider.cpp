/*
 * Builds a new parameter page on each call, bound to the instance the provider refers to.
 */
#include "effects/LadspaPageProvider.h"

#include "effects/LadspaParamPage.h"

namespace velmor {

std::unique_ptr<IPropPage> CLadspaPageProvider::CreateFirstPage()
{
    if (!m_instance.HasControlInputs()) return nullptr;
    return std::make_unique<CLadspaParamPage>(m_instance);
}

}  // namespace velmor

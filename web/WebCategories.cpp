/*
 * Defines the constant table of built-in category terms and labels. Its rows must match
 * kWebCategoryCount: one too many does not compile, and one too few leaves null pointers in the
 * last entry.
 */
#include "web/WebCategories.h"

namespace velmor {

const WebCategory kWebCategories[kWebCategoryCount] = {
    {u"Autos", u"Cars & Vehicles"},
    {u"Comedy", u"Comedy"},
    {u"Education", u"Education"},
    {u"Entertainment", u"Entertainment"},
    {u"Film", u"Film & Animation"},
    {u"Games", u"Gaming"},
    {u"Howto", u"Howto & Style"},
    {u"Music", u"Music"},
    {u"News", u"News & Politics"},
    {u"Nonprofit", u"Nonprofits & Activism"},
    {u"People", u"People & Blogs"},
    {u"Animals", u"Pets & Animals"},
    {u"Tech", u"Science & Technology"},
    {u"Sports", u"Sports"},
    {u"Travel", u"Travel & Events"},
};

}  // namespace velmor

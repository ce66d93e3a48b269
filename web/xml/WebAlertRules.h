// The value rules of the alerts file: an alert's date, the offered version and the
// version pairs an alert is or is not for.
#pragma once

#include <cstdint>

#include "foundation/Str.h"

namespace velmor {

struct WebAlertDate {
    uint8_t day = 0;
    uint8_t month = 0;
    uint16_t year = 0;
};

// An alert that applies: its page (http or https) and its date (0/0/0 without one).
struct WebAlert {
    CStr address;
    WebAlertDate date;
};

// "day/month/year"; true for a day 1..31, a month 1..12 and a year 2007..5000 (the day is
// not checked against the month). Missing parts read 0.
bool WebAlerts_ParseDate(const CStr& text, WebAlertDate& date);
// "major.minor.build", with or without enclosing square brackets, as
// major << 24 | minor << 16 | build; false when a part is missing.
bool WebAlerts_ParseVersion(const CStr& text, uint32_t& version);
// Whether the pairs ("[4.2] [3.1]") list the major and minor of the version;
// anyPair tells whether a whole pair was read at all.
bool WebAlerts_PairListed(const CStr& pairs, uint32_t version, bool& anyPair);

}  // namespace velmor

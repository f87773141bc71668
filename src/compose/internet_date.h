// The RFC 822 date text of the Date line and the time-zone bias it is made
// from.
#ifndef ORVAMAIL_COMPOSE_INTERNET_DATE_H_
#define ORVAMAIL_COMPOSE_INTERNET_DATE_H_

#include <string>

#include "common/env.h"

namespace orvamail::compose {

// The difference between UTC and local time in minutes at `time`: UTC equals
// local time plus the bias, so zones east of UTC have a negative bias.
int TimeZoneBias(const LocalTime& time);
// The bias in force at the environment's current moment.
int TimeZoneBias(Env& env);

// "GMT" for a bias of 0, else "+hhmm" east of UTC and "-hhmm" west of it.
std::string ZoneText(int bias);

// For example "Mon, 5 Mar 2001 09:07:03 +0100": English names whatever the
// locale, the zone text of the bias in force at `time`.
std::string InternetDate(const LocalTime& time);

}  // namespace orvamail::compose

#endif  // ORVAMAIL_COMPOSE_INTERNET_DATE_H_

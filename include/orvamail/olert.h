/* The OrvaMail automation runtime: everything a client compiles against. */
#ifndef ORVAMAIL_OLERT_H_
#define ORVAMAIL_OLERT_H_

#include "orvamail/olert/api.h"
#include "orvamail/olert/types.h"
#include "orvamail/olert/unknwn.h"

#endif /* ORVAMAIL_OLERT_H_ */

// Includes a folder of its own layer it does not name, which in turn includes this one: refused twice,
// once for the include and once for the cycle.
#pragma once

#include "app/mail/reading/message_reader.h"

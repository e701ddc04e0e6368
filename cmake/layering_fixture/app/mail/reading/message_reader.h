// The reader may include the engine: the map names it. Nothing here is refused.
#pragma once

#include "app/mail/engine/mail_record.h"

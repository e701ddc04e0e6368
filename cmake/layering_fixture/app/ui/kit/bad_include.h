// Includes a client's header from the ui layer: the layering check must refuse it.
#pragma once

#include "app/base/errors.h"
#include "app/mail/engine/mail_record.h"

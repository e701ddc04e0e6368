// Includes a feature header from the ui layer: the layering check must refuse it.
#pragma once

#include "app/base/errors.h"
#include "app/mail/mail_record.h"

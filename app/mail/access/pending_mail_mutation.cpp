#include "app/mail/access/pending_mail_mutation.h"

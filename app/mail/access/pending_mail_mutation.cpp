#include "app/mail/access/pending_mail_mutation.h"

#include "moc_pending_mail_mutation.cpp"

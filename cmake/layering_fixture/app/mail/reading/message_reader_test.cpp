// Tests may include testing/: nothing here is refused.
#include "app/mail/reading/message_reader.h"
#include "testing/fake_https_server.h"

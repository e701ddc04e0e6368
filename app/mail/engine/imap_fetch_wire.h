// The typed fetch's libetpan side, for the connection's worker only: requests become libetpan objects, and
// answers become plain values before they leave the worker.
#pragma once

#include "app/mail/engine/imap_fetch.h"

struct clist_s;
struct mailimap_set;
struct mailimap_fetch_type;
struct mailimap_flag_list;
struct mailimap_flag;

namespace zota::imapwire {

// Each is freed by the caller with libetpan's own free function (or handed to a call that frees it).
mailimap_set* newSet(const ImapSet& set);
mailimap_fetch_type* newFetchType(const ImapFetchItems& items);
mailimap_flag_list* newFlagList(const QStringList& flags);

// "\\Seen", "\\Answered", a keyword as sent, "\\Name" for other system flags.
QString flagName(const mailimap_flag* flag);

// The messages of a fetch answer (a clist of mailimap_msg_att).
QList<ImapFetchedMessage> readFetchAnswer(clist_s* answer);

}  // namespace zota::imapwire

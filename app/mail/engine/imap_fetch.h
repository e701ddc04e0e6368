// The one typed IMAP FETCH of the mail engine: what to ask for a set of messages, and what came back as
// plain values (no libetpan object leaves the connection's worker).
//
// Asking (ImapClient::fetch, inside a queued operation after a select):
//   ImapFetchItems items;
//   items.flags = items.size = items.bodyStructure = true;       // UID is always asked for
//   items.bodies << ImapBodyRequest{ImapSection::headerFields({"SUBJECT", "FROM"})};
//   items.bodies << ImapBodyRequest{ImapSection::fromFetchId("1.2")};           // BODY.PEEK[1.2]
//   items.bodies << ImapBodyRequest{ImapSection::whole(), ImapPartialRange{0, 16385}};  // BODY.PEEK[]<0.16385>
//   QCoro::Task<QList<ImapFetchedMessage>> fetching = client->fetch(ImapSet::of({42}), items);
//   const QList<ImapFetchedMessage> messages = co_await std::move(fetching);
// Every body item is sent as BODY.PEEK, so a fetch never sets \Seen. The answer holds one entry per
// message the server returned, in its order; a UID the server no longer has is simply absent, and
// unsolicited FETCH data for other messages may appear too: match by uid.
//
// Fetch ids of the body structure follow IMAP part numbers: the root has none ("" — fetch a single-part
// message's body as "1"); children of a multipart are "1", "2", … below the root and "<parent>.<n>" deeper.
// A message/rfc822 node carries its envelope and the encapsulated body as its one child: a single-part body
// has the id "<node>.1", a multipart body the id "<node>.TEXT", and the multipart's children "<node>.<n>".
#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QStringList>

#include <optional>
#include <vector>

namespace zota {

// Message numbers or UIDs; 0 as the last of a range means "*".
struct ImapSet {
  QList<QPair<quint32, quint32>> ranges;
  static ImapSet of(const QList<quint32>& numbers);
  static ImapSet range(quint32 first, quint32 last);
  bool isEmpty() const { return ranges.isEmpty(); }
  QByteArray text() const;  // "1:3,7,9:*"
};

struct ImapSection {
  enum class Text { whole, header, headerFields, headerFieldsNot, text, mime };
  QList<quint32> part;        // empty: the message itself
  Text text = Text::whole;
  QList<QByteArray> fields;   // header field names for headerFields / headerFieldsNot

  static ImapSection whole() { return {}; }
  // A fetch id ("1.2"); the empty id is the whole message. Non-numeric pieces make an invalid section.
  static ImapSection fromFetchId(const QByteArray& fetchId);
  static ImapSection headerFields(const QList<QByteArray>& names, const QByteArray& fetchId = {});
  static ImapSection header(const QByteArray& fetchId = {});
  bool isValid() const;
  // How results are looked up: "1.2", "HEADER.FIELDS (SUBJECT FROM)", "1.MIME", "" (field names upper-cased).
  QByteArray key() const;
};

struct ImapPartialRange {
  quint32 origin = 0;
  quint32 length = 0;
};

struct ImapBodyRequest {
  ImapSection section;
  std::optional<ImapPartialRange> partial;  // at most one range per section in one fetch
};

struct ImapFetchItems {
  bool flags = false;
  bool size = false;  // RFC822.SIZE
  bool envelope = false;
  bool bodyStructure = false;
  QList<ImapBodyRequest> bodies;  // BODY.PEEK[section]<partial>
};

// Raw as the server sent them; decoding (encoded words, charsets) is the reader's.
struct ImapAddress {
  QByteArray name;
  QByteArray route;
  QByteArray mailbox;
  QByteArray host;  // empty with a mailbox and no host: the start of a group named by mailbox; both empty: its end
};

struct ImapEnvelope {
  QByteArray date;
  QByteArray subject;
  QList<ImapAddress> from, sender, replyTo, to, cc, bcc;
  QByteArray inReplyTo;
  QByteArray messageId;
};

using ImapParameters = QList<QPair<QByteArray, QByteArray>>;  // names lower-cased, values as sent

struct ImapContentDisposition {
  QByteArray type;  // lower-cased ("attachment", "inline")
  ImapParameters parameters;
};

struct ImapBodyNode {
  QByteArray fetchId;
  QByteArray type;     // lower-cased media type ("text", "multipart", "message", …)
  QByteArray subtype;  // lower-cased
  ImapParameters parameters;
  QByteArray id;           // Content-ID as sent ("<a@b>")
  QByteArray description;
  QByteArray encoding;     // lower-cased transfer encoding ("7bit", "base64", …); empty for a multipart
  std::optional<quint32> size;   // octets of the encoded body (not for a multipart)
  std::optional<quint32> lines;  // text and message/rfc822 parts
  QByteArray md5;
  std::optional<ImapContentDisposition> disposition;
  QList<QByteArray> languages;
  QByteArray location;
  std::optional<ImapEnvelope> envelope;  // message/rfc822
  std::vector<ImapBodyNode> children;

  bool isMultipart() const { return type == "multipart"; }
  QByteArray parameter(const QByteArray& lowerName) const;  // empty when absent
};

struct ImapFetchedMessage {
  quint32 sequence = 0;
  std::optional<quint32> uid;
  std::optional<QStringList> flags;  // as sent ("\\Seen", "\\Recent", keywords), when FLAGS came back
  std::optional<quint32> size;
  std::optional<ImapEnvelope> envelope;
  std::optional<ImapBodyNode> bodyStructure;
  QMap<QByteArray, QByteArray> bodies;  // by ImapSection::key(); a NIL body is an empty entry

  std::optional<QByteArray> body(const ImapSection& section) const;
};

// How UID STORE changes flags.
enum class ImapFlagChange { add, remove, replace };

}  // namespace zota

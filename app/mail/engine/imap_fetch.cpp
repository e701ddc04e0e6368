/*
 * Translates between the plain fetch types and libetpan's structures, in both directions. For a
 * request, newFetchType() turns the wanted items into a libetpan attribute list, with newSection()
 * building each body section. For an answer, readFetchAnswer() walks the messages and their
 * attributes and hands flags, envelopes and body structures to the readers above it. The two
 * directions meet in ImapSection::key(): a body is stored under the key of the section the server
 * named and looked up by the key of the section asked for. Reading copies each string, so the
 * results don't point into libetpan memory, while the request builders return heap objects that
 * the caller has to release.
 */
#include "app/mail/engine/imap_fetch.h"

#include "app/mail/engine/imap_fetch_wire.h"

#include <libetpan/libetpan.h>

#include <cstdlib>
#include <cstring>

namespace zota {

// Keeps the order of the input and compares each number with the last range only. {1, 2, 3, 7}
// becomes 1:3,7, while {3, 1, 2} becomes 3,1:2. A repeated number gets a range of its own.
ImapSet ImapSet::of(const QList<quint32>& numbers) {
  ImapSet set;
  for (quint32 number : numbers) {
    // A last of 0 stands for "*", so the number 1 must not extend it: {0, 1} has to stay "*,1".
    // Without the first test on `second`, 0 + 1 == 1 would join the two.
    if (!set.ranges.isEmpty() && set.ranges.last().second != 0 && set.ranges.last().second + 1 == number)
      set.ranges.last().second = number;
    else
      set.ranges.append({number, number});
  }
  return set;
}

// Takes the bounds as given, without ordering them; range(5, 0) means 5 to the end.
ImapSet ImapSet::range(quint32 first, quint32 last) {
  ImapSet set;
  set.ranges.append({first, last});
  return set;
}

// An empty set gives an empty text, which is no valid IMAP set, so isEmpty() is the question to
// ask first.
QByteArray ImapSet::text() const {
  QByteArrayList pieces;
  for (const auto& [first, last] : ranges) {
    const QByteArray end = last == 0 ? QByteArray("*") : QByteArray::number(last);
    // Equal bounds are written once: (7, 7) is "7" and (0, 0) is "*", while (9, 0) is "9:*".
    pieces << (first == last ? end : QByteArray::number(first) + ':' + end);
  }
  return pieces.join(',');
}

// A piece that isn't a number is kept as 0, which no IMAP part has, so isValid() can refuse the
// section later. "1.2" gives {1, 2}; "1.TEXT", the kind of id nodeOf() gives an encapsulated
// multipart, gives {1, 0} and is therefore not valid as a section.
ImapSection ImapSection::fromFetchId(const QByteArray& fetchId) {
  ImapSection section;
  if (fetchId.isEmpty()) return section;
  for (const QByteArray& piece : fetchId.split('.')) {
    bool ok = false;
    const quint32 number = piece.toUInt(&ok);
    section.part << (ok ? number : 0);
  }
  return section;
}

ImapSection ImapSection::headerFields(const QList<QByteArray>& names, const QByteArray& fetchId) {
  ImapSection section = fromFetchId(fetchId);
  section.text = Text::headerFields;
  section.fields = names;
  return section;
}

ImapSection ImapSection::header(const QByteArray& fetchId) {
  ImapSection section = fromFetchId(fetchId);
  section.text = Text::header;
  return section;
}

// Checks what the type itself allows to be set wrongly: a part number of 0, field names that don't
// fit the kind of text, and MIME without a part to describe.
bool ImapSection::isValid() const {
  for (quint32 number : part)
    if (number == 0) return false;
  const bool wantsFields = text == Text::headerFields || text == Text::headerFieldsNot;
  // Fails both ways: a header-field section without names, and any other kind of section that
  // carries names.
  if (wantsFields != !fields.isEmpty()) return false;
  // Names are limited to printable ASCII, less the colon that ends a header name and the
  // characters with a meaning in IMAP lists and quoted strings. Bytes from 0x80 up are negative
  // where char is signed and fail the first test; where it is unsigned they fail the second.
  for (const QByteArray& field : fields)
    for (char c : field)
      if (c <= ' ' || c >= 127 || c == ':' || c == '(' || c == ')' || c == '"' || c == '\\') return false;
  return !(text == Text::mime && part.isEmpty());
}

// Joins part numbers, text kind and field names: part {1, 2} with MIME gives "1.2.MIME", and the
// whole message gives an empty key. A partial range has no place in the key, so two ranges of one
// section would land on the same entry of the bodies map.
QByteArray ImapSection::key() const {
  QByteArrayList numbers;
  for (quint32 number : part) numbers << QByteArray::number(number);
  QByteArray key = numbers.join('.');
  QByteArray suffix;
  switch (text) {
    case Text::whole: break;
    case Text::header: suffix = "HEADER"; break;
    case Text::headerFields: suffix = "HEADER.FIELDS"; break;
    case Text::headerFieldsNot: suffix = "HEADER.FIELDS.NOT"; break;
    case Text::text: suffix = "TEXT"; break;
    case Text::mime: suffix = "MIME"; break;
  }
  if (!suffix.isEmpty()) key += (key.isEmpty() ? QByteArray() : QByteArray(".")) + suffix;
  if (!fields.isEmpty()) {
    QByteArrayList upper;
    // Upper case lets a request for "Subject" match an answer that says "SUBJECT". The order of
    // the names is kept, so the same names in another order make another key.
    for (const QByteArray& field : fields) upper << field.toUpper();
    key += " (" + upper.join(' ') + ')';
  }
  return key;
}

// Compares exactly, which works because parametersOf() has lower-cased the stored names. The first
// match wins, and a parameter with an empty value looks the same as a missing one.
QByteArray ImapBodyNode::parameter(const QByteArray& lowerName) const {
  for (const auto& [name, value] : parameters)
    if (name == lowerName) return value;
  return {};
}

// No value means the section wasn't in the answer; an empty value means it was there without
// content.
std::optional<QByteArray> ImapFetchedMessage::body(const ImapSection& section) const {
  const auto found = bodies.constFind(section.key());
  if (found == bodies.constEnd()) return std::nullopt;
  return *found;
}

namespace imapwire {
namespace {

// libetpan releases its strings with free(), so they have to come from malloc() and not from new.
// The extra byte copies the terminator that QByteArray keeps behind its data. Returns null when
// the allocation fails.
char* copyText(const QByteArray& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.constData(), text.size() + 1);
  return copy;
}

// Copies up to the first zero byte; null, which libetpan uses for NIL, becomes an empty array.
QByteArray text(const char* value) { return value ? QByteArray(value) : QByteArray(); }

// A clist holds pointers, so each number needs its own heap cell. The cells and the list go over
// to the returned part object.
mailimap_section_part* newPart(const QList<quint32>& numbers) {
  clist* ids = clist_new();
  for (quint32 number : numbers) {
    auto* id = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t)));
    *id = number;
    clist_append(ids, id);
  }
  return mailimap_section_part_new(ids);
}

mailimap_header_list* newHeaderList(const QList<QByteArray>& fields) {
  clist* names = clist_new();
  for (const QByteArray& field : fields) clist_append(names, copyText(field));
  return mailimap_header_list_new(names);
}

// libetpan has separate constructors for sections of the message and of a numbered part, so the
// choice is made first by `part` and then by the kind of text. The section returned owns the part
// and header lists built for it.
mailimap_section* newSection(const ImapSection& section) {
  using Text = ImapSection::Text;
  if (section.part.isEmpty()) {
    switch (section.text) {
      case Text::header: return mailimap_section_new_header();
      case Text::headerFields: return mailimap_section_new_header_fields(newHeaderList(section.fields));
      case Text::headerFieldsNot: return mailimap_section_new_header_fields_not(newHeaderList(section.fields));
      case Text::text: return mailimap_section_new_text();
      // MIME exists for numbered parts only. isValid() refuses it with an empty part; here it
      // would ask for the whole message.
      case Text::whole:
      case Text::mime: return mailimap_section_new(nullptr);
    }
  }
  mailimap_section_part* part = newPart(section.part);
  switch (section.text) {
    case Text::whole: return mailimap_section_new_part(part);
    case Text::header: return mailimap_section_new_part_header(part);
    case Text::headerFields: return mailimap_section_new_part_header_fields(part, newHeaderList(section.fields));
    case Text::headerFieldsNot:
      return mailimap_section_new_part_header_fields_not(part, newHeaderList(section.fields));
    case Text::text: return mailimap_section_new_part_text(part);
    case Text::mime: return mailimap_section_new_part_mime(part);
  }
  return mailimap_section_new_part(part);
}

// The default covers TEXT, the one remaining kind of message text.
ImapSection::Text textOf(const mailimap_section_msgtext* msgtext) {
  using Text = ImapSection::Text;
  switch (msgtext->sec_type) {
    case MAILIMAP_SECTION_MSGTEXT_HEADER: return Text::header;
    case MAILIMAP_SECTION_MSGTEXT_HEADER_FIELDS: return Text::headerFields;
    case MAILIMAP_SECTION_MSGTEXT_HEADER_FIELDS_NOT: return Text::headerFieldsNot;
    default: return Text::text;
  }
}

// The answer's section in the request's terms, so both give the same key().
ImapSection sectionOf(const mailimap_section* given) {
  ImapSection section;
  const mailimap_section_spec* spec = given ? given->sec_spec : nullptr;
  // A section without a spec is BODY[], the whole message, and the default section already says
  // that with its empty key.
  if (!spec) return section;
  const mailimap_section_msgtext* msgtext = nullptr;
  // The spec takes one of two forms: a message text alone, such as HEADER, or part numbers that
  // may be followed by a text.
  if (spec->sec_type == MAILIMAP_SECTION_SPEC_SECTION_MSGTEXT) {
    msgtext = spec->sec_data.sec_msgtext;
  } else if (spec->sec_data.sec_part) {
    for (clistiter* it = clist_begin(spec->sec_data.sec_part->sec_id); it; it = clist_next(it))
      section.part << *static_cast<uint32_t*>(clist_content(it));
    // Without a text the part is meant as a whole, as in "1.2". MIME is marked on the part's text
    // itself and has no message text to read.
    if (const mailimap_section_text* partText = spec->sec_text) {
      if (partText->sec_type == MAILIMAP_SECTION_TEXT_MIME)
        section.text = ImapSection::Text::mime;
      else
        msgtext = partText->sec_msgtext;
    }
  }
  // Both forms meet here. For 1.HEADER.FIELDS (Subject) the part is {1} and the one field is
  // "Subject", which gives the key "1.HEADER.FIELDS (SUBJECT)".
  if (msgtext) {
    section.text = textOf(msgtext);
    if (msgtext->sec_header_list)
      for (clistiter* it = clist_begin(msgtext->sec_header_list->hdr_list); it; it = clist_next(it))
        section.fields << text(static_cast<const char*>(clist_content(it)));
  }
  return section;
}

// A null list gives an empty result. Entries with NIL members are kept with empty strings, because
// that is how IMAP marks the start and end of an address group.
QList<ImapAddress> addresses(clist* list) {
  QList<ImapAddress> result;
  for (clistiter* it = list ? clist_begin(list) : nullptr; it; it = clist_next(it)) {
    auto* address = static_cast<mailimap_address*>(clist_content(it));
    result << ImapAddress{text(address->ad_personal_name), text(address->ad_source_route),
                          text(address->ad_mailbox_name), text(address->ad_host_name)};
  }
  return result;
}

ImapEnvelope envelopeOf(const mailimap_envelope* given) {
  ImapEnvelope envelope;
  envelope.date = text(given->env_date);
  envelope.subject = text(given->env_subject);
  // The wrapper around each address list is null when the server sent NIL, so each one is tested
  // before its list is read.
  if (given->env_from) envelope.from = addresses(given->env_from->frm_list);
  if (given->env_sender) envelope.sender = addresses(given->env_sender->snd_list);
  if (given->env_reply_to) envelope.replyTo = addresses(given->env_reply_to->rt_list);
  if (given->env_to) envelope.to = addresses(given->env_to->to_list);
  if (given->env_cc) envelope.cc = addresses(given->env_cc->cc_list);
  if (given->env_bcc) envelope.bcc = addresses(given->env_bcc->bcc_list);
  envelope.inReplyTo = text(given->env_in_reply_to);
  envelope.messageId = text(given->env_message_id);
  return envelope;
}

// Lower-cases names but not values, since values such as file names and boundaries depend on case.
// Order and repeated names are kept.
ImapParameters parametersOf(const mailimap_body_fld_param* given) {
  ImapParameters parameters;
  for (clistiter* it = given && given->pa_list ? clist_begin(given->pa_list) : nullptr; it; it = clist_next(it)) {
    auto* parameter = static_cast<mailimap_single_body_fld_param*>(clist_content(it));
    parameters.append({text(parameter->pa_name).toLower(), text(parameter->pa_value)});
  }
  return parameters;
}

// Shared by multipart and single-part nodes, whose extension data ends with the same three fields.
// The disposition stays unset when none was sent, so a reader can tell that from one with an empty
// type.
void readExtensions(ImapBodyNode& node, const mailimap_body_fld_dsp* disposition,
                    const mailimap_body_fld_lang* language, const char* location) {
  if (disposition)
    node.disposition = ImapContentDisposition{text(disposition->dsp_type).toLower(),
                                              parametersOf(disposition->dsp_attributes)};
  if (language) {
    // The language arrives either as one string or as a list; both end up in the same list.
    if (language->lg_type == MAILIMAP_BODY_FLD_LANG_SINGLE) {
      if (language->lg_data.lg_single) node.languages << text(language->lg_data.lg_single);
    } else if (language->lg_data.lg_list) {
      for (clistiter* it = clist_begin(language->lg_data.lg_list); it; it = clist_next(it))
        node.languages << text(static_cast<const char*>(clist_content(it)));
    }
  }
  node.location = text(location);
}

// Without fields the node keeps its defaults, so `size` stays unset instead of reading as 0.
void readFields(ImapBodyNode& node, const mailimap_body_fields* fields) {
  if (!fields) return;
  node.parameters = parametersOf(fields->bd_parameter);
  node.id = text(fields->bd_id);
  node.description = text(fields->bd_description);
  if (const mailimap_body_fld_enc* encoding = fields->bd_encoding) {
    switch (encoding->enc_type) {
      case MAILIMAP_BODY_FLD_ENC_7BIT: node.encoding = "7bit"; break;
      case MAILIMAP_BODY_FLD_ENC_8BIT: node.encoding = "8bit"; break;
      case MAILIMAP_BODY_FLD_ENC_BINARY: node.encoding = "binary"; break;
      case MAILIMAP_BODY_FLD_ENC_BASE64: node.encoding = "base64"; break;
      case MAILIMAP_BODY_FLD_ENC_QUOTED_PRINTABLE: node.encoding = "quoted-printable"; break;
      // An encoding outside the five constants arrives as text and is lower-cased to look like the
      // names above.
      default: node.encoding = text(encoding->enc_value).toLower(); break;
    }
  }
  node.size = fields->bd_size;
}

// Puts the index below the prefix: an empty prefix and 2 give "2", while "1" and 3 give "1.3".
QByteArray childId(const QByteArray& prefix, int index) {
  const QByteArray number = QByteArray::number(index);
  return prefix.isEmpty() ? number : prefix + '.' + number;
}

QByteArray mediaType(const mailimap_media_basic* media) {
  switch (media->med_type) {
    case MAILIMAP_MEDIA_BASIC_APPLICATION: return "application";
    case MAILIMAP_MEDIA_BASIC_AUDIO: return "audio";
    case MAILIMAP_MEDIA_BASIC_IMAGE: return "image";
    case MAILIMAP_MEDIA_BASIC_MESSAGE: return "message";
    case MAILIMAP_MEDIA_BASIC_VIDEO: return "video";
    // Other media types come as the server's own text instead of a constant.
    default: return text(media->med_basic_type).toLower();
  }
}

// `fetchId` is the node's own id; `prefix` the one its children number from.
ImapBodyNode nodeOf(const mailimap_body* body, const QByteArray& fetchId, const QByteArray& prefix, int depth) {
  // Builds the tree by recursion. Depths 0 to 64 are read; a node at depth 65, or one without a
  // body, keeps its id and has an empty type, so it still holds its place among its siblings.
  ImapBodyNode node;
  node.fetchId = fetchId;
  // A hostile structure nested without end must not exhaust the worker's stack.
  if (!body || depth > 64) return node;
  if (body->bd_type == MAILIMAP_BODY_MPART && body->bd_data.bd_body_mpart) {
    const mailimap_body_type_mpart* multipart = body->bd_data.bd_body_mpart;
    node.type = "multipart";
    node.subtype = text(multipart->bd_media_subtype).toLower();
    if (const mailimap_body_ext_mpart* extension = multipart->bd_ext_mpart) {
      node.parameters = parametersOf(extension->bd_parameter);
      readExtensions(node, extension->bd_disposition, extension->bd_language, extension->bd_loc);
    }
    // Increased before use, because IMAP numbers the parts of a multipart from 1.
    int index = 0;
    for (clistiter* it = clist_begin(multipart->bd_list); it; it = clist_next(it)) {
      const QByteArray id = childId(prefix, ++index);
      // Below a multipart the child's id is also the prefix for its own children, so the second
      // part of "1" is "1.2" and its first child "1.2.1".
      node.children.push_back(nodeOf(static_cast<const mailimap_body*>(clist_content(it)), id, id, depth + 1));
    }
    return node;
  }
  const mailimap_body_type_1part* single = body->bd_type == MAILIMAP_BODY_1PART ? body->bd_data.bd_body_1part : nullptr;
  // Also reached by a multipart without data, which then keeps just its id.
  if (!single) return node;
  switch (single->bd_type) {
    case MAILIMAP_BODY_TYPE_1PART_BASIC:
      if (const mailimap_body_type_basic* basic = single->bd_data.bd_type_basic) {
        node.type = mediaType(basic->bd_media_basic);
        node.subtype = text(basic->bd_media_basic->med_subtype).toLower();
        readFields(node, basic->bd_fields);
      }
      break;
    case MAILIMAP_BODY_TYPE_1PART_TEXT:
      if (const mailimap_body_type_text* plain = single->bd_data.bd_type_text) {
        node.type = "text";
        node.subtype = text(plain->bd_media_text).toLower();
        readFields(node, plain->bd_fields);
        node.lines = plain->bd_lines;
      }
      break;
    case MAILIMAP_BODY_TYPE_1PART_MSG:
      if (const mailimap_body_type_msg* message = single->bd_data.bd_type_msg) {
        node.type = "message";
        node.subtype = "rfc822";
        readFields(node, message->bd_fields);
        node.lines = message->bd_lines;
        if (message->bd_envelope) node.envelope = envelopeOf(message->bd_envelope);
        if (message->bd_body) {
          // A message at the root has no id of its own, yet its body is fetched as part 1, so the
          // ids inside it begin with "1".
          const QByteArray own = fetchId.isEmpty() ? QByteArray("1") : fetchId;
          const bool innerMultipart = message->bd_body->bd_type == MAILIMAP_BODY_MPART;
          const QByteArray innerId = innerMultipart ? own + ".TEXT" : own + ".1";
          // Id and prefix differ here, because an encapsulated multipart takes up no number. For a
          // message at "2", a single-part body is "2.1"; a multipart body is "2.TEXT", and its
          // parts count from the prefix "2" as "2.1" and "2.2".
          node.children.push_back(nodeOf(message->bd_body, innerId, own, depth + 1));
        }
      }
      break;
    default: break;
  }
  if (const mailimap_body_ext_1part* extension = single->bd_ext_1part) {
    // A checksum is read for single parts only; multipart extension data has none.
    node.md5 = text(extension->bd_md5);
    readExtensions(node, extension->bd_disposition, extension->bd_language, extension->bd_loc);
  }
  return node;
}

QStringList flagsOf(const mailimap_msg_att_dynamic* dynamic) {
  QStringList flags;
  for (clistiter* it = dynamic->att_list ? clist_begin(dynamic->att_list) : nullptr; it; it = clist_next(it)) {
    auto* fetched = static_cast<mailimap_flag_fetch*>(clist_content(it));
    // Recent has its own fetch type instead of a flag object, so it is named here and not in
    // flagName().
    if (fetched->fl_type == MAILIMAP_FLAG_FETCH_RECENT) {
      flags << QStringLiteral("\\Recent");
      continue;
    }
    if (fetched->fl_flag) flags << flagName(fetched->fl_flag);
  }
  // Drops the empty names that flagName() returns for a flag type it doesn't know.
  flags.removeAll(QString());
  return flags;
}

}  // namespace

QString flagName(const mailimap_flag* flag) {
  switch (flag->fl_type) {
    case MAILIMAP_FLAG_ANSWERED: return QStringLiteral("\\Answered");
    case MAILIMAP_FLAG_FLAGGED: return QStringLiteral("\\Flagged");
    case MAILIMAP_FLAG_DELETED: return QStringLiteral("\\Deleted");
    case MAILIMAP_FLAG_SEEN: return QStringLiteral("\\Seen");
    case MAILIMAP_FLAG_DRAFT: return QStringLiteral("\\Draft");
    case MAILIMAP_FLAG_KEYWORD: return QString::fromUtf8(text(flag->fl_data.fl_keyword));
    // libetpan holds an extension flag without its backslash, so it is put back here;
    // newFlagList() takes it off again on the way out.
    case MAILIMAP_FLAG_EXTENSION: return QStringLiteral("\\") + QString::fromUtf8(text(flag->fl_data.fl_extension));
    default: return {};
  }
}

// Ranges pass through unchanged, since libetpan also reads a last of 0 as "*".
mailimap_set* newSet(const ImapSet& set) {
  mailimap_set* result = mailimap_set_new_empty();
  for (const auto& [first, last] : set.ranges) mailimap_set_add_interval(result, first, last);
  return result;
}

// The UID is added whatever the caller wants, because unrequested FETCH data can arrive in the
// same answer and the UID is how a caller tells the messages apart.
mailimap_fetch_type* newFetchType(const ImapFetchItems& items) {
  mailimap_fetch_type* type = mailimap_fetch_type_new_fetch_att_list_empty();
  mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_uid());
  if (items.flags) mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_flags());
  if (items.size) mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_rfc822_size());
  if (items.envelope) mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_envelope());
  if (items.bodyStructure) mailimap_fetch_type_new_fetch_att_list_add(type, mailimap_fetch_att_new_bodystructure());
  // Nothing here asks isValid(), so a section has to be checked before it gets this far.
  for (const ImapBodyRequest& request : items.bodies) {
    mailimap_section* section = newSection(request.section);
    mailimap_fetch_att* attribute =
        request.partial ? mailimap_fetch_att_new_body_peek_section_partial(section, request.partial->origin,
                                                                            request.partial->length)
                        : mailimap_fetch_att_new_body_peek_section(section);
    mailimap_fetch_type_new_fetch_att_list_add(type, attribute);
  }
  return type;
}

// System flags are matched without regard to case, while extension flags and keywords are built
// from `name`, not `lower`, and so keep their spelling. "\Foo" is stored as the extension "Foo",
// and "Work" as a keyword.
mailimap_flag_list* newFlagList(const QStringList& flags) {
  mailimap_flag_list* list = mailimap_flag_list_new_empty();
  for (const QString& name : flags) {
    const QString lower = name.toLower();
    mailimap_flag* flag = nullptr;
    if (lower == QStringLiteral("\\seen")) flag = mailimap_flag_new_seen();
    else if (lower == QStringLiteral("\\answered")) flag = mailimap_flag_new_answered();
    else if (lower == QStringLiteral("\\flagged")) flag = mailimap_flag_new_flagged();
    else if (lower == QStringLiteral("\\deleted")) flag = mailimap_flag_new_deleted();
    else if (lower == QStringLiteral("\\draft")) flag = mailimap_flag_new_draft();
    else if (name.startsWith('\\')) flag = mailimap_flag_new_flag_extension(copyText(name.mid(1).toUtf8()));
    else flag = mailimap_flag_new_flag_keyword(copyText(name.toUtf8()));
    mailimap_flag_list_add(list, flag);
  }
  return list;
}

// Makes one entry for each message record and doesn't merge records, so a message the server
// reports twice appears twice. A null answer gives an empty list.
QList<ImapFetchedMessage> readFetchAnswer(clist* answer) {
  QList<ImapFetchedMessage> messages;
  for (clistiter* it = answer ? clist_begin(answer) : nullptr; it; it = clist_next(it)) {
    auto* attributes = static_cast<mailimap_msg_att*>(clist_content(it));
    ImapFetchedMessage message;
    message.sequence = attributes->att_number;
    for (clistiter* a = clist_begin(attributes->att_list); a; a = clist_next(a)) {
      auto* item = static_cast<mailimap_msg_att_item*>(clist_content(a));
      // FLAGS is the dynamic attribute and is handled apart from the static ones. An empty flag
      // list still sets `flags`, which tells a message without flags from one whose flags weren't
      // sent.
      if (item->att_type == MAILIMAP_MSG_ATT_ITEM_DYNAMIC && item->att_data.att_dyn) {
        QStringList flags = flagsOf(item->att_data.att_dyn);
        message.flags = flags;
        continue;
      }
      if (item->att_type != MAILIMAP_MSG_ATT_ITEM_STATIC || !item->att_data.att_static) continue;
      const mailimap_msg_att_static* value = item->att_data.att_static;
      switch (value->att_type) {
        case MAILIMAP_MSG_ATT_UID: message.uid = value->att_data.att_uid; break;
        case MAILIMAP_MSG_ATT_RFC822_SIZE: message.size = value->att_data.att_rfc822_size; break;
        case MAILIMAP_MSG_ATT_ENVELOPE:
          if (value->att_data.att_env) message.envelope = envelopeOf(value->att_data.att_env);
          break;
        case MAILIMAP_MSG_ATT_BODYSTRUCTURE:
          // The root starts with an empty id and prefix, so the parts of a top-level multipart
          // become "1", "2" and so on.
          if (value->att_data.att_bodystructure)
            message.bodyStructure = nodeOf(value->att_data.att_bodystructure, {}, {}, 0);
          break;
        case MAILIMAP_MSG_ATT_BODY_SECTION:
          if (const mailimap_msg_att_body_section* section = value->att_data.att_body_section) {
            // Takes the length from libetpan instead of looking for a terminator, so a body with
            // zero bytes in it, as binary content can have, isn't cut short.
            const QByteArray content = section->sec_body_part
                                           ? QByteArray(section->sec_body_part, qsizetype(section->sec_length))
                                           : QByteArray();
            // Inserted even when the content is empty, so a NIL body can be told from a section
            // missing in the answer. A second body with the same key replaces the first.
            message.bodies.insert(sectionOf(section->sec_section).key(), content);
          }
          break;
        default: break;
      }
    }
    messages << message;
  }
  return messages;
}

}  // namespace imapwire
}  // namespace zota

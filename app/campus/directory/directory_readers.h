// The readers of the public directory's JSON: the back end's answers, the directory asset file and the local
// contacts file all go through them.
//
// Single values of the wrong type fall back to their defaults (a text to "", an integer to 0, an optional
// object to none). Inside arrays nothing is repaired: a list element of the wrong type raises FormatError
// "Invalid directory list: <key>", which aborts the reading of the whole document. An unknown organisation
// category raises FormatError "未知目录分类：" followed by the trimmed text.
#pragma once

#include "app/base/json_helpers.h"
#include "app/campus/directory/public_directory.h"

#include <QByteArrayView>

namespace zota {

// A JSON string trimmed; anything else "".
QString readDirectoryText(const Json& object, std::string_view key);
// An array of strings, each trimmed, empty ones dropped; not an array: empty.
QStringList readTextList(const Json& object, std::string_view key);

DirectoryLink parseDirectoryLink(const Json& object);
DirectorySectionItem parseDirectorySectionItem(const Json& object);
DirectorySection parseDirectorySection(const Json& object);
// None unless the value is an object.
std::optional<DirectorySyncStatus> parseDirectorySyncStatus(const Json& value);
DirectoryPerson parseDirectoryPerson(const Json& object);
DirectoryContact parseDirectoryContact(const Json& object);
DirectoryOrganization parseDirectoryOrganization(const Json& object);
DirectoryTeacherPage parseDirectoryTeacherPage(const Json& object);

// A whole organisations document. Raises FormatError for text that is not JSON, PublicDirectoryException
// "政教目录格式无效。" for JSON that is not an object and "政教目录缺少机构列表。" without an
// "organizations" array.
QList<DirectoryOrganization> parseOrganizationsDocument(QByteArrayView text);
// The same for a decoded document.
QList<DirectoryOrganization> parseOrganizationsJson(const Json& document);

// The list of people under "items", each element an object (FormatError otherwise, and without an array).
QList<DirectoryPerson> parseDirectoryPeople(const Json& document);

}  // namespace zota

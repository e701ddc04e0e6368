/*
 * Runs literal JSON through the directory readers and checks the two ways they treat bad input: a
 * wrong single value becomes a default, a wrong list element stops the whole reading. Most tests
 * walk a table of rows and put the JSON into the failure trace, so a failing row is identified by
 * its text. Messages of failed documents are compared through readerFailure, which turns a raised
 * Error into a string.
 */
#include "app/campus/directory/directory_readers.h"

#include <gtest/gtest.h>

namespace zota {
namespace {

Json readerJson(const char* text) { return Json::parse(text); }

// Gives the text of the raised Error, or a marker when the reading succeeds, so one string
// comparison covers both outcomes. An exception that is not an Error passes through and fails the
// running test.
QString readerFailure(const std::function<void()>& read) {
  try {
    read();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("(no failure)");
}

TEST(DirectoryReaders, PersonFieldsFallBackOneByOne) {
  struct Row {
    const char* json;
    std::function<void(const DirectoryPerson&)> check;
  };
  const std::vector<Row> rows = {
      {R"({})", [](const DirectoryPerson& p) {
         // Missing, null and blank kinds all end as "teacher", because the default is applied
         // after trimming; " staff " is trimmed and kept.
         EXPECT_EQ(p.person_kind, "teacher");
         // The match type is compared trimmed but with its case: "  exact " is exact, "Exact"
         // falls back to candidate.
         EXPECT_EQ(p.match_type, OfficialTeacherMatchType::candidate);
         // Only an object makes a timetable. An empty object counts too and gives a link with
         // default fields, which is not the same as having none.
         EXPECT_FALSE(p.timetable);
       }},
      {R"({"person_kind": null})", [](const DirectoryPerson& p) { EXPECT_EQ(p.person_kind, "teacher"); }},
      {R"({"person_kind": "  "})", [](const DirectoryPerson& p) { EXPECT_EQ(p.person_kind, "teacher"); }},
      {R"({"person_kind": " staff "})", [](const DirectoryPerson& p) { EXPECT_EQ(p.person_kind, "staff"); }},
      {R"({"match_type": "  exact "})",
       [](const DirectoryPerson& p) { EXPECT_EQ(p.match_type, OfficialTeacherMatchType::exact); }},
      {R"({"match_type": "Exact"})",
       [](const DirectoryPerson& p) { EXPECT_EQ(p.match_type, OfficialTeacherMatchType::candidate); }},
      {R"({"match_type": "candidate"})",
       [](const DirectoryPerson& p) { EXPECT_EQ(p.match_type, OfficialTeacherMatchType::candidate); }},
      {R"({"timetable": "https://x.test"})", [](const DirectoryPerson& p) { EXPECT_FALSE(p.timetable); }},
      {R"({"timetable": []})", [](const DirectoryPerson& p) { EXPECT_FALSE(p.timetable); }},
      {R"({"timetable": {}})", [](const DirectoryPerson& p) { EXPECT_EQ(p.timetable, DirectoryLink{}); }},
      {R"({"contact_emails": [" a@school.test ", "", "   "]})",
       [](const DirectoryPerson& p) { EXPECT_EQ(p.contact_emails, QStringList{"a@school.test"}); }},
      {R"({"contact_emails": "a@school.test"})", [](const DirectoryPerson& p) { EXPECT_TRUE(p.contact_emails.isEmpty()); }},
      {R"({"name": 7, "email": ["x"], "title": {"a": 1}})", [](const DirectoryPerson& p) {
         EXPECT_EQ(p.name, "");
         EXPECT_EQ(p.email, "");
         EXPECT_EQ(p.title, "");
       }},
      {R"({"name": " 张三 ", "sections": [{"name": "研究", "type": "list", "items": [{"title": "A", "content": "B", "link": 3}]}],
           "source_updated_at": "2026-01-01"})",
       [](const DirectoryPerson& p) {
         EXPECT_EQ(p.name, QStringLiteral("张三"));
         ASSERT_EQ(p.sections.size(), 1);
         // The item's link is the number 3 and reads as "", while its title and content stay: one
         // bad value does not cost the item.
         EXPECT_EQ(p.sections[0].items, (QList<DirectorySectionItem>{{"A", "B", ""}}));
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    row.check(parseDirectoryPerson(readerJson(row.json)));
  }
}

TEST(DirectoryReaders, ListElementOfTheWrongTypeAbortsTheDocument) {
  // Each document breaks one list at a different place, from the organisations themselves down to
  // the items in a staff member's section. A null in phones is an error as well, although a null
  // single value falls back to its default.
  const std::vector<const char*> documents = {
      R"({"organizations": [{"id": "a", "category": "college", "emails": ["a@x.test", 3]}]})",
      R"({"organizations": [{"id": "a", "category": "college", "staff": ["张三"]}]})",
      R"({"organizations": [{"id": "a", "category": "college", "sources": [{"url": "u"}, "v"]}]})",
      R"({"organizations": [{"id": "a", "category": "college", "staff": [{"sections": [{"items": [1]}]}]}]})",
      R"({"organizations": [{"id": "a", "category": "college", "phones": [null]}]})",
      R"({"organizations": ["a"]})",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    EXPECT_THROW(parseOrganizationsDocument(QByteArray(document)), FormatError);
  }
}

TEST(DirectoryReaders, OrganisationsDocumentAndCategories) {
  struct Row {
    const char* document;
    QString failure;  // empty: reads
  };
  // An object under "organizations" is treated like a missing array, while an empty array is a
  // valid document. Categories are trimmed but keep their case, so " research_institute " reads
  // and "College" fails. A missing category reads as "", which leaves nothing after the colon of
  // the message.
  const std::vector<Row> rows = {
      {R"([])", QStringLiteral("政教目录格式无效。")},
      {R"({"organizations": {}})", QStringLiteral("政教目录缺少机构列表。")},
      {R"({})", QStringLiteral("政教目录缺少机构列表。")},
      {R"({"organizations": []})", QString()},
      {R"({"organizations": [{"id": "a", "category": "College"}]})", QStringLiteral("未知目录分类：College")},
      {R"({"organizations": [{"id": "a"}]})", QStringLiteral("未知目录分类：")},
      {R"({"organizations": [{"id": "a", "category": " research_institute "}]})", QString()},
      {R"(not json)", QStringLiteral("Invalid JSON")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.document);
    const QString failure = readerFailure([&] { parseOrganizationsDocument(QByteArray(row.document)); });
    EXPECT_EQ(failure, row.failure.isEmpty() ? QStringLiteral("(no failure)") : row.failure);
  }
  // The table compares texts alone, so the exception type is checked here for one of its rows.
  EXPECT_THROW(parseOrganizationsDocument(QByteArray("[]")), PublicDirectoryException);
}

TEST(DirectoryReaders, OrganisationKeepsItsSourcesAsObjects) {
  const auto organizations = parseOrganizationsDocument(QByteArray(R"({"organizations": [{
      "id": "college-cs", "category": "administration", "name_cn": "计算机学院", "faculty_url": "x",
      "contacts": [{"name_cn": "教务", "kind": "office", "emails": ["jw@school.test"], "service_hours": " 8-17 "}],
      "sync": {"version": "v3", "status": "stale", "last_success_at": "2026-03-01T08:00:00Z", "changed_at": "x"},
      "sources": [{"url": "https://web.school.test/cs", "status": "ok", "n": 1}]}]})"));
  ASSERT_EQ(organizations.size(), 1);
  const DirectoryOrganization& organization = organizations[0];
  EXPECT_EQ(organization.category, CampusDirectoryCategory::administration);
  EXPECT_EQ(organization.contacts[0].service_hours, "8-17");
  // The optional must hold a value before the next lines dereference it, so a failure here ends
  // the test.
  ASSERT_TRUE(organization.sync);
  EXPECT_EQ(organization.sync->status, "stale");
  EXPECT_TRUE(organization.sync->last_success_at);
  ASSERT_EQ(organization.sources.size(), 1);
  EXPECT_EQ(organization.sources[0].value("url").toString(), "https://web.school.test/cs");
  // The number is still a number in the kept object; as text it would give 0 here.
  EXPECT_EQ(organization.sources[0].value("n").toInt(), 1);
}

TEST(DirectoryReaders, TeacherPageIntegers) {
  struct Row {
    const char* json;
    qint64 total;
    qint64 offset;
  };
  // A count is read only from a JSON integer: 12.0, "12" and null all give 0.
  const std::vector<Row> rows = {
      {R"({"total": 12, "offset": 20, "limit": 10})", 12, 20},
      {R"({"total": 12.0})", 0, 0},
      {R"({"total": "12", "offset": null})", 0, 0},
      {R"({"items": [], "sync": 3})", 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const DirectoryTeacherPage page = parseDirectoryTeacherPage(readerJson(row.json));
    EXPECT_EQ(page.total, row.total);
    EXPECT_EQ(page.offset, row.offset);
    // A number under "sync" reads as no status, the same as a missing key.
    EXPECT_FALSE(page.sync);
  }
}

}  // namespace
}  // namespace zota

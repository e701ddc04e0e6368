#include "app/ui/sender_brand/sender_brand.h"

#include "app/base/errors.h"
#include "app/ui/icons/brand_logo_font.h"
#include "app/ui/icons/lucide_icons.h"

#include <QFile>

#include <gtest/gtest.h>

namespace zota {
namespace {

// Rows on reserved names only: two companies (the second with a product mark), a few units.
const char kFixtureTables[] = R"({
  "companies": [
    {"domains": ["example.com"], "color": "#112233", "label": "EX", "icon": "fork-awesome:f09b", "key": "example"},
    {"domains": ["example.net", "example-ai.test"], "color": "#D97757", "label": "AI", "icon": "lucide:sparkles",
     "key": "vendor", "product": {"name": "code pilot", "label": "CP", "icon": "lucide:terminal", "key": "codepilot"}},
    {"domains": ["shop.example"], "color": "#00AA00", "label": "SH", "key": "shop"}
  ],
  "units": [
    {"name": "jwc", "code": "JWC"}, {"name": "cs", "code": "CS"}, {"name": "news", "code": "XW"},
    {"name": "hr", "code": "HR"}, {"name": "rsc", "code": "HR"}, {"name": "cs-lab", "code": "CSL"}
  ],
  "unitIcons": [
    {"names": ["hr"], "icon": "lucide:id-card"},
    {"names": ["cs"], "icon": "lucide:graduation-cap", "prefixes": true},
    {"names": ["news"], "icon": "lucide:megaphone"}
  ],
  "defaultUnitIcon": "lucide:building",
  "wholeTextUnits": ["jwc", "news"]
})";

const SenderBrandTables& fixtureTables() {
  static const SenderBrandTables tables =
      parseSenderBrandTables(kFixtureTables, QStringLiteral("univ.example"), QStringLiteral("mail.univ.example"));
  return tables;
}

SenderBrandIcon lucideNamed(const char* name) {
  return {SenderIconSet::lucide, lucideCodePoint(QString::fromLatin1(name)).value()};
}

TEST(SenderBrandTest, RecognisesCompaniesUnitsAndEveryoneElse) {
  const struct {
    QString text;
    QString label;
    std::optional<QString> unitCode;
    std::optional<QString> brandKey;
  } cases[] = {
      {QStringLiteral("news@example.com"), QStringLiteral("EX"), std::nullopt, QStringLiteral("example")},
      {QStringLiteral("Alerts <a@mail.Example.COM>"), QStringLiteral("EX"), std::nullopt, QStringLiteral("example")},
      // A subdomain only after a dot; a lookalike (Cyrillic а) or a longer domain is someone else.
      {QStringLiteral("a@badexample.com"), QStringLiteral("AB"), std::nullopt, std::nullopt},
      {QStringLiteral("a@example.com.phish.test"), QStringLiteral("AE"), std::nullopt, std::nullopt},
      {QStringLiteral("a@ex\u0430mple.com"), QStringLiteral("AE"), std::nullopt, std::nullopt},
      // Internationalised lookalikes, as Unicode and as their ASCII form.
      {QStringLiteral("Team <a@ex\u00E4mple.com>"), QStringLiteral("TA"), std::nullopt, std::nullopt},
      {QStringLiteral("a@xn--exmple-cua.com"), QStringLiteral("AX"), std::nullopt, std::nullopt},
      // The second company's product mark by its two words in the name, or joined in the local part.
      {QStringLiteral("Vendor <team@example.net>"), QStringLiteral("AI"), std::nullopt, QStringLiteral("vendor")},
      {QStringLiteral("The Code Pilot Bot <bot@example.net>"), QStringLiteral("CP"), std::nullopt, QStringLiteral("codepilot")},
      {QStringLiteral("code-pilot-noreply@example-ai.test"), QStringLiteral("CP"), std::nullopt, QStringLiteral("codepilot")},
      {QStringLiteral("codepilot@eu.example.net"), QStringLiteral("CP"), std::nullopt, QStringLiteral("codepilot")},
      {QStringLiteral("Codepilot fans <x@example.net>"), QStringLiteral("AI"), std::nullopt, QStringLiteral("vendor")},
      // Units at the university domain and its subdomains, but not on the student mail host.
      {QStringLiteral("教务处 <jwc@univ.example>"), QStringLiteral("JWC"), QStringLiteral("JWC"), std::nullopt},
      {QStringLiteral("JWC-Notice@Univ.Example"), QStringLiteral("JWC"), QStringLiteral("JWC"), std::nullopt},
      {QStringLiteral("lab@cs.univ.example"), QStringLiteral("LAB"), QStringLiteral("LAB"), std::nullopt},
      {QStringLiteral("li@mail.univ.example"), QStringLiteral("LM"), std::nullopt, std::nullopt},
      // A whole-text unit is its own name in upper case, not its table code.
      {QStringLiteral("  News "), QStringLiteral("NEWS"), QStringLiteral("NEWS"), std::nullopt},
      {QStringLiteral("jwc"), QStringLiteral("JWC"), QStringLiteral("JWC"), std::nullopt},
      {QStringLiteral("cs"), QStringLiteral("CS"), std::nullopt, std::nullopt},
      // No address, two addresses, a quoted name with a comma.
      {QStringLiteral("Ada Lovelace"), QStringLiteral("AL"), std::nullopt, std::nullopt},
      {QStringLiteral("a@example.org, b@example.com"), QStringLiteral("AE"), std::nullopt, std::nullopt},
      {QStringLiteral("\"Zhang, San\" <zs@example.org>"), QStringLiteral("ZS"), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const SenderBrand brand = resolveSenderBrand(c.text, fixtureTables());
    EXPECT_EQ(brand.label, c.label) << c.text.toStdString();
    EXPECT_EQ(brand.unitCode, c.unitCode) << c.text.toStdString();
    EXPECT_EQ(brand.brandKey, c.brandKey) << c.text.toStdString();
  }
}

TEST(SenderBrandTest, BrandsCarryTheirRowsColoursAndIcons) {
  const SenderBrand company = resolveSenderBrand(QStringLiteral("x@example.com"), fixtureTables());
  EXPECT_EQ(company.color, QColor(0x112233));
  EXPECT_EQ(company.icon, (SenderBrandIcon{SenderIconSet::forkAwesome, 0xF09B}));
  // A row without an icon draws its label.
  EXPECT_FALSE(resolveSenderBrand(QStringLiteral("x@shop.example"), fixtureTables()).icon);

  // Colours computed outside the code: h("JWC") = 73878, slot 6; h("NEWS") = 2392787, slot 11.
  const SenderBrand unit = resolveSenderBrand(QStringLiteral("jwc@univ.example"), fixtureTables());
  EXPECT_EQ(unit.color, QColor(0x166534));
  EXPECT_EQ(unit.icon, lucideNamed("building"));
  const SenderBrand news = resolveSenderBrand(QStringLiteral("NEWS"), fixtureTables());
  EXPECT_EQ(news.color, QColor(0x1E3A8A));
  EXPECT_EQ(news.icon, lucideNamed("megaphone"));
  // Initials take the sender palette of the trimmed, lower-cased text: h = 1812958166, slot 2.
  const SenderBrand person = resolveSenderBrand(QStringLiteral(" Li@mail.univ.example "), fixtureTables());
  EXPECT_EQ(person.color, QColor(0xBE185D));
  EXPECT_FALSE(person.icon);
  EXPECT_EQ(resolveSenderBrand(QStringLiteral("li@mail.univ.example"), fixtureTables()), person);
}

TEST(SenderBrandTest, TextHashMatchesValuesComputedOutside) {
  const struct {
    QString text;
    quint32 hash;
  } cases[] = {
      {QString(), 0},
      {QStringLiteral("jwc"), 105654},
      {QStringLiteral("NEWS"), 2392787},
      {QStringLiteral("教务处 <jwc@univ.example>"), 664274362},
      // Wraps many times and counts the emoji as its two UTF-16 units.
      {QStringLiteral("😀 long sender name that wraps the hash"), 986663228},
  };
  for (const auto& c : cases) EXPECT_EQ(senderTextHash(c.text), c.hash) << c.text.toStdString();
}

TEST(SenderBrandTest, UnitCodesAndIcons) {
  const struct {
    QString name;
    QString code;
    const char* icon;
  } cases[] = {
      {QStringLiteral("jwc"), QStringLiteral("JWC"), "building"},
      {QStringLiteral("rsc"), QStringLiteral("HR"), "building"},
      {QStringLiteral("hr"), QStringLiteral("HR"), "id-card"},
      {QStringLiteral("jwc-office"), QStringLiteral("JWC"), "building"},
      {QStringLiteral("jwc_2024"), QStringLiteral("JWC"), "building"},
      // The table's own "cs-lab" wins over the "cs" prefix; the faculty group takes both.
      {QStringLiteral("cs-lab"), QStringLiteral("CSL"), "graduation-cap"},
      {QStringLiteral("cs_ai"), QStringLiteral("CS"), "graduation-cap"},
      {QStringLiteral("csx"), QStringLiteral("CSX"), "building"},
      // Only the faculty group matches by prefix.
      {QStringLiteral("hr-payroll"), QStringLiteral("HR"), "building"},
      {QStringLiteral("student-union-office-extra"), QStringLiteral("SUO"), "building"},
      {QStringLiteral("alumni"), QStringLiteral("ALU"), "building"},
      {QStringLiteral("a.b"), QStringLiteral("AB"), "building"},
      {QStringLiteral("2024"), QStringLiteral("202"), "building"},
      {QStringLiteral("教务处"), QStringLiteral("QZT"), "building"},
      {QStringLiteral("-_-"), QStringLiteral("QZT"), "building"},
      {QString(), QStringLiteral("QZT"), "building"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unitShortCode(c.name, fixtureTables()), c.code) << c.name.toStdString();
    EXPECT_EQ(unitIconFor(c.name, fixtureTables()), lucideNamed(c.icon)) << c.name.toStdString();
  }
  const SenderBrand brand = createSenderBrand(QStringLiteral("  JWC-Office "), fixtureTables());
  EXPECT_EQ(brand.unitCode, QStringLiteral("JWC"));
  EXPECT_EQ(brand.label, QStringLiteral("JWC"));
  EXPECT_FALSE(brand.brandKey);
}

TEST(SenderBrandTest, InitialsCountUserPerceivedCharacters) {
  const struct {
    QString text;
    QString initials;
  } cases[] = {
      {QStringLiteral("Ada Lovelace <ada@example.org>"), QStringLiteral("AL")},
      {QStringLiteral("张伟"), QStringLiteral("张伟")},
      {QStringLiteral("张伟 <zhangwei@example.org>"), QStringLiteral("张Z")},
      {QStringLiteral("李Lei"), QStringLiteral("李L")},
      {QStringLiteral("x"), QStringLiteral("X")},
      {QStringLiteral("   "), QStringLiteral("邮")},
      {QString(), QStringLiteral("邮")},
      {QStringLiteral("😀😃"), QStringLiteral("😀😃")},
      {QStringLiteral("👨\u200D👩\u200D👧家"), QStringLiteral("👨\u200D👩\u200D👧家")},
      {QStringLiteral("👨\u200D👩\u200D👧"), QStringLiteral("👨\u200D👩\u200D👧")},
      {QStringLiteral("👍🏽👍"), QStringLiteral("👍🏽👍")},
      // One letter with two combining marks is one character, kept whole.
      {QStringLiteral("a\u0301\u0323"), QStringLiteral("A\u0301\u0323")},
      {QStringLiteral("e\u0301e\u0301e"), QStringLiteral("EE")},
      {QStringLiteral("ß"), QStringLiteral("SS")},
  };
  for (const auto& c : cases) EXPECT_EQ(senderInitials(c.text), c.initials) << c.text.toStdString();
}

TEST(SenderBrandTest, RefusesMalformedTables) {
  const char* documents[] = {
      "[]",
      R"({"companies": [], "units": [], "unitIcons": []})",
      R"({"companies": [{"domains": ["example.com"], "color": "red", "label": "EX", "key": "ex"}],
          "units": [], "unitIcons": [], "defaultUnitIcon": "lucide:building", "wholeTextUnits": []})",
      R"({"companies": [{"domains": [], "color": "#112233", "label": "EX", "key": "ex"}],
          "units": [], "unitIcons": [], "defaultUnitIcon": "lucide:building", "wholeTextUnits": []})",
      R"({"companies": [{"domains": ["Example.com"], "color": "#112233", "label": "EX", "key": "ex"}],
          "units": [], "unitIcons": [], "defaultUnitIcon": "lucide:building", "wholeTextUnits": []})",
      R"({"companies": [], "units": [{"name": "jwc", "code": "jwc"}], "unitIcons": [],
          "defaultUnitIcon": "lucide:building", "wholeTextUnits": []})",
      R"({"companies": [], "units": [{"name": "jwc", "code": "JWC"}], "unitIcons": [],
          "defaultUnitIcon": "lucide:no-such-icon", "wholeTextUnits": []})",
      R"({"companies": [], "units": [{"name": "jwc", "code": "JWC"}], "unitIcons": [],
          "defaultUnitIcon": "fork-awesome:e000", "wholeTextUnits": []})",
      R"({"companies": [], "units": [{"name": "jwc", "code": "JWC"}],
          "unitIcons": [{"names": ["unknown"], "icon": "lucide:globe"}],
          "defaultUnitIcon": "lucide:building", "wholeTextUnits": []})",
      R"({"companies": [], "units": [{"name": "jwc", "code": "JWC"}], "unitIcons": [],
          "defaultUnitIcon": "lucide:building", "wholeTextUnits": ["news"]})",
  };
  for (const char* document : documents)
    EXPECT_THROW(parseSenderBrandTables(document, QStringLiteral("univ.example"), QStringLiteral("mail.univ.example")),
                 FormatError)
        << document;
}

// The shipped rows: their shape, and every logo glyph present in the bundled font.
TEST(SenderBrandTest, ShippedTablesParseAndTheirLogosExist) {
  QFile file(QStringLiteral(ZOTA_SOURCE_DIR "/assets/mail/sender_brands.json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const SenderBrandTables tables =
      parseSenderBrandTables(file.readAll(), QStringLiteral("univ.example"), QStringLiteral("mail.univ.example"));
  ASSERT_EQ(tables.companies.size(), 17);
  EXPECT_TRUE(tables.companies[1].productMark);
  EXPECT_EQ(std::count_if(tables.companies.begin(), tables.companies.end(),
                          [](const SenderCompany& company) { return company.domains.size() == 2; }),
            5);
  EXPECT_EQ(tables.units.size(), 50);
  QList<int> codeLengths(5, 0);
  for (const SenderUnit& unit : tables.units) ++codeLengths[unit.code.size()];
  EXPECT_EQ(codeLengths, (QList<int>{0, 0, 12, 37, 1}));
  QList<int> groupSizes;
  for (const SenderUnitIconGroup& group : tables.unitIconGroups) groupSizes << int(group.names.size());
  EXPECT_EQ(groupSizes, (QList<int>{1, 1, 11, 7, 8, 6, 1, 1, 3, 3, 1, 3, 1, 1}));
  EXPECT_EQ(tables.wholeTextUnits.size(), 2);
  for (const SenderCompany& company : tables.companies) {
    for (const auto& mark : {std::optional<SenderCompanyMark>(company.mark), company.productMark}) {
      if (mark && mark->icon && mark->icon->set == SenderIconSet::forkAwesome) {
        EXPECT_TRUE(hasBrandLogoGlyph(mark->icon->codePoint)) << mark->brandKey.toStdString();
      }
    }
  }
  // The sandbox school's units are rows of the table.
  for (const char* name : {"jwc", "library", "xsc", "tuanwei", "nic", "intl"})
    EXPECT_TRUE(std::any_of(tables.units.begin(), tables.units.end(),
                            [&](const SenderUnit& unit) { return unit.name == QLatin1String(name); }))
        << name;
}

}  // namespace
}  // namespace zota

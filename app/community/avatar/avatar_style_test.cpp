#include "app/community/avatar/avatar_option_resolver.h"
#include "app/community/avatar/avatar_random.h"
#include "app/community/avatar/avatar_style.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <limits>

namespace zota {
namespace {

Json shippedDocument() {
  QFile file(QStringLiteral(":/zota/assets/avatar/style.json"));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return parseJson(file.readAll());
}

Json pathElement(const char* d) {
  return Json{{"type", "element"}, {"name", "path"}, {"attributes", {{"d", d}}}};
}

// A small style: component `face` with three variants and an alias `mouth` of it; palettes a and b.
Json smallDefinition() {
  Json variants = Json::object();
  variants["alpha"] = Json{{"elements", Json::array({pathElement("M0 0h1")})}, {"tags", {"mood:calm", "round"}}};
  variants["beta"] = Json{{"elements", Json::array({pathElement("M0 0h2")})}, {"tags", {"mood:happy"}}};
  variants["gamma"] = Json{{"elements", Json::array({pathElement("M0 0h3")})}};
  Json definition = Json::object();
  definition["canvas"] = Json{{"width", 10}, {"height", 10}, {"elements", Json::array()}};
  definition["components"] = Json::object();
  definition["components"]["mouth"] = Json{{"extends", "face"}};
  definition["components"]["face"] = Json{{"width", 4}, {"height", 2}, {"variants", variants}};
  definition["colors"] = Json{{"a", {{"values", {"#111111", "#eeeeee", "#ff0000"}}}}, {"b", {{"values", {"#000"}}}}};
  return definition;
}

QString failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const Error& error) {
    return error.text();
  }
  return QStringLiteral("(no failure)");
}

QStringList issuePaths(const Json& definition) {
  QStringList paths;
  for (const AvatarIssue& issue : collectAvatarIssues(definition, AvatarSchema::definition)) paths.append(issue.path);
  return paths;
}

AvatarOptionResolver resolverFor(const Json& definition, Json options) {
  return AvatarOptionResolver(parseAvatarStyle(definition), validateAvatarOptions(options));
}

TEST(AvatarStyleTest, ShippedDefinitionLoadsWithItsShapesAndPalette) {
  EXPECT_TRUE(collectAvatarIssues(shippedDocument(), AvatarSchema::definition).isEmpty());
  const AvatarStyle style = loadEmbeddedAvatarStyle();
  EXPECT_EQ(style.canvas().width, 72);
  EXPECT_EQ(style.canvas().elements.size(), 2u);
  ASSERT_EQ(style.components().size(), 1);
  const AvatarComponent& shape = style.components().first();
  EXPECT_EQ(shape.name, QStringLiteral("shape"));
  EXPECT_EQ(shape.definition->width, 54.32);
  ASSERT_EQ(shape.definition->variants.size(), 35u);
  EXPECT_EQ(shape.definition->variants.front().name, QStringLiteral("variant01"));
  EXPECT_EQ(shape.definition->variants.back().name, QStringLiteral("variant35"));
  for (const AvatarVariant& variant : shape.definition->variants) {
    EXPECT_EQ(variant.weight, 1);
    EXPECT_TRUE(variant.tags.isEmpty());
    ASSERT_EQ(variant.elements.size(), 1u) << variant.name.toStdString();
    EXPECT_EQ(variant.elements.front().name(), QStringLiteral("path"));
  }
  ASSERT_NE(style.palette(QStringLiteral("glyph")), nullptr);
  EXPECT_EQ(style.palette(QStringLiteral("glyph"))->values.size(), 7);
  EXPECT_EQ(style.palette(QStringLiteral("background")), nullptr);
  EXPECT_FALSE(style.meta().source.name.value_or(QString()).isEmpty());
  EXPECT_EQ(style.rootAttributes().dump(), R"({"fill":"none","shape-rendering":"auto"})");
}

TEST(AvatarStyleTest, ViewsComeFromACopyWithBasesBeforeAliases) {
  Json definition = smallDefinition();
  definition["colors"]["a"]["contrastTo"] = "";
  const AvatarStyle style = parseAvatarStyle(definition);
  definition["components"]["face"]["width"] = 99;
  ASSERT_EQ(style.components().size(), 2);
  EXPECT_EQ(style.components().at(0).name, QStringLiteral("face"));
  EXPECT_EQ(style.components().at(1).name, QStringLiteral("mouth"));
  EXPECT_EQ(style.components().at(1).extends, QStringLiteral("face"));
  EXPECT_EQ(style.components().at(1).definition, style.components().at(0).definition);
  EXPECT_EQ(style.components().at(0).definition->width, 4);
  EXPECT_FALSE(style.palette(QStringLiteral("a"))->contrastTo.has_value());
  EXPECT_EQ(style.palettes().at(0).name, QStringLiteral("a"));
  EXPECT_TRUE(style.rootAttributes().empty());
}

TEST(AvatarStyleTest, AliasFaultsAreReportedTogetherInDocumentOrder) {
  Json definition = smallDefinition();
  definition["components"]["chain"] = Json{{"extends", "mouth"}};
  definition["components"]["lost"] = Json{{"extends", "nowhere"}};
  EXPECT_EQ(failureOf([&] { parseAvatarStyle(definition); }),
            QStringLiteral("Invalid style definition: /components/chain/extends references alias \"mouth\" — alias "
                           "chains are not allowed, /components/lost/extends references unknown component \"nowhere\""));
}

TEST(AvatarStyleTest, IssuesAreFormattedWithEmptyPartsLeftOut) {
  EXPECT_EQ(formatAvatarIssues(QStringLiteral("Invalid options"),
                               {{QStringLiteral("/seed"), QStringLiteral("too long")}, {QString(), QStringLiteral("root")},
                                {QStringLiteral("/a~1b"), QString()}}),
            QStringLiteral("Invalid options: /seed too long, root, /a~1b"));
}

TEST(AvatarStyleTest, HostileDefinitionsFailAtEveryBadPlace) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    QString path;  // one of the reported paths
  };
  const auto attribute = [](const char* key, Json value) {
    return [key, value](Json& d) {
      d["canvas"]["elements"] = Json::array({Json{{"type", "element"}, {"name", "rect"}, {"attributes", {{key, value}}}}});
    };
  };
  const QString firstAttributes = QStringLiteral("/canvas/elements/0/attributes");
  const std::vector<Case> cases = {
      {"event handler", attribute("onload", "alert(1)"), firstAttributes},
      {"outside url", attribute("fill", "url(http://x/y)"), firstAttributes + QStringLiteral("/fill")},
      {"url with spaces", attribute("mask", "url( x)"), firstAttributes + QStringLiteral("/mask")},
      {"backslash", attribute("transform", "a\\b"), firstAttributes + QStringLiteral("/transform")},
      {"javascript", attribute("class", "javascript :x"), firstAttributes + QStringLiteral("/class")},
      {"import in style", attribute("style", "@import 'x.css'"), firstAttributes + QStringLiteral("/style")},
      {"remote href", attribute("href", "https://x/y.png"), firstAttributes + QStringLiteral("/href")},
      {"long list",
       [](Json& d) { d["canvas"]["elements"] = Json::array(); for (int i = 0; i < 1025; ++i) d["canvas"]["elements"].push_back(pathElement("M0 0")); },
       QStringLiteral("/canvas/elements")},
      {"long name", [](Json& d) { d["colors"][std::string(65, 'a')] = Json{{"values", {"#fff"}}}; }, QStringLiteral("/colors")},
      {"repeated tags", [](Json& d) { d["components"]["face"]["variants"]["gamma"]["tags"] = {"x", "x"}; },
       QStringLiteral("/components/face/variants/gamma/tags")},
      {"no canvas", [](Json& d) { d.erase("canvas"); }, QString()},
      {"unknown key", [](Json& d) { d["extra"] = 1; }, QString()},
      {"bad colour", [](Json& d) { d["colors"]["b"]["values"] = {"#12"}; }, QStringLiteral("/colors/b/values/0")},
      {"not finite", [](Json& d) { d["canvas"]["width"] = std::numeric_limits<double>::quiet_NaN(); },
       QStringLiteral("/canvas/width")},
  };
  for (const Case& c : cases) {
    Json definition = smallDefinition();
    c.change(definition);
    const QStringList paths = issuePaths(definition);
    EXPECT_FALSE(paths.isEmpty()) << c.name;
    EXPECT_TRUE(paths.contains(c.path)) << c.name << ": " << paths.join(u' ').toStdString();
  }
}

TEST(AvatarStyleTest, FilterPatternsPassALocalReferenceOnly) {
  const std::vector<std::pair<const char*, bool>> cases = {
      {"url(#a)", true}, {"URL( #clip)", true}, {"url( x", false}, {"url(\tdata:x)", false},
      {"javascript :x", false}, {"javascript:", false}, {"vbscript\n:", false}, {"a\\b", false},
      {"expression (1)", false}, {"behavior:x", false}, {"-moz-binding", false}, {"translate(9 12)", true},
  };
  for (const auto& [text, passes] : cases) {
    Json definition = smallDefinition();
    definition["attributes"] = Json{{"filter", text}};
    EXPECT_EQ(issuePaths(definition).isEmpty(), passes) << text;
  }
}

TEST(AvatarStyleTest, AMinimalDefinitionLoadsAndDeepNestingFailsWithoutRecursion) {
  EXPECT_NO_THROW(parseAvatarStyle(Json{{"canvas", {{"width", 1}, {"height", 1}, {"elements", Json::array()}}}}));
  Json deep = Json::array();
  for (int i = 0; i < 300; ++i) deep = Json::array({deep});
  Json definition = smallDefinition();
  definition["$comment"] = deep;
  const QList<AvatarIssue> issues = collectAvatarIssues(definition, AvatarSchema::definition);
  ASSERT_EQ(issues.size(), 1);
  EXPECT_TRUE(issues.first().message.contains(QStringLiteral("nested")));
  EXPECT_TRUE(issues.first().path.startsWith(QStringLiteral("/$comment/0/0/")));
}

TEST(AvatarRandomTest, KnownAnswers) {
  EXPECT_EQ(fnv1a32(u""), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32(u"a"), 0xE40C292Cu);
  EXPECT_EQ(fnv1a32(u"42:shapeVariant"), 0xE20F9F95u);
  EXPECT_DOUBLE_EQ(avatarRandomUnit(QStringLiteral("42"), QStringLiteral("shapeVariant")), 0.3551398718263954);
  // Outside the BMP: two code units, each hashed.
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
  quint32 twoUnits = 0x811C9DC5u;
  for (const char16_t unit : {char16_t(0xD83D), char16_t(0xDE00)}) twoUnits = (twoUnits ^ unit) * 16777619u;
  EXPECT_EQ(fnv1a32(emoji), twoUnits);

  QList<Json> glyph;
  for (const char* color : {"#76a7ff", "#525fa3", "#8c8c8c", "#75c675", "#ffaa64", "#ff4d6f", "#af61f2"}) glyph.append(color);
  QStringList shuffled;
  for (const Json& color : shuffleSeeded(QStringLiteral("42"), glyph, QStringLiteral("glyphColor"))) {
    shuffled.append(QString::fromStdString(color.get<std::string>()));
  }
  EXPECT_EQ(shuffled, (QStringList{"#75c675", "#76a7ff", "#ff4d6f", "#ffaa64", "#525fa3", "#af61f2", "#8c8c8c"}));
}

TEST(AvatarRandomTest, NumberKeyTexts) {
  const std::vector<std::pair<double, const char*>> cases = {
      {0, "0"}, {-0.0, "0"}, {700, "700"}, {400.0, "400"}, {-3, "-3"}, {12.3457, "12.3457"}, {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1e-7"}, {0.000001, "0.000001"}, {1.5e21, "1.5e+21"}, {1e21, "1e+21"}, {123456789012345680000.0, "123456789012345680000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"}, {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(numberKeyText(value), QString::fromLatin1(text)) << text;
}

TEST(AvatarOptionsTest, ScalarOptionsAndRanges) {
  const Json definition = smallDefinition();
  {
    AvatarOptionResolver resolver = resolverFor(definition, Json{{"seed", "42"}, {"flip", "both"}});
    EXPECT_EQ(resolver.flip(), QStringLiteral("both"));
    EXPECT_EQ(resolver.fontFamily(), QStringLiteral("system-ui"));
    EXPECT_EQ(resolver.fontWeight(), 400);
    EXPECT_EQ(resolver.scale(), 1);
    EXPECT_FALSE(resolver.title().has_value());
  }
  {
    AvatarOptionResolver resolver = resolverFor(definition, Json{{"seed", "42"}, {"flip", {"vertical", "vertical"}}, {"rotate", 12.34567}});
    EXPECT_EQ(resolver.flip(), QStringLiteral("vertical"));
    EXPECT_EQ(resolver.rotate(), 12.3457);
  }
  // [700, 400] is drawn from the sorted 400, 700; [400, 400.0] is one value.
  const double r = avatarRandomUnit(QStringLiteral("7"), QStringLiteral("fontWeight"));
  EXPECT_EQ(resolverFor(definition, Json{{"seed", "7"}, {"fontWeight", {700, 400}}}).fontWeight(), r < 0.5 ? 400 : 700);
  EXPECT_EQ(pickOptionValue(QStringLiteral("7"), {Json(400), Json(400.0)}, QStringLiteral("k")), Json(400));
  EXPECT_EQ(pickOptionValue(QStringLiteral("7"), {}, QStringLiteral("k")), std::nullopt);
  // "700" sorts before "9" by code units.
  const double unit = avatarRandomUnit(QStringLiteral("s"), QStringLiteral("k"));
  EXPECT_EQ(*pickOptionValue(QStringLiteral("s"), {Json(9), Json(700)}, QStringLiteral("k")), unit < 0.5 ? Json(700) : Json(9));

  const double rotateUnit = avatarRandomUnit(QStringLiteral("42"), QStringLiteral("rotate"));
  const double expected = std::floor((10 + rotateUnit * 10) * 10000 + 0.5) / 10000;
  EXPECT_DOUBLE_EQ(resolverFor(definition, Json{{"seed", "42"}, {"rotate", {20, 10}}}).rotate(), expected);
  // A step that does not reach hi: 0, 3, 6 only.
  for (int seed = 0; seed < 40; ++seed) {
    const double value = pickInRange(QString::number(seed), QStringLiteral("k"), AvatarValueRange{0, 7, 3.0}, -1);
    EXPECT_TRUE(value == 0 || value == 3 || value == 6) << value;
  }
  EXPECT_EQ(pickInRange(QStringLiteral("x"), QStringLiteral("k"), std::nullopt, 5), 5);
}

TEST(AvatarOptionsTest, VariantChoices) {
  Json definition = smallDefinition();
  const auto variantFor = [&](const Json& def, Json options, const char* component = "face") {
    options["seed"] = "seed";
    return resolverFor(def, options).variantOf(QString::fromLatin1(component));
  };
  EXPECT_TRUE(variantFor(definition, Json::object()).has_value());
  EXPECT_EQ(variantFor(definition, Json{{"faceVariant", "beta"}}), QStringLiteral("beta"));
  EXPECT_EQ(variantFor(definition, Json{{"faceVariant", Json::array()}}), std::nullopt);
  EXPECT_EQ(variantFor(definition, Json{{"faceVariant", "missing"}}), std::nullopt);
  EXPECT_EQ(variantFor(definition, Json{{"faceVariant", {{"alpha", 0}, {"beta", 1}}}}), QStringLiteral("beta"));
  // Weights 0 and 0: either, by an equal draw.
  const auto zeroWeights = variantFor(definition, Json{{"faceVariant", {{"alpha", 0}, {"gamma", 0}}}});
  EXPECT_TRUE(zeroWeights == QStringLiteral("alpha") || zeroWeights == QStringLiteral("gamma"));
  // Probability 0 hides whatever the weights; the option for the base overrides it, also for the alias.
  definition["components"]["face"]["probability"] = 0;
  EXPECT_EQ(variantFor(definition, Json::object()), std::nullopt);
  EXPECT_EQ(variantFor(definition, Json{{"faceVariant", "alpha"}}), std::nullopt);
  EXPECT_TRUE(variantFor(definition, Json{{"faceProbability", 100}}).has_value());
  EXPECT_TRUE(variantFor(definition, Json{{"faceProbability", 100}}, "mouth").has_value());
  definition["components"]["face"].erase("probability");
  // Tags: a category no variant carries filters nothing; "mood:happy" keeps beta and the untagged gamma.
  EXPECT_TRUE(variantFor(definition, Json{{"tags", "colour"}}).has_value());
  for (int seed = 0; seed < 20; ++seed) {
    AvatarOptionResolver resolver = resolverFor(definition, Json{{"seed", std::to_string(seed)}, {"tags", {"mood:happy"}}});
    const auto chosen = resolver.variantOf(QStringLiteral("face"));
    EXPECT_TRUE(chosen == QStringLiteral("beta") || chosen == QStringLiteral("gamma"));
    AvatarOptionResolver round = resolverFor(definition, Json{{"seed", std::to_string(seed)}, {"tags", {"round", "!mood:happy"}}});
    EXPECT_EQ(round.variantOf(QStringLiteral("face")), QStringLiteral("alpha"));
  }
  EXPECT_EQ(variantFor(definition, Json{{"tags", {"!mood", "!round", "mood:calm"}}}), QStringLiteral("gamma"));
  EXPECT_EQ(variantFor(definition, Json{{"tags", {"round", "!round"}}}).has_value(), true);
  EXPECT_EQ(variantFor(definition, Json{{"tags", {"mood:calm", "!mood:calm", "round"}}}), std::nullopt);
}

TEST(AvatarOptionsTest, ValuesAreMemoisedInInsertionOrderWithAbsentOnes) {
  AvatarOptionResolver resolver = resolverFor(smallDefinition(), Json{{"seed", "1"}, {"faceVariant", Json::array()}});
  resolver.title();
  resolver.variantOf(QStringLiteral("face"));
  resolver.componentTransform(QStringLiteral("mouth"));
  resolver.resolveColors(QStringLiteral("a"));
  QStringList keys;
  for (const auto& [key, value] : resolver.resolvedValues().entries()) keys.append(key);
  EXPECT_EQ(keys, (QStringList{"title", "faceVariant", "mouthRotate", "mouthTranslateX", "mouthTranslateY", "mouthScale",
                               "aColorFill", "aColor"}));
  EXPECT_FALSE(resolver.resolvedValues().value(QStringLiteral("title")).has_value());
  EXPECT_EQ(resolver.resolvedValues().value(QStringLiteral("mouthScale")), Json(1.0));
}

TEST(AvatarOptionsTest, OptionsValidation) {
  EXPECT_NO_THROW(validateAvatarOptions(Json{{"seed", std::string(1024, 'x')}, {"size", 128}}));
  const QString tooLong = failureOf([] { validateAvatarOptions(Json{{"seed", std::string(1025, 'x')}}); });
  EXPECT_TRUE(tooLong.startsWith(QStringLiteral("Invalid options: /seed "))) << tooLong.toStdString();
  const std::vector<std::pair<Json, std::string>> refused = {
      {Json{{"size", 0}}, "/size"},
      {Json{{"flip", "sideways"}}, "/flip"},
      {Json{{"faceVariant", {{"alpha", -1}}}}, "/faceVariant/alpha"},
      {Json{{"glyphColor", {"#12345"}}}, "/glyphColor/0"},
      {Json{{"tags", "Upper"}}, "/tags"},
      {Json{{"unknown", 1}}, ""},
      {Json{{std::string(122, 'a') + "Variant", "x"}}, "/" + std::string(122, 'a') + "Variant"},
      {Json{{"rotate", std::numeric_limits<double>::infinity()}}, "/rotate"},
  };
  for (const auto& [options, path] : refused) {
    try {
      validateAvatarOptions(options);
      ADD_FAILURE() << options.dump();
    } catch (const InvalidAvatarOptions& error) {
      QStringList paths;
      for (const AvatarIssue& issue : error.issues()) paths.append(issue.path);
      EXPECT_TRUE(paths.contains(QString::fromStdString(path))) << options.dump() << " " << error.what();
    }
  }
  // "$" is the end of the text, not the place before a final line feed.
  EXPECT_THROW(validateAvatarOptions(Json{{"faceVariant", "alpha\n"}}), InvalidAvatarOptions);
}

TEST(AvatarColorsTest, HexFormsLuminanceAndExclusion) {
  const std::vector<std::pair<const char*, const char*>> hex = {
      {"#ABC", "#aabbcc"}, {"abc", "#aabbcc"}, {"#AbCd", "#aabbccdd"}, {"123456", "#123456"}, {"#12345678", "#12345678"}};
  for (const auto& [in, out] : hex) EXPECT_EQ(normalizeHexColor(QString::fromLatin1(in)), QString::fromLatin1(out));
  EXPECT_EQ(relativeLuminance(QStringLiteral("#000")), 0);
  EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#fff")), 1);
  EXPECT_DOUBLE_EQ(relativeLuminance(QStringLiteral("#010000")), 0.2126 * 0.0003035269835488375);
  EXPECT_EQ(relativeLuminance(QStringLiteral("#zzzzzz")), 0);
  EXPECT_EQ(sortByContrast({"#777777", "#ffffff", "#000000", "#fefefe"}, QStringLiteral("#000000")),
            (QStringList{"#ffffff", "#fefefe", "#777777", "#000000"}));
  EXPECT_EQ(excludeColors({"#ff0000", "#00ff00"}, {"#ff0000cc"}), QStringList{"#00ff00"});
  EXPECT_EQ(excludeColors({"#ff0000"}, {"#FF0000"}), QStringList{"#ff0000"});
}

TEST(AvatarColorsTest, PaletteResolution) {
  Json definition = smallDefinition();
  const auto colors = [&](const Json& def, Json options, const char* palette = "a") {
    options["seed"] = "42";
    return resolverFor(def, options).resolveColors(QString::fromLatin1(palette));
  };
  // Solid: one colour, the first of the shuffled sorted list.
  QList<Json> a{Json("#111111"), Json("#eeeeee"), Json("#ff0000")};
  EXPECT_EQ(colors(definition, Json::object()),
            QStringList{QString::fromStdString(shuffleSeeded(QStringLiteral("42"), a, QStringLiteral("aColor")).first().get<std::string>())});
  EXPECT_EQ(colors(definition, Json{{"aColor", "#ABC"}}), QStringList{"#aabbcc"});
  EXPECT_EQ(colors(definition, Json{{"aColor", {"#333", "#111", "#222"}}, {"aColorOrder", "fixed"}}), QStringList{"#333333"});
  EXPECT_EQ(colors(definition, Json{{"aColorFill", "linear"}}).size(), 2);
  EXPECT_EQ(colors(definition, Json{{"aColorFill", "linear"}, {"aColorOrder", "fixed"},
                                    {"aColor", {"#111", "#222", "#333", "#444", "#555"}}}),
            (QStringList{"#111111", "#222222", "#333333", "#444444", "#555555"}));
  EXPECT_EQ(colors(definition, Json{{"aColorFill", "linear"}, {"aColorFillStops", 3}}).size(), 3);
  EXPECT_EQ(colors(definition, Json{{"zColor", "#010203"}}, "z"), QStringList{"#010203"});
  EXPECT_TRUE(colors(definition, Json::object(), "nowhere").isEmpty());
  // b draws #000000; a, not equal to b with its black given in an alpha form, drops it.
  definition["colors"]["a"]["values"] = {"#00000080", "#ffffff"};
  definition["colors"]["a"]["notEqualTo"] = {"b"};
  EXPECT_EQ(colors(definition, Json{{"aColorFill", "linear"}}), QStringList{"#ffffff"});
  definition["colors"]["a"]["values"] = {"#000"};
  EXPECT_EQ(colors(definition, Json::object()), QStringList{"#000000"});  // the only colour is kept
  // Contrast order replaces the shuffle: white first against black.
  definition["colors"]["a"].erase("notEqualTo");
  definition["colors"]["a"]["values"] = {"#222222", "#ffffff", "#777777"};
  definition["colors"]["a"]["contrastTo"] = "b";
  EXPECT_EQ(colors(definition, Json{{"aColorFill", "linear"}, {"aColorFillStops", 3}}),
            (QStringList{"#ffffff", "#777777", "#222222"}));
  // A cycle fails with its path, and the stack is balanced afterwards.
  definition["colors"]["b"]["contrastTo"] = "a";
  AvatarOptionResolver resolver = resolverFor(definition, Json{{"seed", "1"}});
  EXPECT_EQ(failureOf([&] { resolver.resolveColors(QStringLiteral("a")); }),
            QStringLiteral("Circular color reference: a → b → a"));
  EXPECT_EQ(failureOf([&] { resolver.resolveColors(QStringLiteral("b")); }),
            QStringLiteral("Circular color reference: b → a → b"));
}

}  // namespace
}  // namespace zota

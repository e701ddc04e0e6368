#include "app/assistant/screens/markdown/formula_renderer.h"
#include "app/assistant/screens/markdown/mathjax_formula_engine.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace zota {
namespace {

using namespace std::chrono_literals;

// The formulas through the packaged MathJax on the real web engine.
class MathJaxFormulaTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!QFileInfo::exists(QStringLiteral("/usr/share/javascript/mathjax/MathJax.js")))
      GTEST_SKIP() << "libjs-mathjax is not installed";
  }
  std::optional<RenderedFormula> render(const QString& tex, bool display) {
    renderer.request(tex, display);
    for (int i = 0; i < 500 && !renderer.lookup(tex, display); ++i) QTest::qWait(50);
    return renderer.lookup(tex, display);
  }
  FormulaRenderer renderer{[](QObject* parent) { return std::make_unique<MathJaxFormulaEngine>(parent); }};
};

int inkedPixels(const QImage& image) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += qAlpha(image.pixel(x, y)) > 128;
  return count;
}

TEST_F(MathJaxFormulaTest, FormulasBecomeDrawings) {
  for (const bool display : {false, true}) {
    const std::optional<RenderedFormula> formula = render(QStringLiteral("\\frac{a}{b} + \\sqrt{x^2 + 1}"), display);
    ASSERT_TRUE(formula) << display;
    ASSERT_TRUE(formula->ok) << display;
    EXPECT_GT(formula->width, formula->height);
    EXPECT_TRUE(formula->svg.startsWith("<svg"));
    const QImage image = FormulaRenderer::formulaImage(*formula, 17, Qt::red, 2);
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(inkedPixels(image), 200);
    if (!display) EXPECT_GT(formula->depth, 0);  // the fraction reaches below the baseline
  }
  // Glyphs are links to the drawing's own paths: the SVG reader must find them.
  const std::optional<RenderedFormula> letter = render(QStringLiteral("\\lambda"), false);
  ASSERT_TRUE(letter && letter->ok);
  EXPECT_GT(inkedPixels(FormulaRenderer::formulaImage(*letter, 40, Qt::black, 1)), 60);
  // Cached: asking again answers at once.
  EXPECT_TRUE(renderer.lookup(QStringLiteral("\\frac{a}{b} + \\sqrt{x^2 + 1}"), true));
}

TEST_F(MathJaxFormulaTest, RejectedLoopingAndOverlongTeXFail) {
  renderer.setTimeLimit(3000ms);
  const char* const rejected[] = {"\\frac{a", "\\nosuchmacro{x}", "\\def\\x{\\x}\\x", "x^^^2"};
  for (const char* tex : rejected) {
    const std::optional<RenderedFormula> formula = render(QString::fromLatin1(tex), false);
    ASSERT_TRUE(formula) << tex;
    EXPECT_FALSE(formula->ok) << tex;
  }
  // The renderer goes on after a failure; script in the TeX is only text to typeset.
  const std::optional<RenderedFormula> after = render(QStringLiteral("\\text{</script><script>alert(1)</script>}"), false);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->ok);
  renderer.request(QString(4097, u'x'), false);
  ASSERT_TRUE(renderer.lookup(QString(4097, u'x'), false));
  EXPECT_FALSE(renderer.lookup(QString(4097, u'x'), false)->ok);
}

TEST(MathPageSchemeHandlerTest, OnlyFilesOfThePackage) {
  const QString folder = QStringLiteral("/usr/share/javascript/mathjax");
  if (!QFileInfo::exists(folder + QStringLiteral("/MathJax.js"))) GTEST_SKIP() << "libjs-mathjax is not installed";
  EXPECT_FALSE(MathPageSchemeHandler::fileForPath(folder, QStringLiteral("mathjax/MathJax.js")).isEmpty());
  const char* const refused[] = {"mathjax/../../../../etc/passwd", "mathjax//etc/passwd", "mathjax/./MathJax.js",
                                 "MathJax.js", "mathjax/", "mathjax/nosuchfile.js", "mathjax/jax"};
  for (const char* path : refused)
    EXPECT_TRUE(MathPageSchemeHandler::fileForPath(folder, QString::fromLatin1(path)).isEmpty()) << path;
}

}  // namespace
}  // namespace zota

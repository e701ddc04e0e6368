// The app's one HTML DOM: a small mutable tree that gumbo's parse is copied into, a matcher for simple
// selectors and the HTML standard's fragment serialisation.
//
// Parsing follows the HTML standard's tree construction with scripting disabled (noscript content is
// markup), as gumbo does. Trees are owned top-down: a node owns its children, removing a node hands it
// back to the caller. Nesting deeper than maxHtmlDepth is flattened onto the deepest allowed ancestor, as
// browsers do, so no walk over a hostile document can run out of stack. Nothing here is thread-bound; one
// tree must not be used from two threads at once.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zota {

enum class HtmlNodeType { document, doctype, element, text, comment };
enum class HtmlNamespace { html, svg, mathml };
enum class HtmlAttributeNamespace { none, xlink, xml, xmlns };

inline constexpr int maxHtmlDepth = 512;

struct HtmlAttribute {
  QString name;  // local name, lower case for HTML elements
  QString value;
  HtmlAttributeNamespace space = HtmlAttributeNamespace::none;

  friend bool operator==(const HtmlAttribute&, const HtmlAttribute&) = default;
};

class HtmlSelector;

class HtmlNode {
 public:
  HtmlNode(HtmlNodeType type, QString nameOrData = {});
  ~HtmlNode();
  HtmlNode(const HtmlNode&) = delete;
  HtmlNode& operator=(const HtmlNode&) = delete;

  static std::unique_ptr<HtmlNode> element(QString localName, HtmlNamespace space = HtmlNamespace::html);
  static std::unique_ptr<HtmlNode> text(QString data);

  HtmlNodeType type() const { return type_; }
  bool isElement() const { return type_ == HtmlNodeType::element; }
  // Element: the local name ("div", "foreignObject"); doctype: its name.
  const QString& localName() const { return name_; }
  HtmlNamespace space() const { return space_; }
  // Whether this is an element of that lower-case name in the HTML namespace.
  bool isHtml(QStringView localName) const;

  // Text and comment data.
  const QString& data() const { return data_; }
  void setData(QString data) { data_ = std::move(data); }

  // Element attributes in source order.
  const QList<HtmlAttribute>& attributes() const { return attributes_; }
  // The value of the attribute of that name (no namespace; compared without ASCII case); none when absent.
  std::optional<QString> attribute(QStringView name) const;
  bool hasAttribute(QStringView name) const { return attribute(name).has_value(); }
  void setAttribute(const QString& name, const QString& value);
  void appendAttribute(HtmlAttribute attribute) { attributes_.append(std::move(attribute)); }
  // Removes every attribute for which the test holds.
  void removeAttributesIf(const std::function<bool(const HtmlAttribute&)>& test);

  HtmlNode* parent() const { return parent_; }
  const std::vector<std::unique_ptr<HtmlNode>>& children() const { return children_; }
  HtmlNode* appendChild(std::unique_ptr<HtmlNode> child);
  // Takes this node out of its parent; the caller owns it (null when it had no parent).
  std::unique_ptr<HtmlNode> remove();
  // Takes every child out at once, in order; the caller owns them.
  std::vector<std::unique_ptr<HtmlNode>> takeChildren();
  // Children that are elements, in order.
  std::vector<HtmlNode*> childElements() const;
  // The first child element with that HTML name; null when none.
  HtmlNode* firstChildHtml(QStringView localName) const;

  // Every element below this node (this node excluded) that the selector matches, in document order.
  std::vector<HtmlNode*> querySelectorAll(const HtmlSelector& selector) const;
  // The first of them; null when none.
  HtmlNode* querySelector(const HtmlSelector& selector) const;
  std::vector<HtmlNode*> querySelectorAll(QStringView selector) const;
  // Removes every element below this node that the selector matches (with its subtree).
  void removeAll(const HtmlSelector& selector);
  // Removes the children for which the test holds; text left on both sides of a removed child becomes one.
  void removeChildrenIf(const std::function<bool(const HtmlNode&)>& test);

  // The HTML standard's serialisation of the children (of a template, of its content).
  QString innerHtml() const;
  // The node itself serialised.
  QString outerHtml() const;
  // The concatenated data of every text node below, in document order.
  QString textContent() const;

  // Doctype identifiers.
  QString publicId;
  QString systemId;

 private:
  friend class HtmlDocument;
  void setSpace(HtmlNamespace space) { space_ = space; }

  HtmlNodeType type_;
  QString name_;
  QString data_;
  HtmlNamespace space_ = HtmlNamespace::html;
  QList<HtmlAttribute> attributes_;
  HtmlNode* parent_ = nullptr;
  std::vector<std::unique_ptr<HtmlNode>> children_;
};

// A parsed HTML document: the document node with its doctype and html element.
class HtmlDocument {
 public:
  // Never fails: every text is some document. Invalid UTF-16 is replaced.
  static HtmlDocument parse(QStringView html);
  // The children of a body element parsed in body context (the standard's fragment parsing), handed over
  // as the children of a new body element in the HTML namespace.
  static std::unique_ptr<HtmlNode> parseBodyFragment(QStringView html);
  // parseBodyFragment(html)->innerHtml(), written from the parse without building the tree.
  static QString bodyFragmentHtml(QStringView html);
  // The same of HTML in UTF-8.
  static QString bodyFragmentHtml(QByteArrayView utf8);
  // The same in the context of another HTML element ("div"), handed over as the children of a new element
  // of that name. An unknown name parses in body context.
  static std::unique_ptr<HtmlNode> parseFragment(QStringView html, const QString& contextName);

  HtmlNode& root() const { return *root_; }
  // The html element; null when the tree has none (after edits).
  HtmlNode* documentElement() const;
  HtmlNode* head() const;
  HtmlNode* body() const;

 private:
  std::unique_ptr<HtmlNode> root_;
};

// What a reader of a parse is told, in document order: each element as it starts (false skips its
// subtree and its end), the data of its texts (adjacent text may come in pieces), each element as it ends.
class HtmlVisitor {
 public:
  virtual ~HtmlVisitor() = default;
  virtual bool enterElement(const QString& localName, HtmlNamespace space) = 0;
  virtual void text(const QString& data) = 0;
  virtual void leaveElement(const QString& localName) = 0;
};
// Walks the content of the body element (of the html element when there is none) of the tree
// HtmlDocument::parse gives, without building that tree: for readers that only read. Comments are not told.
void visitHtmlBody(QStringView html, HtmlVisitor& visitor);

// Comma lists of selectors, each a chain of compound selectors joined by the descendant combinator (white
// space: "table.grid tr"). A compound is an optional type selector ("img", "*") followed by id selectors
// "#main", class selectors ".qno" and attribute selectors: presence "[src]", exact value "[type=text]" /
// "[type=\"a b\"]" and suffix "[name$=\":sequencecheck\"]". Quoted values take CSS escapes (a backslash
// before a quote or backslash, or before up to six hex digits). Type and attribute names match without ASCII
// case, type selectors by local name in any namespace (so "script" also matches an svg script); ids, class
// names and values match exactly. Ancestors outside the node a query starts from count for a descendant
// chain, as in the DOM. Anything else raises FormatError "Unsupported selector".
//
// A query walks the tree once and carries, per chain, how much of the chain the ancestors have matched, so
// a chain costs the same per element however deep the tree is.
class HtmlSelector {
 public:
  explicit HtmlSelector(QStringView text);
  bool matches(const HtmlNode& element) const;

 private:
  friend class HtmlNode;
  struct AttributeTest {
    QString name;
    std::optional<QString> value;
    bool suffix = false;  // "$=": the value ends with it (an empty one matches nothing)
  };
  struct Compound {
    QString type;  // lower case; empty for any
    QStringList ids;
    QStringList classes;
    QList<AttributeTest> attributes;
  };
  // Ancestors first, the compound the element itself must match last.
  using Chain = QList<Compound>;
  static bool matchesCompound(const Compound& compound, const HtmlNode& element);
  // How many leading compounds of each chain the node and its ancestors match, taken greedily top-down.
  using Progress = std::vector<int>;
  Progress progressThrough(const HtmlNode& node) const;
  bool advance(const HtmlNode& element, const Progress& before, Progress& after) const;
  bool matchesWith(const HtmlNode& element, const Progress& ancestors) const;
  // Appends the matching elements below scope in document order; stops after the first when asked.
  void collect(const HtmlNode& scope, std::vector<HtmlNode*>& found, bool firstOnly) const;

  QList<Chain> chains_;
};

// Removes the elements that run code, load or submit anything, or redirect the page (script, noscript,
// iframe, frame, frameset, object, embed, applet, base, form, meta, link, in any namespace) and then
// every attribute whose name begins with "on" from every element left. Never fails.
void stripActiveContent(HtmlNode& root);

// A document parsed and stripped as stripActiveContent strips it, read from gumbo's parse in place: for
// readers that only serialise parts of it. Invalid UTF-16 is replaced.
class StrippedHtmlDocument {
 public:
  explicit StrippedHtmlDocument(QStringView html);
  ~StrippedHtmlDocument();
  StrippedHtmlDocument(const StrippedHtmlDocument&) = delete;
  StrippedHtmlDocument& operator=(const StrippedHtmlDocument&) = delete;

  // The inner HTML of the html element, its head and its body (as HtmlDocument names them) in UTF-8, as
  // gumbo reads and writes it; empty when there is no such element.
  QByteArray documentElementInnerHtml() const;
  QByteArray headInnerHtml() const;
  QByteArray bodyInnerHtml() const;
  // The body's attributes in order; none without a body.
  std::optional<QList<HtmlAttribute>> bodyAttributes() const;

 private:
  struct Source;
  std::unique_ptr<Source> source_;
};

// While one lives, each parse on its thread takes its memory from what the parses before it let go, where
// that is large enough, instead of fresh pages (which the system clears first); it all goes when the scope
// ends. For work that parses several long texts one after another. Scopes nest; one must end on the thread
// that made it, and before the scopes made there before it.
class HtmlParseMemoryScope {
 public:
  HtmlParseMemoryScope();
  ~HtmlParseMemoryScope();
  HtmlParseMemoryScope(const HtmlParseMemoryScope&) = delete;
  HtmlParseMemoryScope& operator=(const HtmlParseMemoryScope&) = delete;

 private:
  struct Blocks;
  std::unique_ptr<Blocks> blocks_;
};

// Whether two trees are the same: node types, names, namespaces, attributes in order and data.
bool sameHtmlTree(const HtmlNode& left, const HtmlNode& right);

}  // namespace zota

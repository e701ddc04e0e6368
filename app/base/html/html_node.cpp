/*
 * Parses HTML with gumbo and either copies the result into a tree of HtmlNode or reads gumbo's
 * tree in place, which saves the copy. One set of serialising templates serves both through two
 * small readers, OwnNode and GumboNodeReader. Reading in place is used only while the parse nests
 * no deeper than a depth check allows; beyond that the copy, which moves deep nodes up, decides
 * the result. Active content is stripped either from a tree or on the fly by a reader, and the two
 * ways have to agree. Selectors, body visits and the recycling of parse memory complete it.
 */
#include "app/base/html/html_node.h"

#include "app/base/errors.h"
#include "app/base/hex_escapes.h"

#include <gumbo.h>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <new>
#include <type_traits>

namespace zota {

namespace {

// Folds only A to Z, as HTML does for names. A full Unicode comparison would also accept
// characters such as the Kelvin sign for "k".
bool equalsAsciiCaseless(QStringView left, QStringView right) {
  if (left.size() != right.size()) return false;
  for (qsizetype i = 0; i < left.size(); ++i) {
    char16_t a = left[i].unicode();
    char16_t b = right[i].unicode();
    if (a >= u'A' && a <= u'Z') a = char16_t(a + 32);
    if (b >= u'A' && b <= u'Z') b = char16_t(b + 32);
    if (a != b) return false;
  }
  return true;
}

// Changes only A to Z, so the result stays consistent with equalsAsciiCaseless; other letters keep
// their case.
QString asciiLower(QString text) {
  for (QChar& c : text) {
    if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
  }
  return text;
}

HtmlNamespace namespaceOf(GumboNamespaceEnum space) {
  switch (space) {
    case GUMBO_NAMESPACE_SVG: return HtmlNamespace::svg;
    case GUMBO_NAMESPACE_MATHML: return HtmlNamespace::mathml;
    case GUMBO_NAMESPACE_HTML: break;
  }
  return HtmlNamespace::html;
}

HtmlAttributeNamespace attributeNamespaceOf(GumboAttributeNamespaceEnum space) {
  switch (space) {
    case GUMBO_ATTR_NAMESPACE_XLINK: return HtmlAttributeNamespace::xlink;
    case GUMBO_ATTR_NAMESPACE_XML: return HtmlAttributeNamespace::xml;
    case GUMBO_ATTR_NAMESPACE_XMLNS: return HtmlAttributeNamespace::xmlns;
    case GUMBO_ATTR_NAMESPACE_NONE: break;
  }
  return HtmlAttributeNamespace::none;
}

// The names of gumbo's known tags, made once: most elements of a parse have one.
const QString& knownTagName(GumboTag tag) {
  // Built on first use and then shared, so that elements with a known tag share the string data.
  // The tag is used as an index unchecked: callers must make sure it is below GUMBO_TAG_LAST.
  static const std::vector<QString> names = [] {
    std::vector<QString> all(GUMBO_TAG_LAST);
    for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag) all[size_t(tag)] = QString::fromLatin1(gumbo_normalized_tagname(GumboTag(tag)));
    return all;
  }();
  return names[size_t(tag)];
}

// Known tags outside SVG take the shared name. An unknown tag has to be read from the source text:
// gumbo_tag_from_original_text narrows the piece from the whole tag to its name, which is then
// lower-cased, so a tag written Foo-Bar is named "foo-bar". This reads the parsed bytes again,
// which must therefore still be there.
QString elementName(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN && element.tag < GUMBO_TAG_LAST && element.tag_namespace != GUMBO_NAMESPACE_SVG &&
      !knownTagName(element.tag).isEmpty()) {
    return knownTagName(element.tag);
  }
  QByteArray name;
  if (element.tag != GUMBO_TAG_UNKNOWN) {
    name = gumbo_normalized_tagname(element.tag);
  } else {
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    name = QByteArray(piece.data, static_cast<qsizetype>(piece.length)).toLower();
  }
  // An element must not end up nameless, since a serialisation would then write a tag without a
  // name.
  if (name.isEmpty()) name = "unknown";
  if (element.tag_namespace == GUMBO_NAMESPACE_SVG) {
    // The standard's table of camel-cased SVG names ("foreignObject", "clipPath").
    const GumboStringPiece piece{name.constData(), static_cast<size_t>(name.size())};
    if (const char* adjusted = gumbo_normalize_svg_tagname(&piece)) return QString::fromLatin1(adjusted);
  }
  return QString::fromUtf8(name);
}

// A node still to be copied and where it goes. The parent pointer stays good while the copy runs
// because nodes live on the heap and are only added, not moved.
struct PendingNode {
  const GumboNode* source;
  HtmlNode* parent;
  int depth;  // of the parent
};

// Copies the children of a gumbo node below target, preorder and without recursion.
void copyChildren(const GumboNode* source, HtmlNode* target, int targetDepth) {
  std::vector<PendingNode> pending;
  auto pushChildren = [&pending](const GumboNode* node, HtmlNode* parent, int depth) {
    const GumboVector* children = nullptr;
    if (node->type == GUMBO_NODE_DOCUMENT) {
      children = &node->v.document.children;
    } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
      children = &node->v.element.children;
    }
    if (!children) return;
    // Pushed last to first, so that the stack gives them back in document order. appendChild
    // relies on that order, both for the position and for merging text with the node before it.
    for (unsigned i = children->length; i > 0; --i) {
      pending.push_back({static_cast<const GumboNode*>(children->data[i - 1]), parent, depth});
    }
  };
  pushChildren(source, target, targetDepth);
  while (!pending.empty()) {
    const PendingNode next = pending.back();
    pending.pop_back();
    HtmlNode* parent = next.parent;
    // Follows the parent up in the loop below. From a parent at level maxHtmlDepth one step is
    // enough: the node then lands at that level itself, and its own children are lifted in turn,
    // so a long chain becomes a row of siblings. The climb ends at the copy's target, which has no
    // parent, so nothing leaves the copy.
    int depth = next.depth;
    // Too deep: the node becomes a sibling of its parent instead.
    while (depth >= maxHtmlDepth && parent->parent()) {
      parent = parent->parent();
      --depth;
    }
    const GumboNode* node = next.source;
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // appendChild joins this to a preceding text node, so a whitespace node followed by a text
        // node in gumbo's tree becomes one node here.
        parent->appendChild(HtmlNode::text(QString::fromUtf8(node->v.text.text)));
        break;
      case GUMBO_NODE_COMMENT:
        parent->appendChild(std::make_unique<HtmlNode>(HtmlNodeType::comment, QString::fromUtf8(node->v.text.text)));
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        auto copy = HtmlNode::element(elementName(element), namespaceOf(element.tag_namespace));
        for (unsigned i = 0; i < element.attributes.length; ++i) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
          copy->appendAttribute({QString::fromUtf8(attribute->name), QString::fromUtf8(attribute->value),
                                 attributeNamespaceOf(attribute->attr_namespace)});
        }
        // An element is never merged into a neighbour, so the returned pointer is the new copy and
        // can take the children. A template's content is copied as ordinary children.
        HtmlNode* added = parent->appendChild(std::move(copy));
        pushChildren(node, added, depth + 1);
        break;
      }
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
}

// The memory of one parse: blocks that grow with the parse and go all at once with it.
struct ParseBlock {
  // Blocks come from malloc or aligned_alloc, and free releases both.
  struct Free {
    void operator()(char* block) const { std::free(block); }
  };
  std::unique_ptr<char, Free> memory;
  // The bytes that can be used, which may be more than were asked for when the block was rounded
  // up or recycled.
  size_t size = 0;
};

// The blocks that parses on this thread let go while an HtmlParseMemoryScope lives there; null when none does.
thread_local std::vector<ParseBlock>* recycledParseBlocks = nullptr;

// One gumbo parse of the text, held while its tree is read. Every allocation of the parse comes from
// blocks that go all at once with it: a parse makes and drops millions of small buffers, and malloc's
// bookkeeping of them (and of freeing the tree node by node) took as long as the parse itself.
class GumboParse {
 public:
  // GUMBO_TAG_LAST as the context means a whole document; a real tag means a fragment inside such
  // an element. The bytes must outlive this object, because gumbo's tree points into them. So must
  // the address of this object while the parser runs, as the allocator gets it as its userdata.
  GumboParse(QByteArrayView utf8, GumboTag context) {
    GumboOptions options = kGumboDefaultOptions;
    options.allocator = &GumboParse::allocate;
    // Single buffers are not given back; their memory goes with the blocks. For the same reason
    // the output needs no destroy call of its own.
    options.deallocator = [](void*, void*) {};
    options.userdata = this;
    options.max_errors = 0;  // the errors are never read; recording them costs time and memory
    options.fragment_context = context;
    options.fragment_namespace = GUMBO_NAMESPACE_HTML;
    output_ = gumbo_parse_with_options(&options, utf8.constData(), static_cast<size_t>(utf8.size()));
  }
  ~GumboParse() {
    // Without a scope on this thread the blocks are freed with blocks_. With one they move to its
    // list for later parses. Either way pointers into the tree end here.
    if (!recycledParseBlocks) return;
    for (ParseBlock& block : blocks_) recycledParseBlocks->push_back(std::move(block));
  }
  GumboParse(const GumboParse&) = delete;
  GumboParse& operator=(const GumboParse&) = delete;

  const GumboOutput* operator->() const { return output_; }

 private:
  static void* allocate(void* userdata, size_t size) {
    auto& self = *static_cast<GumboParse*>(userdata);
    // Gumbo's structures hold pointers and integers, nothing wider.
    constexpr size_t alignment = alignof(void*);
    // Rounds up to a multiple of the pointer size so that the next allocation starts aligned too:
    // with 8-byte pointers, 13 becomes (13 + 7) & ~7 = 16.
    size = (size + alignment - 1) & ~(alignment - 1);
    // Blocks start at 64 KiB and double with the number already held: the third has 256 KiB, the
    // eighth and later ones 8 MiB. A request above that gets a block of its own size. What is left
    // of the previous block is given up.
    if (size > self.left_) {
      // Blocks grow with the parse, so a short mail takes one small block and a long one few large ones.
      const size_t blockSize = std::max(size, (size_t(64) << 10) << std::min<size_t>(self.blocks_.size(), 7));
      self.blocks_.push_back(takeBlock(blockSize));
      self.next_ = self.blocks_.back().memory.get();
      // Taken from the block and not from the size asked for, so the surplus of a recycled or
      // rounded block is used as well.
      self.left_ = self.blocks_.back().size;
    }
    void* at = self.next_;
    self.next_ += size;
    self.left_ -= size;
    return at;
  }

  // A block an earlier parse let go when one is large enough, else a new one.
  static ParseBlock takeBlock(size_t size) {
    // Takes the first block that is large enough, not the best fitting one. The list belongs to
    // this thread, so no lock is needed.
    if (recycledParseBlocks) {
      std::vector<ParseBlock>& recycled = *recycledParseBlocks;
      const auto fits = std::find_if(recycled.begin(), recycled.end(),
                                     [size](const ParseBlock& block) { return block.size >= size; });
      if (fits != recycled.end()) {
        ParseBlock block = std::move(*fits);
        recycled.erase(fits);
        return block;
      }
    }
    return newBlock(size);
  }

  static ParseBlock newBlock(size_t size) {
#ifdef Q_OS_LINUX
    // A long mail's parse fills tens of MiB; faulting them in a 4 KiB page at a time took a fifth of
    // the open. Large blocks ask for huge pages instead.
    constexpr size_t hugePage = size_t(2) << 20;
    if (size >= hugePage) {
      // aligned_alloc wants a size that is a multiple of the alignment: 3 MiB becomes 4 MiB.
      // Advice that the kernel declines changes only the speed, so its result is not looked at,
      // and a failed allocation falls through to malloc.
      const size_t rounded = (size + hugePage - 1) & ~(hugePage - 1);
      if (void* block = std::aligned_alloc(hugePage, rounded)) {
        madvise(block, rounded, MADV_HUGEPAGE);
        return {std::unique_ptr<char, ParseBlock::Free>(static_cast<char*>(block)), rounded};
      }
    }
#endif
    auto* block = static_cast<char*>(std::malloc(size));
    // The exception leaves through gumbo's C code; it is how a parse that runs out of memory ends.
    if (!block) throw std::bad_alloc();
    return {std::unique_ptr<char, ParseBlock::Free>(block), size};
  }

  // The newest block is last, and next_ and left_ describe its unused rest. output_ and the whole
  // tree behind it lie in these blocks.
  std::vector<ParseBlock> blocks_;
  char* next_ = nullptr;
  size_t left_ = 0;
  GumboOutput* output_ = nullptr;
};

// Whether some node lies deeper than a copy keeps it (copyChildren moves such nodes up).
bool nestsDeeperThanCopied(const GumboNode* document);

// Serialisation (the HTML standard's fragment serialisation algorithm).

bool serializesAsVoid(QStringView localName, HtmlNamespace space) {
  // Void names count only in HTML. A foreign element with such a name gets an end tag and keeps
  // its children in the output.
  if (space != HtmlNamespace::html) return false;
  static const char* const names[] = {"area",  "base",  "basefont", "bgsound", "br",   "col",    "embed",
                                      "frame", "hr",    "img",      "input",   "keygen", "link", "meta",
                                      "param", "source", "track",   "wbr"};
  for (const char* name : names) {
    if (localName == QLatin1StringView(name)) return true;
  }
  return false;
}

// Whether the text of an element of that name is written as it stands.
bool holdsRawText(QStringView localName, HtmlNamespace space) {
  // The names are compared exactly, so the caller must pass them in lower case, as a parse makes
  // them.
  if (space != HtmlNamespace::html) return false;
  static const char* const names[] = {"style", "script", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  for (const char* name : names) {
    if (localName == QLatin1StringView(name)) return true;
  }
  // noscript is markup here: documents are parsed with scripting disabled.
  return false;
}

// Whether the parser drops a line feed that starts the text of an element of that name.
bool holdsLeadingLineFeed(QStringView localName, HtmlNamespace space) {
  return space == HtmlNamespace::html && (localName == u"pre" || localName == u"textarea" || localName == u"listing");
}

// Where a serialisation goes: UTF-16 text to show or keep, or UTF-8 bytes for another parse (gumbo's
// text, read in place as it is: NUL-terminated UTF-8).
void put(QString& out, QStringView text) { out += text; }
void put(QString& out, QLatin1StringView ascii) { out += ascii; }
void put(std::string& out, QByteArrayView utf8) { out.append(utf8.data(), size_t(utf8.size())); }
void put(std::string& out, QLatin1StringView ascii) { out.append(ascii.data(), size_t(ascii.size())); }
void put(std::string& out, const char* utf8) { out.append(utf8); }
void put(std::string& out, QStringView name) {
  // The whole name is checked before anything is written; finding a wide character halfway through
  // the output loop would leave the first part written twice.
  for (const QChar c : name) {
    if (c.unicode() >= 0x80) {
      out += name.toUtf8().toStdString();  // a name outside ASCII, which only unknown tags have
      return;
    }
  }
  for (const QChar c : name) out += char(c.unicode());
}

// UTF-16 text ends by its length and may hold a zero character; gumbo's text ends at its first
// zero byte.
bool endsAt(QStringView text, qsizetype at) { return at >= text.size(); }
bool endsAt(const char* text, qsizetype at) { return text[at] == '\0'; }
QStringView piece(QStringView text, qsizetype from, qsizetype length) { return text.sliced(from, length); }
QByteArrayView piece(const char* text, qsizetype from, qsizetype length) { return QByteArrayView(text + from, length); }

// Copies the text in runs and breaks a run only where a character needs an escape. For "a&b" the
// run "a" is written at i = 1, then the escape, and runStart becomes 2; the last put writes "b". A
// text without special characters is one single append.
template <typename Out, typename Text>
void escapeInto(Out& out, Text text, bool attributeMode) {
  // Runs that need no escape are appended whole.
  qsizetype runStart = 0;
  qsizetype i = 0;
  for (; !endsAt(text, i); ++i) {
    QLatin1StringView escaped;
    char16_t c;
    if constexpr (std::is_same_v<Text, const char*>) {
      // In UTF-8 a no-break space is the two bytes C2 A0; the lead byte stands for it. No other byte
      // above ASCII is escaped (A0 alone is the tail of another character).
      c = uchar(text[i]);
      // Looking one byte ahead stays inside the text, since at least the closing zero byte
      // follows. Other bytes from 0x80 up become 0, which matches no case and so stays in the run:
      // C3 A0, the letter a with grave, passes unchanged.
      if (c >= 0x80) c = c == 0xC2 && uchar(text[i + 1]) == 0xA0 ? 0x00A0 : 0;
    } else {
      c = text[i].unicode();
    }
    switch (c) {
      case u'&': escaped = QLatin1StringView("&amp;"); break;
      case 0x00A0: escaped = QLatin1StringView("&nbsp;"); break;
      case u'<': escaped = QLatin1StringView("&lt;"); break;
      case u'>': escaped = QLatin1StringView("&gt;"); break;
      case u'"':
        // Attribute values are written between double quotes, so a quote inside one would end it
        // early; in text it needs no escape.
        if (attributeMode) escaped = QLatin1StringView("&quot;");
        break;
      default: break;
    }
    if (escaped.isNull()) continue;
    put(out, piece(text, runStart, i - runStart));
    put(out, escaped);
    if constexpr (std::is_same_v<Text, const char*>) {
      // Steps over the second byte of the no-break space, which would otherwise open the next run
      // as a stray byte.
      if (c == 0x00A0) ++i;
    }
    runStart = i + 1;
  }
  put(out, piece(text, runStart, i - runStart));
}

bool isAscii(QStringView text, QLatin1StringView ascii) { return text == ascii; }
// Needs a zero-terminated literal on the right, since strcmp ignores the view's length.
bool isAscii(const char* text, QLatin1StringView ascii) { return std::strcmp(text, ascii.data()) == 0; }

// An attribute as a serialiser reads it, in the text type of its tree.
template <typename Text>
struct AttributeView {
  Text name;
  Text value;
  HtmlAttributeNamespace space;
};

// Puts back the prefix that the parser turned into a namespace: "href" in the xlink namespace is
// written "xlink:href". The plain "xmlns" attribute is in the xmlns namespace itself and must not
// become "xmlns:xmlns".
template <typename Out, typename Text>
void putAttributeName(Out& out, const AttributeView<Text>& attribute) {
  switch (attribute.space) {
    case HtmlAttributeNamespace::xml: put(out, QLatin1StringView("xml:")); break;
    case HtmlAttributeNamespace::xmlns:
      if (!isAscii(attribute.name, QLatin1StringView("xmlns"))) put(out, QLatin1StringView("xmlns:"));
      break;
    case HtmlAttributeNamespace::xlink: put(out, QLatin1StringView("xlink:")); break;
    case HtmlAttributeNamespace::none: break;
  }
  put(out, attribute.name);
}

// The elements stripActiveContent removes, by local name without ASCII case, in any namespace.
const char kActiveContentSelector[] = "script,noscript,iframe,frame,frameset,object,embed,applet,base,form,meta,link";

// The names are split from the selector text, so the in-place strip and stripActiveContent work
// from one list and an addition reaches both.
bool isActiveContentName(QStringView localName) {
  static const QStringList names = QString::fromLatin1(kActiveContentSelector).split(u',');
  return std::any_of(names.begin(), names.end(), [localName](const QString& name) { return equalsAsciiCaseless(localName, name); });
}

// Goes by the first two letters in either case, with no list of events, so "onclick" and "OnLoad"
// match and so does an invented name such as "onx".
bool isEventHandlerName(QStringView name) {
  return name.size() >= 2 && (name[0] == u'o' || name[0] == u'O') && (name[1] == u'n' || name[1] == u'N');
}
// The second byte is read only when the first is an "o", so an empty name is not read past its
// end.
bool isEventHandlerName(const char* name) {
  return (name[0] == 'o' || name[0] == 'O') && (name[1] == 'n' || name[1] == 'N');
}

// An element in SVG or MathML below which the parser reads HTML again. The camel-cased
// "foreignObject" is matched exactly, which works because elementName restores that spelling;
// annotation-xml qualifies only with one of the two encodings.
template <typename Node>
bool isHtmlIntegrationPoint(const Node& element) {
  if (element.space() == HtmlNamespace::svg) {
    return element.localName() == u"foreignObject" || element.localName() == u"desc" ||
           element.localName() == u"title";
  }
  if (element.space() == HtmlNamespace::mathml && element.localName() == u"annotation-xml") {
    const QString encoding = element.attribute(u"encoding").value_or(QString());
    return equalsAsciiCaseless(encoding, u"text/html") || equalsAsciiCaseless(encoding, u"application/xhtml+xml");
  }
  return false;
}

// The MathML elements whose content is read as HTML, apart from mglyph and malignmark, which
// parserCouldPlace treats on their own.
template <typename Node>
bool isMathTextIntegrationPoint(const Node& element) {
  if (element.space() != HtmlNamespace::mathml) return false;
  const QStringView name = element.localName();
  return name == u"mi" || name == u"mo" || name == u"mn" || name == u"ms" || name == u"mtext";
}

// Whether parsing markup could put the element under this parent. Where it could not (an HTML element in
// plain svg or MathML, an svg element straight in HTML), the browser that reads our serialisation builds a
// different tree than ours, which is how markup hidden in raw text comes alive there.
template <typename Node>
bool parserCouldPlace(const Node& element, const Node& parent) {
  // A document node sets no limits on what stands below it.
  if (!parent.isElement()) return true;
  const QStringView name = element.localName();
  switch (element.space()) {
    case HtmlNamespace::html:
      // A parse always makes these names foreign: below a MathML text element mglyph and malignmark stay
      // MathML, and svg and math open their own namespaces everywhere.
      if (name == u"svg" || name == u"math") return false;
      // A div is accepted inside an mi element but not straight inside math: mi switches the
      // parser back to HTML, while math does not.
      if (isMathTextIntegrationPoint(parent)) return name != u"mglyph" && name != u"malignmark";
      return parent.space() == HtmlNamespace::html || isHtmlIntegrationPoint(parent);
    // Inside plain SVG other SVG elements stay in that namespace. Anywhere else only an svg
    // element itself can open it, so a lone circle inside a div is refused. Below annotation-xml
    // an svg start is accepted whatever the encoding.
    case HtmlNamespace::svg:
      if (parent.space() == HtmlNamespace::svg && !isHtmlIntegrationPoint(parent)) return true;
      if (name != u"svg") return false;
      return parent.space() == HtmlNamespace::html || isHtmlIntegrationPoint(parent) ||
             isMathTextIntegrationPoint(parent) ||
             (parent.space() == HtmlNamespace::mathml && parent.localName() == u"annotation-xml");
    case HtmlNamespace::mathml:
      if (parent.space() == HtmlNamespace::mathml) {
        if (!isMathTextIntegrationPoint(parent) && !isHtmlIntegrationPoint(parent)) return true;
        return name == u"mglyph" || name == u"malignmark" || name == u"math";
      }
      // Coming from HTML content, only a math element opens the MathML namespace; an mi directly
      // inside a div is refused.
      return name == u"math" && (parent.space() == HtmlNamespace::html || isHtmlIntegrationPoint(parent));
  }
  return false;
}

// The serialiser reads a tree through one of these: our nodes, or a gumbo parse read in place.
// Text in UTF-16 as the tree holds it.
class OwnNode {
 public:
  // A tree of ours may nest as deep as it was built.
  static constexpr int depthLimit = std::numeric_limits<int>::max();

  // Keeps a reference, so the node must outlive the reader.
  explicit OwnNode(const HtmlNode& node) : node_(node) {}
  HtmlNodeType type() const { return node_.type(); }
  const QString& name() const { return node_.localName(); }
  QStringView writtenName() const { return node_.localName(); }
  bool doublesLeadingLineFeed() const { return holdsLeadingLineFeed(name(), space()); }
  HtmlNamespace space() const { return node_.space(); }
  bool serializesAsVoid() const { return zota::serializesAsVoid(name(), space()); }
  QStringView data() const { return node_.data(); }
  template <typename F>
  void forEachAttribute(const F& visit) const {
    for (const HtmlAttribute& attribute : node_.attributes()) {
      visit(AttributeView<QStringView>{attribute.name, attribute.value, attribute.space});
    }
  }
  // Stops at the first child for which visit gives false; false then.
  template <typename F>
  bool forEachChild(const F& visit) const {
    for (const auto& child : node_.children()) {
      if (!visit(OwnNode(*child))) return false;
    }
    return true;
  }
  bool startsWithLineFeedText() const {
    // Looking at the first child alone is enough here, because nothing is skipped when a tree is
    // read through this class.
    return !node_.children().empty() && node_.children().front()->type() == HtmlNodeType::text &&
           node_.children().front()->data().startsWith(u'\n');
  }
  bool inRawTextElement() const {
    const HtmlNode* parent = node_.parent();
    return parent && parent->isElement() && holdsRawText(parent->localName(), parent->space());
  }

 private:
  const HtmlNode& node_;
};

// What the serialiser and the strip ask of each element's name, worked out once for gumbo's known tags.
struct KnownTagTraits {
  // Points to gumbo's own string, so writing a known tag's name needs no conversion. The three
  // flags that end in InHtml hold for the HTML namespace only and callers must check that as well;
  // activeContent holds in any namespace, like the strip itself.
  const char* name = nullptr;  // as knownTagName, in ASCII
  bool voidInHtml = false;
  bool activeContent = false;
  bool rawTextInHtml = false;
  bool leadingLineFeedInHtml = false;
};

const KnownTagTraits& knownTagTraits(GumboTag tag) {
  // Made once on first use and indexed like knownTagName, with the same precondition on the tag.
  static const std::vector<KnownTagTraits> traits = [] {
    std::vector<KnownTagTraits> all(GUMBO_TAG_LAST);
    for (int tag = 0; tag < GUMBO_TAG_LAST; ++tag) {
      const QString& name = knownTagName(GumboTag(tag));
      all[size_t(tag)] = {gumbo_normalized_tagname(GumboTag(tag)), serializesAsVoid(name, HtmlNamespace::html),
                          isActiveContentName(name), holdsRawText(name, HtmlNamespace::html),
                          holdsLeadingLineFeed(name, HtmlNamespace::html)};
    }
    return all;
  }();
  return traits[size_t(tag)];
}

// Reads a gumbo tree in place, its text in UTF-8 as gumbo holds it; a stripped reader reads it as
// stripActiveContent would leave it.
class GumboNodeReader {
 public:
  // A copy of the tree moves what lies deeper (copyChildren); a walk stops there.
  static constexpr int depthLimit = maxHtmlDepth;

  // SVG elements are left out of the shortcut because their names may need camel case. After
  // construction an element has either known_ set and a shared name, or known_ null and its name
  // in ownName_. Nodes that are not elements have an empty name.
  explicit GumboNodeReader(const GumboNode* node, bool stripped = false) : node_(node), stripped_(stripped) {
    if (!isElement()) return;
    const GumboElement& element = node->v.element;
    // A known tag's name is read where it was made, without a copy.
    if (element.tag != GUMBO_TAG_UNKNOWN && element.tag < GUMBO_TAG_LAST && element.tag_namespace != GUMBO_NAMESPACE_SVG) {
      name_ = knownTagName(element.tag);
      if (!name_.isEmpty()) known_ = &knownTagTraits(element.tag);
    }
    if (name_.isEmpty()) {
      ownName_ = elementName(element);
      name_ = ownName_;
    }
  }
  // The name as a serialisation writes it, in UTF-8.
  QByteArrayView writtenName() const {
    if (known_) return QByteArrayView(known_->name);
    // Converted on the first request and kept, since the start and the end tag both ask for it.
    // elementName gives at least "unknown", so null can only mean that it has not been converted
    // yet.
    if (ownNameUtf8_.isNull()) ownNameUtf8_ = ownName_.toUtf8();
    return ownNameUtf8_;
  }
  bool doublesLeadingLineFeed() const {
    if (!isElement()) return false;
    // known_ is also set for MathML elements, so the HTML flag needs the namespace check beside
    // it.
    if (known_) return known_->leadingLineFeedInHtml && space() == HtmlNamespace::html;
    return holdsLeadingLineFeed(name_, space());
  }
  // name_ may be a view of this object's ownName_, which a copy would leave pointing into the
  // original.
  GumboNodeReader(const GumboNodeReader&) = delete;
  GumboNodeReader& operator=(const GumboNodeReader&) = delete;
  HtmlNodeType type() const {
    switch (node_->type) {
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: return HtmlNodeType::element;
      case GUMBO_NODE_COMMENT: return HtmlNodeType::comment;
      case GUMBO_NODE_DOCUMENT: return HtmlNodeType::document;
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA: break;
    }
    return HtmlNodeType::text;
  }
  bool isElement() const { return node_->type == GUMBO_NODE_ELEMENT || node_->type == GUMBO_NODE_TEMPLATE; }
  QStringView name() const { return name_; }
  QStringView localName() const { return name_; }
  bool serializesAsVoid() const {
    return known_ ? known_->voidInHtml && space() == HtmlNamespace::html : zota::serializesAsVoid(name_, space());
  }
  HtmlNamespace space() const { return isElement() ? namespaceOf(node_->v.element.tag_namespace) : HtmlNamespace::html; }
  // Only for text and comment nodes: gumbo keeps the node kinds in a union, and reading the wrong
  // member would give garbage.
  const char* data() const { return node_->v.text.text; }
  template <typename F>
  void forEachAttribute(const F& visit) const {
    const GumboVector& attributes = node_->v.element.attributes;
    for (unsigned i = 0; i < attributes.length; ++i) {
      const auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
      const AttributeView<const char*> read{attribute->name, attribute->value, attributeNamespaceOf(attribute->attr_namespace)};
      // A stripped reader leaves out event handlers here, so serialising and bodyAttributes agree
      // on them.
      if (!stripped_ || !isEventHandlerName(read.name)) visit(read);
    }
  }
  // As HtmlNode::attribute.
  std::optional<QString> attribute(QStringView name) const {
    std::optional<QString> value;
    forEachAttribute([&value, name](const AttributeView<const char*>& attribute) {
      if (!value && attribute.space == HtmlAttributeNamespace::none &&
          equalsAsciiCaseless(QString::fromUtf8(attribute.name), name)) {
        value = QString::fromUtf8(attribute.value);
      }
    });
    return value;
  }
  // As OwnNode's.
  template <typename F>
  bool forEachChild(const F& visit) const {
    const GumboVector& children = node_->type == GUMBO_NODE_DOCUMENT ? node_->v.document.children : node_->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      // The child's reader lives only for this step, so visit must not keep a reference to it. The
      // stripped flag is passed down, which makes the strip hold for the whole subtree.
      const GumboNodeReader child(static_cast<const GumboNode*>(children.data[i]), stripped_);
      if (keeps(child) && !visit(child)) return false;
    }
    return true;
  }
  // Whether it has children, the ones a strip drops included.
  bool hasAnyChild() const {
    if (node_->type == GUMBO_NODE_DOCUMENT) return node_->v.document.children.length > 0;
    return isElement() && node_->v.element.children.length > 0;
  }
  bool startsWithLineFeedText() const {
    // Text on both sides of a stripped element is one text: the first child kept is the one that counts.
    const GumboVector& children = node_->v.element.children;
    for (unsigned i = 0; i < children.length; ++i) {
      const GumboNodeReader child(static_cast<const GumboNode*>(children.data[i]), stripped_);
      // If a pre holds a script followed by text that starts with a line feed, that text comes
      // first once the script is gone. Its line feed must then be doubled, although the parse had
      // an element in front of it.
      if (keeps(child)) return child.type() == HtmlNodeType::text && child.node_->v.text.text[0] == '\n';
    }
    return false;
  }
  bool inRawTextElement() const {
    const GumboNode* parent = node_->parent;
    if (!parent || (parent->type != GUMBO_NODE_ELEMENT && parent->type != GUMBO_NODE_TEMPLATE)) return false;
    // Every raw-text name is a tag gumbo knows: its made name stands for it.
    const GumboElement& element = parent->v.element;
    if (element.tag == GUMBO_TAG_UNKNOWN || element.tag >= GUMBO_TAG_LAST) return false;
    return knownTagTraits(element.tag).rawTextInHtml && element.tag_namespace == GUMBO_NAMESPACE_HTML;
  }

 private:
  // The same two tests as in stripActiveContent: the name list first, then whether a parser could
  // have put the element under this one. A dropped child takes its subtree with it, as removal
  // from a tree does. Text and comments stay.
  bool keeps(const GumboNodeReader& child) const {
    if (!stripped_ || !child.isElement()) return true;
    const bool active = child.known_ ? child.known_->activeContent : isActiveContentName(child.name());
    return !active && parserCouldPlace(child, *this);
  }

  const GumboNode* node_;
  bool stripped_;
  const KnownTagTraits* known_ = nullptr;
  QStringView name_;
  QString ownName_;
  mutable QByteArray ownNameUtf8_;
};

// Declared ahead because serializeChildren and serializeNode call each other.
template <typename Out, typename Node>
bool serializeNode(Out& out, const Node& node, int depth);

// The children of a node at that nesting level (1 for the document's children). False, with the text
// written so far, where an element with children lies at the reader's depth limit or deeper.
template <typename Out, typename Node>
bool serializeChildren(Out& out, const Node& node, int depth) {
  // Compiled only for a reader with a limit, so trees of our own are written at any depth. The
  // condition has to match the one in nestsDeeperThanCopied: StrippedHtmlDocument checks with that
  // beforehand and ignores the result here, so a stricter test at this place would cut its output
  // short.
  if constexpr (Node::depthLimit < std::numeric_limits<int>::max()) {
    if (depth + 1 >= Node::depthLimit && node.hasAnyChild()) return false;
  }
  // A pre, textarea or listing whose text starts with a line break gets one more: the parser drops the
  // first, so the text survives another parse unchanged.
  if (node.doublesLeadingLineFeed() && node.startsWithLineFeedText()) put(out, QLatin1StringView("\n"));
  // A false from a child ends the walk and travels up to the first caller, which must then discard
  // what has been written.
  return node.forEachChild([&out, depth](const Node& child) { return serializeNode(out, child, depth + 1); });
}

template <typename Out, typename Node>
bool serializeNode(Out& out, const Node& node, int depth) {
  switch (node.type()) {
    case HtmlNodeType::element: {
      put(out, QLatin1StringView("<"));
      put(out, node.writtenName());
      // An attribute is written with its value even when that is empty, so a bare "disabled" comes
      // out as an empty quoted value, which parses to the same attribute.
      node.forEachAttribute([&out](const auto& attribute) {
        put(out, QLatin1StringView(" "));
        putAttributeName(out, attribute);
        put(out, QLatin1StringView("=\""));
        escapeInto(out, attribute.value, true);
        put(out, QLatin1StringView("\""));
      });
      put(out, QLatin1StringView(">"));
      // Returns before the children, so children that were added to a void element by hand do not
      // appear in the output.
      if (node.serializesAsVoid()) return true;
      if (!serializeChildren(out, node, depth)) return false;
      put(out, QLatin1StringView("</"));
      put(out, node.writtenName());
      put(out, QLatin1StringView(">"));
      return true;
    }
    case HtmlNodeType::text:
      // Inside style or script the parser does not decode character references, so an escaped
      // ampersand would come back as five characters. There the text goes out as it stands.
      if (node.inRawTextElement()) {
        put(out, node.data());
      } else {
        escapeInto(out, node.data(), false);
      }
      return true;
    case HtmlNodeType::comment:
      put(out, QLatin1StringView("<!--"));
      put(out, node.data());
      put(out, QLatin1StringView("-->"));
      return true;
    // Only the name is written; publicId and systemId stay in the node.
    case HtmlNodeType::doctype:
      put(out, QLatin1StringView("<!DOCTYPE "));
      put(out, node.name());
      put(out, QLatin1StringView(">"));
      return true;
    case HtmlNodeType::document:
      return serializeChildren(out, node, depth);
  }
  return true;
}

// The five blanks that separate words in HTML attributes. QChar::isSpace would also split at a
// no-break space, which belongs to the word.
bool isAsciiBlank(QChar c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

// Whether the class attribute's white-space separated list holds the name.
bool hasClass(const HtmlNode& element, const QString& name) {
  // Compares whole words and minds case: in the list "note big" the names "note" and "big" are
  // found, "bi" and "Big" are not. The words are compared as views, without copying them.
  const std::optional<QString> value = element.attribute(u"class");
  if (!value) return false;
  const QString& list = *value;
  qsizetype at = 0;
  while (at < list.size()) {
    while (at < list.size() && isAsciiBlank(list[at])) ++at;
    const qsizetype start = at;
    while (at < list.size() && !isAsciiBlank(list[at])) ++at;
    if (at > start && QStringView(list).mid(start, at - start) == name) return true;
  }
  return false;
}

}  // namespace

HtmlNode::HtmlNode(HtmlNodeType type, QString nameOrData) : type_(type) {
  // Elements and doctypes carry a name, the other types data; the field that does not apply stays
  // empty.
  if (type == HtmlNodeType::element || type == HtmlNodeType::doctype) {
    name_ = std::move(nameOrData);
  } else {
    data_ = std::move(nameOrData);
  }
}

HtmlNode::~HtmlNode() = default;

std::unique_ptr<HtmlNode> HtmlNode::element(QString localName, HtmlNamespace space) {
  auto node = std::make_unique<HtmlNode>(HtmlNodeType::element, std::move(localName));
  node->space_ = space;
  return node;
}

std::unique_ptr<HtmlNode> HtmlNode::text(QString data) {
  return std::make_unique<HtmlNode>(HtmlNodeType::text, std::move(data));
}

// Compares the name exactly, so localName must be given in lower case.
bool HtmlNode::isHtml(QStringView localName) const {
  return type_ == HtmlNodeType::element && space_ == HtmlNamespace::html && name_ == localName;
}

// Attributes with a namespace are not seen: asking for "href" does not find one from the xlink
// namespace. With duplicates the first one counts.
std::optional<QString> HtmlNode::attribute(QStringView name) const {
  for (const HtmlAttribute& attribute : attributes_) {
    if (attribute.space == HtmlAttributeNamespace::none && equalsAsciiCaseless(attribute.name, name)) {
      return attribute.value;
    }
  }
  return std::nullopt;
}

// An existing attribute keeps its place and spelling and only changes its value. A new one is
// lower-cased on HTML elements alone, because names such as "viewBox" depend on their case in SVG.
void HtmlNode::setAttribute(const QString& name, const QString& value) {
  for (HtmlAttribute& attribute : attributes_) {
    if (attribute.space == HtmlAttributeNamespace::none && equalsAsciiCaseless(attribute.name, name)) {
      attribute.value = value;
      return;
    }
  }
  attributes_.append({space_ == HtmlNamespace::html ? asciiLower(name) : name, value});
}

void HtmlNode::removeAttributesIf(const std::function<bool(const HtmlAttribute&)>& test) {
  attributes_.removeIf(test);
}

// Takes ownership. When text is merged the passed node is destroyed, so a caller must go on with
// the returned pointer, which is then the earlier text node.
HtmlNode* HtmlNode::appendChild(std::unique_ptr<HtmlNode> child) {
  // Adjacent text merges, as a parser would produce it.
  if (child->type_ == HtmlNodeType::text && !children_.empty() && children_.back()->type_ == HtmlNodeType::text) {
    children_.back()->data_ += child->data_;
    return children_.back().get();
  }
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

// Hands the node over to the caller, or gives null when it has no parent. Unlike removeChildrenIf
// it leaves the text nodes on both sides separate.
std::unique_ptr<HtmlNode> HtmlNode::remove() {
  if (!parent_) return nullptr;
  auto& siblings = parent_->children_;
  for (auto it = siblings.begin(); it != siblings.end(); ++it) {
    if (it->get() == this) {
      // Moved out before the erase, which would otherwise destroy the node while its own method is
      // running.
      std::unique_ptr<HtmlNode> self = std::move(*it);
      siblings.erase(it);
      parent_ = nullptr;
      return self;
    }
  }
  parent_ = nullptr;
  return nullptr;
}

std::vector<std::unique_ptr<HtmlNode>> HtmlNode::takeChildren() {
  std::vector<std::unique_ptr<HtmlNode>> taken = std::move(children_);
  // Brings the vector to a known empty state after the move. The children then lose their parent
  // pointer, so that a later remove() on one gives null and does not search a parent that no
  // longer holds it.
  children_.clear();
  for (const auto& child : taken) child->parent_ = nullptr;
  return taken;
}

// A separate list of pointers, so the caller may change this node's children while going through
// it, as long as it does not use an element it has destroyed.
std::vector<HtmlNode*> HtmlNode::childElements() const {
  std::vector<HtmlNode*> elements;
  for (const auto& child : children_) {
    if (child->isElement()) elements.push_back(child.get());
  }
  return elements;
}

HtmlNode* HtmlNode::firstChildHtml(QStringView localName) const {
  for (const auto& child : children_) {
    if (child->isHtml(localName)) return child.get();
  }
  return nullptr;
}

// Searches below this node and does not return the node itself. Ancestors still count for the
// earlier parts of a selector, even those above this node.
std::vector<HtmlNode*> HtmlNode::querySelectorAll(const HtmlSelector& selector) const {
  std::vector<HtmlNode*> found;
  selector.collect(*this, found, false);
  return found;
}

HtmlNode* HtmlNode::querySelector(const HtmlSelector& selector) const {
  std::vector<HtmlNode*> found;
  selector.collect(*this, found, true);
  return found.empty() ? nullptr : found.front();
}

std::vector<HtmlNode*> HtmlNode::querySelectorAll(QStringView selector) const {
  return querySelectorAll(HtmlSelector(selector));
}

void HtmlNode::removeAll(const HtmlSelector& selector) {
  // One walk that never enters a removed subtree.
  std::vector<HtmlNode*> pending{this};
  while (!pending.empty()) {
    HtmlNode* node = pending.back();
    pending.pop_back();
    // Matching children go before the rest are queued, so no pointer to a destroyed node reaches
    // the stack. The selector only looks upwards, and the ancestors of a queued node are still in
    // place.
    node->removeChildrenIf(
        [&selector](const HtmlNode& child) { return child.isElement() && selector.matches(child); });
    for (const auto& child : node->children_) pending.push_back(child.get());
  }
}

void HtmlNode::removeChildrenIf(const std::function<bool(const HtmlNode&)>& test) {
  const size_t before = children_.size();
  // While this runs, slots of the vector may already be moved from and null. The test may
  // therefore look at the child and its ancestors but not at its siblings.
  std::erase_if(children_, [&test](const std::unique_ptr<HtmlNode>& child) { return test(*child); });
  if (children_.size() == before) return;
  // Text on both sides of a removed node becomes one text, as a parse of the result reads it.
  std::vector<std::unique_ptr<HtmlNode>> merged;
  merged.reserve(children_.size());
  for (auto& child : children_) {
    // With a script removed from between "a" and "b", one node "ab" remains. The second text node
    // is destroyed with the old vector, so pointers to it end here.
    if (child->type_ == HtmlNodeType::text && !merged.empty() && merged.back()->type_ == HtmlNodeType::text) {
      merged.back()->data_ += child->data_;
    } else {
      merged.push_back(std::move(child));
    }
  }
  children_ = std::move(merged);
}

QString HtmlNode::innerHtml() const {
  QString out;
  // The level passed is without effect, because OwnNode has no depth limit.
  serializeChildren(out, OwnNode(*this), 0);
  return out;
}

QString HtmlNode::outerHtml() const {
  QString out;
  serializeNode(out, OwnNode(*this), 0);
  return out;
}

// Text and comment nodes give their own data. For other nodes only the text below them counts, so
// comments inside an element add nothing. The walk keeps its own stack, with children pushed in
// reverse to get document order.
QString HtmlNode::textContent() const {
  if (type_ == HtmlNodeType::text || type_ == HtmlNodeType::comment) return data_;
  QString out;
  std::vector<const HtmlNode*> pending{this};
  while (!pending.empty()) {
    const HtmlNode* node = pending.back();
    pending.pop_back();
    if (node->type_ == HtmlNodeType::text) out += node->data_;
    for (auto it = node->children_.rbegin(); it != node->children_.rend(); ++it) pending.push_back(it->get());
  }
  return out;
}

HtmlDocument HtmlDocument::parse(QStringView html) {
  HtmlDocument document;
  document.root_ = std::make_unique<HtmlNode>(HtmlNodeType::document);
  // Held in a variable because the parse points into these bytes until the copy is finished. The
  // copied strings are QString values of their own, so the returned tree needs neither.
  const QByteArray utf8 = html.toUtf8();
  const GumboParse output(utf8, GUMBO_TAG_LAST);
  const GumboDocument& source = output->document->v.document;
  // Gumbo keeps the doctype as fields of the document and not among its children, so it is added
  // first to stand in front of the html element.
  if (source.has_doctype) {
    auto doctype = std::make_unique<HtmlNode>(HtmlNodeType::doctype, QString::fromUtf8(source.name));
    doctype->publicId = QString::fromUtf8(source.public_identifier);
    doctype->systemId = QString::fromUtf8(source.system_identifier);
    document.root_->appendChild(std::move(doctype));
  }
  copyChildren(output->document, document.root_.get(), 0);
  return document;
}

std::unique_ptr<HtmlNode> HtmlDocument::parseBodyFragment(QStringView html) {
  return parseFragment(html, QStringLiteral("body"));
}

QString HtmlDocument::bodyFragmentHtml(QStringView html) { return bodyFragmentHtml(QByteArrayView(html.toUtf8())); }

QString HtmlDocument::bodyFragmentHtml(QByteArrayView utf8) {
  std::string out;
  {
    const GumboParse output(utf8, GUMBO_TAG_BODY);
    // One eighth is added for escapes and end tags the input left out: 800 bytes reserve 900. This
    // only avoids reallocations; the string still grows when needed.
    out.reserve(size_t(utf8.size() + utf8.size() / 8));
    // The root stands at level 1, below the document. Where it nests deeper the copy's tree differs from
    // gumbo's: that is written from the copy.
    if (!serializeChildren(out, GumboNodeReader(output->root), 1)) {
      // The text written up to this point is dropped and the fragment is parsed again into a tree,
      // which has a different shape from gumbo's at that depth.
      return parseBodyFragment(QString::fromUtf8(utf8))->innerHtml();
    }
  }
  return QString::fromUtf8(out.data(), qsizetype(out.size()));
}

// Holds the stripped document in one of two forms. Normally parse is set and the strip happens
// while reading; if the parse nests too deep, tree is set instead and has been stripped already.
struct StrippedHtmlDocument::Source {
  enum class Part { documentElement, head, body };
  // Declared before parse and left unchanged after it, because the parse points into these bytes.
  QByteArray utf8;
  std::optional<GumboParse> parse;
  std::optional<HtmlDocument> tree;  // where the parse nests deeper than a tree keeps

  // Finds the html element, or the head or body directly below it, in gumbo's tree. Gives null
  // where the part is absent, as the body is in a frameset document.
  const GumboNode* gumboPart(Part part) const {
    auto firstChild = [](const GumboVector& children, GumboTag tag) -> const GumboNode* {
      for (unsigned i = 0; i < children.length; ++i) {
        const auto* child = static_cast<const GumboNode*>(children.data[i]);
        if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == tag &&
            child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
          return child;
        }
      }
      return nullptr;
    };
    const GumboNode* html = firstChild((*parse)->document->v.document.children, GUMBO_TAG_HTML);
    if (!html || part == Part::documentElement) return html;
    return firstChild(html->v.element.children, part == Part::head ? GUMBO_TAG_HEAD : GUMBO_TAG_BODY);
  }
  const HtmlNode* treePart(Part part) const {
    switch (part) {
      case Part::documentElement: return tree->documentElement();
      case Part::head: return tree->head();
      case Part::body: return tree->body();
    }
    return nullptr;
  }
  QByteArray innerHtml(Part part) const {
    if (tree) {
      const HtmlNode* node = treePart(part);
      // A missing part and an empty one both give an empty result; bodyAttributes is the call that
      // tells them apart for the body.
      return node ? node->innerHtml().toUtf8() : QByteArray();
    }
    std::string out;
    // Nothing nests too deep here: the tree stands in where something does.
    if (const GumboNode* node = gumboPart(part)) {
      // The html element stands at level 1 and head and body at level 2. The depth check counts on
      // from this number, so it must match the levels nestsDeeperThanCopied uses.
      serializeChildren(out, GumboNodeReader(node, true), part == Part::documentElement ? 1 : 2);
    }
    return QByteArray(out.data(), qsizetype(out.size()));
  }
};

StrippedHtmlDocument::StrippedHtmlDocument(QStringView html) : source_(std::make_unique<Source>()) {
  source_->utf8 = html.toUtf8();
  // Built in place, since a GumboParse cannot be copied and its allocator knows it by address. The
  // bytes are stored before it for the same reason.
  source_->parse.emplace(source_->utf8, GUMBO_TAG_LAST);
  if (nestsDeeperThanCopied((*source_->parse)->document)) {
    // Ends the first parse before the second one starts, so that its memory is free, or can be
    // recycled within a scope, when the tree is made.
    source_->parse.reset();
    source_->tree.emplace(HtmlDocument::parse(html));
    stripActiveContent(source_->tree->root());
  }
}

StrippedHtmlDocument::~StrippedHtmlDocument() = default;

QByteArray StrippedHtmlDocument::documentElementInnerHtml() const { return source_->innerHtml(Source::Part::documentElement); }

QByteArray StrippedHtmlDocument::headInnerHtml() const { return source_->innerHtml(Source::Part::head); }

QByteArray StrippedHtmlDocument::bodyInnerHtml() const { return source_->innerHtml(Source::Part::body); }

// No value means that there is no body; an empty list means a body without attributes. Event
// handlers are missing in both forms: the tree lost them in the constructor, and the reader skips
// them here.
std::optional<QList<HtmlAttribute>> StrippedHtmlDocument::bodyAttributes() const {
  if (source_->tree) {
    const HtmlNode* body = source_->tree->body();
    return body ? std::optional(body->attributes()) : std::nullopt;
  }
  const GumboNode* body = source_->gumboPart(Source::Part::body);
  if (!body) return std::nullopt;
  QList<HtmlAttribute> attributes;
  GumboNodeReader(body, true).forEachAttribute([&attributes](const AttributeView<const char*>& attribute) {
    attributes.append({QString::fromUtf8(attribute.name), QString::fromUtf8(attribute.value), attribute.space});
  });
  return attributes;
}

std::unique_ptr<HtmlNode> HtmlDocument::parseFragment(QStringView html, const QString& contextName) {
  const QByteArray name = contextName.toLatin1().toLower();
  GumboTag tag = gumbo_tag_enum(name.constData());
  // GUMBO_TAG_LAST has to be replaced as well as the unknown tag, since as a context it would ask
  // for a whole document instead of a fragment.
  if (tag == GUMBO_TAG_UNKNOWN || tag == GUMBO_TAG_LAST) tag = GUMBO_TAG_BODY;
  auto context = HtmlNode::element(QString::fromLatin1(gumbo_normalized_tagname(tag)));
  const QByteArray utf8 = html.toUtf8();
  const GumboParse output(utf8, tag);
  // In fragment mode the root is the context's stand-in html element; its children are the fragment.
  copyChildren(output->root, context.get(), 1);
  return context;
}

namespace {

// Walks with a stack of its own, so that markup nested thousands of levels deep cannot exhaust the
// call stack before it is detected. The order of the visits does not matter, because only the
// deepest level counts.
bool nestsDeeperThanCopied(const GumboNode* document) {
  std::vector<std::pair<const GumboNode*, int>> pending;  // with their nesting level, 1 below the document
  const GumboVector& top = document->v.document.children;
  for (unsigned i = 0; i < top.length; ++i) pending.push_back({static_cast<const GumboNode*>(top.data[i]), 1});
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE) continue;
    const GumboVector& children = node->v.element.children;
    // An element with children at level maxHtmlDepth - 1 already answers yes, so the recursive
    // serialiser never goes below that on a parse this has passed.
    if (children.length > 0 && depth + 1 >= maxHtmlDepth) return true;
    for (unsigned i = 0; i < children.length; ++i) {
      pending.push_back({static_cast<const GumboNode*>(children.data[i]), depth + 1});
    }
  }
  return false;
}

// Reports the nodes below an element in document order without recursion. The starting element
// itself is not reported, and comments are passed over.
void visitGumboChildren(const GumboNode* from, HtmlVisitor& visitor) {
  struct Step {
    const GumboNode* node;
    bool leaving;
  };
  std::vector<Step> pending;
  auto pushChildren = [&pending](const GumboNode* node) {
    const GumboVector& children = node->v.element.children;
    for (unsigned i = children.length; i > 0; --i) pending.push_back({static_cast<const GumboNode*>(children.data[i - 1]), false});
  };
  pushChildren(from);
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const GumboNode* node = step.node;
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        visitor.text(QString::fromUtf8(node->v.text.text));
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const QString name = elementName(node->v.element);
        if (step.leaving) {
          visitor.leaveElement(name);
        } else if (visitor.enterElement(name, namespaceOf(node->v.element.tag_namespace))) {
          // The leave step goes below the children on the stack and so comes up after the last of
          // them. For a bold "x" the visitor gets enter, text, leave. Where enterElement returns
          // false neither is pushed: the subtree is skipped and no leaveElement follows.
          pending.push_back({node, true});
          pushChildren(node);
        }
        break;
      }
      case GUMBO_NODE_COMMENT:
      case GUMBO_NODE_DOCUMENT:
        break;
    }
  }
}

// The counterpart for our own tree. A visitor must not be able to tell the two apart, so a change
// to the order or to the skipping here belongs in visitGumboChildren too.
void visitNodeChildren(const HtmlNode& from, HtmlVisitor& visitor) {
  struct Step {
    const HtmlNode* node;
    bool leaving;
  };
  std::vector<Step> pending;
  auto pushChildren = [&pending](const HtmlNode& node) {
    for (auto it = node.children().rbegin(); it != node.children().rend(); ++it) pending.push_back({it->get(), false});
  };
  pushChildren(from);
  while (!pending.empty()) {
    const Step step = pending.back();
    pending.pop_back();
    const HtmlNode& node = *step.node;
    if (node.type() == HtmlNodeType::text) {
      visitor.text(node.data());
    } else if (node.isElement()) {
      if (step.leaving) {
        visitor.leaveElement(node.localName());
      } else if (visitor.enterElement(node.localName(), node.space())) {
        pending.push_back({&node, true});
        pushChildren(node);
      }
    }
  }
}

}  // namespace

void visitHtmlBody(QStringView html, HtmlVisitor& visitor) {
  {
    const QByteArray utf8 = html.toUtf8();
    const GumboParse output(utf8, GUMBO_TAG_LAST);
    // Decided before the first call, because a visitor cannot take back what it has been told.
    if (!nestsDeeperThanCopied(output->document)) {
      const GumboNode* root = output->root;
      const GumboNode* from = nullptr;
      if (root && root->type == GUMBO_NODE_ELEMENT && root->v.element.tag == GUMBO_TAG_HTML &&
          root->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
        // The html element is the fallback when there is no body, as in a frameset document; the
        // fallback for a deep parse below chooses the same way.
        from = root;
        const GumboVector& children = root->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
          const auto* child = static_cast<const GumboNode*>(children.data[i]);
          if (child->type == GUMBO_NODE_ELEMENT && child->v.element.tag == GUMBO_TAG_BODY &&
              child->v.element.tag_namespace == GUMBO_NAMESPACE_HTML) {
            from = child;
            break;
          }
        }
      }
      // Without an html element the visitor is not called at all.
      if (from) visitGumboChildren(from, visitor);
      return;
    }
  }
  // The copy's tree differs from gumbo's there: read the copy.
  const HtmlDocument document = HtmlDocument::parse(html);
  if (const HtmlNode* from = document.body() ? document.body() : document.documentElement()) {
    visitNodeChildren(*from, visitor);
  }
}

HtmlNode* HtmlDocument::documentElement() const { return root_->firstChildHtml(u"html"); }

// Null when either the html element or its head is missing.
HtmlNode* HtmlDocument::head() const {
  HtmlNode* html = documentElement();
  return html ? html->firstChildHtml(u"head") : nullptr;
}

HtmlNode* HtmlDocument::body() const {
  HtmlNode* html = documentElement();
  return html ? html->firstChildHtml(u"body") : nullptr;
}

HtmlSelector::HtmlSelector(QStringView text) {
  auto fail = [] { throw FormatError(QStringLiteral("Unsupported selector")); };
  auto isNameChar = [](QChar c) {
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c.unicode() >= 0x80;
  };
  qsizetype at = 0;
  const qsizetype end = text.size();
  auto skipBlanks = [&] {
    while (at < end && text[at].isSpace()) ++at;
  };
  auto readRawName = [&] {
    const qsizetype start = at;
    while (at < end && isNameChar(text[at])) ++at;
    if (at == start) fail();
    return text.mid(start, at - start).toString();
  };
  // For type and attribute names, which match without regard to ASCII case. Classes and ids use
  // readRawName and keep theirs.
  auto readName = [&] { return asciiLower(readRawName()); };
  // A quoted string with CSS escapes; `at` is on the opening quote.
  auto readQuoted = [&] {
    const QChar quote = text[at++];
    QString value;
    while (true) {
      // The text ended before the closing quote.
      if (at >= end) fail();
      const QChar c = text[at++];
      if (c == quote) break;
      if (c != u'\\') {
        value.append(c);
        continue;
      }
      if (at >= end) fail();
      int digits = 0;
      char32_t codePoint = 0;
      // A hex escape takes up to six digits and then swallows one blank, which separates it from a
      // hex digit that follows as text: backslash, "41", a space and "b" give "Ab".
      while (digits < 6 && at < end && hexDigitValue(text[at].unicode()) >= 0) {
        codePoint = codePoint * 16 + char32_t(hexDigitValue(text[at++].unicode()));
        ++digits;
      }
      if (digits == 0) {
        if (text[at] == u'\n') {
          ++at;  // an escaped line break continues the string
        } else {
          value.append(text[at++]);
        }
        continue;
      }
      if (at < end && isAsciiBlank(text[at])) ++at;
      // Zero, surrogates and numbers beyond Unicode are not characters and become the replacement
      // character, as CSS has it.
      if (codePoint == 0 || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) codePoint = 0xFFFD;
      value.append(QString::fromUcs4(&codePoint, 1));
    }
    return value;
  };
  auto startsCompound = [&] {
    return at < end && (text[at] == u'*' || text[at] == u'.' || text[at] == u'[' || text[at] == u'#' ||
                        isNameChar(text[at]));
  };
  // Reads an optional type or star followed by any number of class, id and attribute tests with no
  // blank between them. A star leaves the type empty, which matchesCompound takes as any element.
  auto readCompound = [&] {
    Compound compound;
    bool any = false;
    if (at < end && text[at] == u'*') {
      ++at;
      any = true;
    } else if (at < end && isNameChar(text[at])) {
      compound.type = readName();
      any = true;
    }
    while (at < end && (text[at] == u'[' || text[at] == u'.' || text[at] == u'#')) {
      any = true;
      if (text[at] == u'.') {
        ++at;
        compound.classes.append(readRawName());
        continue;
      }
      if (text[at] == u'#') {
        ++at;
        compound.ids.append(readRawName());
        continue;
      }
      ++at;
      skipBlanks();
      AttributeTest test;
      test.name = readName();
      skipBlanks();
      if (at + 1 < end && text[at] == u'$' && text[at + 1] == u'=') {
        test.suffix = true;
        // Passes only the dollar sign; the equals sign is left for the check below, which both
        // forms share.
        ++at;
      }
      if (at < end && text[at] == u'=') {
        ++at;
        skipBlanks();
        if (at < end && (text[at] == u'"' || text[at] == u'\'')) {
          test.value = readQuoted();
        } else {
          test.value = readRawName();
        }
        skipBlanks();
      } else if (test.suffix) {
        fail();
      }
      // Operators other than "=" and "$=" end up here as well, since their first character is not
      // the closing bracket. A name without an operator leaves the value unset and tests only that
      // the attribute exists.
      if (at >= end || text[at] != u']') fail();
      ++at;
      compound.attributes.append(test);
    }
    if (!any) fail();
    return compound;
  };
  while (true) {
    skipBlanks();
    Chain chain;
    chain.append(readCompound());
    while (true) {
      // Remembers whether there was a blank: "a>b" fails because none was skipped, "a > b" because
      // the sign cannot start a compound. Blanks at the end or before a comma are fine, as that
      // test comes first.
      const qsizetype before = at;
      skipBlanks();
      if (at == end || text[at] == u',') break;
      // Only white space joins compounds: ">", "+", "~" and pseudo-classes are not supported.
      if (at == before || !startsCompound()) fail();
      chain.append(readCompound());
    }
    chains_.append(chain);
    if (at == end) break;
    ++at;
  }
}

// All parts must hold for the one element. The type goes first, as it needs no attribute lookup
// and turns most elements away; two different ids can never hold together.
bool HtmlSelector::matchesCompound(const Compound& compound, const HtmlNode& element) {
  if (!compound.type.isEmpty() && !equalsAsciiCaseless(element.localName(), compound.type)) return false;
  if (!compound.ids.isEmpty()) {
    const std::optional<QString> id = element.attribute(u"id");
    for (const QString& name : compound.ids) {
      if (!id || *id != name) return false;
    }
  }
  for (const QString& name : compound.classes) {
    if (!hasClass(element, name)) return false;
  }
  for (const AttributeTest& test : compound.attributes) {
    const std::optional<QString> value = element.attribute(test.name);
    if (!value) return false;
    if (test.suffix) {
      // Every string ends with an empty one, so an empty suffix is made to match nothing, as in
      // CSS.
      if (test.value->isEmpty() || !value->endsWith(*test.value)) return false;
    } else if (test.value && *value != *test.value) {
      return false;
    }
  }
  return true;
}

// Tests a single element by climbing its ancestors, while collect carries the state down during a
// walk; the two must give the same answer.
bool HtmlSelector::matches(const HtmlNode& element) const {
  if (!element.isElement()) return false;
  for (const Chain& chain : chains_) {
    if (!matchesCompound(chain.last(), element)) continue;
    // Nearest matching ancestor for each earlier compound, right to left: greedy is exact for descendants.
    qsizetype next = chain.size() - 2;
    for (const HtmlNode* node = element.parent(); node && next >= 0; node = node->parent()) {
      if (node->isElement() && matchesCompound(chain[next], *node)) --next;
    }
    // For a chain of one compound next starts at -1, so the climb is skipped and the match stands.
    // Otherwise it is below zero only when each earlier compound found its ancestor.
    if (next < 0) return true;
  }
  return false;
}

// A Progress holds, for each chain, how many leading compounds the ancestors have matched. For
// "table td b" a table moves it from 0 to 1 and a td below it from 1 to 2, where it stops: the
// last compound is left to matchesWith. after is written only when something moved, which spares
// the copy for most elements.
bool HtmlSelector::advance(const HtmlNode& element, const Progress& before, Progress& after) const {
  bool moved = false;
  for (qsizetype i = 0; i < chains_.size(); ++i) {
    const int done = before[size_t(i)];
    if (done < chains_[i].size() - 1 && matchesCompound(chains_[i][done], element)) {
      if (!moved) after = before;
      after[size_t(i)] = done + 1;
      moved = true;
    }
  }
  return moved;
}

// Replays the path from the root down to the node, the node included, so that a search below it
// starts with what its ancestors have already matched.
HtmlSelector::Progress HtmlSelector::progressThrough(const HtmlNode& node) const {
  std::vector<const HtmlNode*> path;
  for (const HtmlNode* at = &node; at; at = at->parent()) path.push_back(at);
  Progress progress(size_t(chains_.size()), 0);
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    Progress next;
    if ((*it)->isElement() && advance(**it, progress, next)) progress = std::move(next);
  }
  return progress;
}

// The progress passed must not yet include the element itself; otherwise one b would satisfy "b b"
// on its own.
bool HtmlSelector::matchesWith(const HtmlNode& element, const Progress& ancestors) const {
  for (qsizetype i = 0; i < chains_.size(); ++i) {
    if (ancestors[size_t(i)] == chains_[i].size() - 1 && matchesCompound(chains_[i].last(), element)) return true;
  }
  return false;
}

// Walks the scope's descendants once in document order. An element is added at most once, even
// when several chains match it.
void HtmlSelector::collect(const HtmlNode& scope, std::vector<HtmlNode*>& found, bool firstOnly) const {
  struct Pending {
    const HtmlNode* node;
    // An index and not a pointer, because states may reallocate when it grows.
    size_t progress;  // index into the progress states of the node's ancestors
  };
  // Progress states are shared by every node below the element that made them.
  std::vector<Progress> states{progressThrough(scope)};
  std::vector<Pending> pending;
  auto pushChildren = [&pending](const HtmlNode& node, size_t progress) {
    for (auto it = node.children().rbegin(); it != node.children().rend(); ++it) pending.push_back({it->get(), progress});
  };
  pushChildren(scope, 0);
  while (!pending.empty()) {
    const Pending next = pending.back();
    pending.pop_back();
    // Text and comments have no children to search, so they can be left at once.
    if (!next.node->isElement()) continue;
    if (matchesWith(*next.node, states[next.progress])) {
      found.push_back(const_cast<HtmlNode*>(next.node));
      if (firstOnly) return;
    }
    // The children share their parent's state unless this element advances it; only then is a new
    // state stored, so the list stays short.
    size_t childProgress = next.progress;
    Progress advanced;
    if (advance(*next.node, states[next.progress], advanced)) {
      states.push_back(std::move(advanced));
      childProgress = states.size() - 1;
    }
    pushChildren(*next.node, childProgress);
  }
}

// Cleans everything below the root; the root itself stays whatever its name, though it does lose
// its event handlers. Changes to these rules must be made in GumboNodeReader too, or the two forms
// of StrippedHtmlDocument would differ.
void stripActiveContent(HtmlNode& root) {
  static const HtmlSelector active(QString::fromLatin1(kActiveContentSelector));
  root.removeAll(active);
  // Elements that no parse of markup could have placed where they are go too, so that the tree a browser
  // reads from our serialisation is this tree.
  std::vector<HtmlNode*> walk{&root};
  while (!walk.empty()) {
    HtmlNode* node = walk.back();
    walk.pop_back();
    node->removeChildrenIf(
        [node](const HtmlNode& child) { return child.isElement() && !parserCouldPlace(child, *node); });
    // Collected after the removal, so only elements that stay are walked. Going from the top down
    // means a misplaced element takes its whole subtree along.
    for (HtmlNode* child : node->childElements()) walk.push_back(child);
  }
  std::vector<HtmlNode*> pending{&root};
  while (!pending.empty()) {
    HtmlNode* node = pending.back();
    pending.pop_back();
    if (node->isElement()) {
      // Done last, when fewer elements are left to visit.
      node->removeAttributesIf([](const HtmlAttribute& attribute) { return isEventHandlerName(attribute.name); });
    }
    for (const auto& child : node->children()) pending.push_back(child.get());
  }
}

struct HtmlParseMemoryScope::Blocks {
  // Blocks that finished parses have let go; they are freed together with the scope.
  std::vector<ParseBlock> recycled;
  std::vector<ParseBlock>* outer = nullptr;
};

// Remembers the list of an enclosing scope and puts its own in front. Because the pointer belongs
// to the thread and is restored from outer, scopes must end on the thread that made them and in
// reverse order.
HtmlParseMemoryScope::HtmlParseMemoryScope() : blocks_(std::make_unique<Blocks>()) {
  blocks_->outer = recycledParseBlocks;
  recycledParseBlocks = &blocks_->recycled;
}

// The pointer is restored before blocks_ is destroyed, so a later parse cannot hand its memory to
// a list that is gone.
HtmlParseMemoryScope::~HtmlParseMemoryScope() { recycledParseBlocks = blocks_->outer; }

// Compares node by node with the cheap tests first. The child counts are equal before the loop
// starts, so one index serves both sides. Attribute order counts, and the recursion goes as deep
// as the trees do.
bool sameHtmlTree(const HtmlNode& left, const HtmlNode& right) {
  if (left.type() != right.type() || left.localName() != right.localName() || left.space() != right.space() ||
      left.data() != right.data() || left.attributes() != right.attributes() ||
      left.children().size() != right.children().size()) {
    return false;
  }
  for (size_t i = 0; i < left.children().size(); ++i) {
    if (!sameHtmlTree(*left.children()[i], *right.children()[i])) return false;
  }
  return true;
}

}  // namespace zota

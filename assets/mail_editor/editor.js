// The mail body editor: a contenteditable area driven by the app through window.zotaMailEditorCommand and
// reporting back through the one message handler window.zotaMailEditor (one JSON object per message).
// Content that arrives from outside (drafts, quotes, forwards) is parsed inert and stripped of anything
// active before it enters the editable area; the page's content security policy is the second wall.
(function () {
  'use strict';

  var editor = document.getElementById('editor');
  var savedRange = null;

  var blockTags = ['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'PRE', 'BLOCKQUOTE', 'TD', 'TH'];
  var droppedTags = ['SCRIPT', 'STYLE', 'LINK', 'META', 'BASE', 'IFRAME', 'FRAME', 'FRAMESET', 'OBJECT', 'EMBED',
    'APPLET', 'FORM', 'INPUT', 'BUTTON', 'TEXTAREA', 'SELECT', 'OPTION', 'SVG', 'MATH', 'NOSCRIPT', 'TEMPLATE',
    'AUDIO', 'VIDEO', 'SOURCE', 'TRACK', 'CANVAS', 'PORTAL', 'DIALOG'];
  var keptAttributes = ['style', 'href', 'src', 'alt', 'title', 'colspan', 'rowspan', 'align', 'dir'];
  var imageSource = /^data:image\/(png|jpeg|gif|webp);base64,[A-Za-z0-9+\/=\s]*$/i;
  var linkTarget = /^(https?:|mailto:|tel:)/i;

  function applyTheme(theme) {
    document.documentElement.dataset.theme = theme === 'dark' ? 'dark' : 'light';
  }

  function post(message) {
    var handler = window.zotaMailEditor;
    if (handler && typeof handler.postMessage === 'function') handler.postMessage(message);
  }

  // Outside HTML, parsed in a document that runs nothing, cleaned, and handed back as markup.
  function cleanHtml(html) {
    var parsed = new DOMParser().parseFromString('<body>' + String(html) + '</body>', 'text/html');
    cleanNode(parsed.body);
    return parsed.body.innerHTML;
  }

  function cleanNode(node) {
    var child = node.firstChild;
    while (child) {
      var next = child.nextSibling;
      if (child.nodeType === Node.ELEMENT_NODE) {
        if (droppedTags.indexOf(child.tagName.toUpperCase()) >= 0 || child.namespaceURI !== 'http://www.w3.org/1999/xhtml') {
          node.removeChild(child);
        } else {
          cleanAttributes(child);
          cleanNode(child);
        }
      } else if (child.nodeType !== Node.TEXT_NODE) {
        node.removeChild(child);
      }
      child = next;
    }
  }

  function cleanAttributes(element) {
    var names = [];
    for (var i = 0; i < element.attributes.length; i++) names.push(element.attributes[i].name);
    names.forEach(function (name) {
      var lower = name.toLowerCase();
      var value = element.getAttribute(name) || '';
      var keep = keptAttributes.indexOf(lower) >= 0;
      if (lower === 'href') keep = element.tagName === 'A' && linkTarget.test(value.trim());
      if (lower === 'src') keep = element.tagName === 'IMG' && imageSource.test(value.trim());
      if (lower === 'style' && /expression|url\s*\(|@import|behavior/i.test(value)) keep = false;
      if (!keep) element.removeAttribute(name);
    });
    if (element.tagName === 'A') element.removeAttribute('target');
  }

  function bodyHtml() {
    var html = editor.innerHTML;
    return html === '<br>' || html === '<p><br></p>' ? '' : html.replace(/\u200B/g, '');
  }

  function bodyText() {
    return editor.innerText.replace(/\u200B/g, '').replace(/\n$/, '');
  }

  function nodeJson(node) {
    if (node.nodeType === Node.TEXT_NODE) return {type: 'text', text: node.nodeValue.replace(/\u200B/g, '')};
    var out = {type: node === editor ? 'doc' : node.tagName.toLowerCase()};
    if (node !== editor) {
      var attrs = {};
      var any = false;
      keptAttributes.forEach(function (name) {
        if (node.hasAttribute(name)) { attrs[name] = node.getAttribute(name); any = true; }
      });
      if (any) out.attrs = attrs;
    }
    var content = [];
    node.childNodes.forEach(function (child) {
      if (child.nodeType === Node.TEXT_NODE || child.nodeType === Node.ELEMENT_NODE) content.push(nodeJson(child));
    });
    if (content.length || node === editor) out.content = content;
    return out;
  }

  function snapshot() {
    return {html: bodyHtml(), text: bodyText(), json: nodeJson(editor), state: formatState()};
  }

  function insideEditor(node) {
    return node && (node === editor || editor.contains(node));
  }

  // The element the selection starts in; a range that starts between nodes starts in the first text
  // after that point.
  function anchorElement() {
    var selection = document.getSelection();
    if (!selection || !selection.rangeCount) return null;
    var range = selection.getRangeAt(0);
    var node = range.startContainer;
    if (!insideEditor(node)) return null;
    if (node.nodeType === Node.ELEMENT_NODE && !range.collapsed && node.childNodes[range.startOffset]) {
      node = node.childNodes[range.startOffset];
      while (node.nodeType === Node.ELEMENT_NODE && node.firstChild) node = node.firstChild;
    }
    return node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
  }

  function closest(element, selector) {
    var found = element ? element.closest(selector) : null;
    return found && editor.contains(found) && found !== editor ? found : null;
  }

  function inlineStyleUp(element, property) {
    for (var at = element; at && at !== editor; at = at.parentElement) {
      var value = at.style ? at.style.getPropertyValue(property) : '';
      if (value) return value;
    }
    return '';
  }

  function alignmentOf(element) {
    var block = element;
    while (block && block !== editor && blockTags.indexOf(block.tagName) < 0) block = block.parentElement;
    var align = window.getComputedStyle(block || editor).textAlign;
    if (align === 'center' || align === 'right' || align === 'justify') return align;
    if (align === 'end') return 'right';
    return 'left';
  }

  function formatState() {
    var element = anchorElement();
    var state = {
      bold: false, italic: false, underline: false, strike: false, table: false,
      bulletList: false, orderedList: false, blockquote: false, alignment: 'left'
    };
    if (!element) return state;
    state.bold = document.queryCommandState('bold');
    state.italic = document.queryCommandState('italic');
    state.underline = document.queryCommandState('underline');
    state.strike = document.queryCommandState('strikeThrough');
    state.table = !!closest(element, 'td, th');
    var item = closest(element, 'li');
    state.bulletList = !!(item && item.parentElement && item.parentElement.tagName === 'UL');
    state.orderedList = !!(item && item.parentElement && item.parentElement.tagName === 'OL');
    state.blockquote = !!closest(element, 'blockquote');
    state.alignment = alignmentOf(element);
    var family = inlineStyleUp(element, 'font-family');
    if (family) state.fontFamily = family.replace(/"/g, '');
    var size = inlineStyleUp(element, 'font-size');
    if (size) state.fontSize = size;
    var color = inlineStyleUp(element, 'color');
    if (color) state.color = color;
    var lineHeight = inlineStyleUp(element, 'line-height');
    if (lineHeight) state.lineHeight = lineHeight;
    return state;
  }

  function reportChange() {
    var shot = snapshot();
    post({type: 'documentChanged', html: shot.html, text: shot.text, json: shot.json, state: shot.state});
  }

  function reportSelection() {
    post({type: 'selectionChanged', state: formatState()});
  }

  // Commands come from the app while the web view may not hold the focus: the last selection inside the
  // editor is put back first.
  function restoreSelection() {
    editor.focus();
    var selection = document.getSelection();
    if (savedRange && insideEditor(savedRange.startContainer)) {
      selectRange(savedRange);
    } else if (!selection.rangeCount || !insideEditor(selection.getRangeAt(0).startContainer)) {
      placeCaretAtEnd();
    }
  }

  // Makes the range the one selection.
  function selectRange(range) {
    var selection = document.getSelection();
    selection.removeAllRanges();
    selection.addRange(range);
  }

  // Puts the caret at the start (or the end) of a node's content.
  function caretIn(node, atEnd) {
    var range = document.createRange();
    range.selectNodeContents(node);
    range.collapse(!atEnd);
    selectRange(range);
  }

  function placeCaretAtEnd() {
    caretIn(editor, true);
  }

  function exec(name, value) {
    document.execCommand(name, false, value === undefined ? null : value);
  }

  // Sets one inline style on the selected text. A collapsed selection gets an empty styled span to type
  // into; otherwise the engine's font command marks the runs and each mark becomes a styled span.
  function applyInlineStyle(property, value) {
    var selection = document.getSelection();
    if (!selection.rangeCount) return;
    var range = selection.getRangeAt(0);
    if (range.collapsed) {
      var span = document.createElement('span');
      span.style.setProperty(property, value);
      if (!span.style.getPropertyValue(property)) return;
      span.appendChild(document.createTextNode('\u200B'));
      range.insertNode(span);
      var caret = document.createRange();
      caret.setStart(span.firstChild, 1);
      caret.collapse(true);
      selectRange(caret);
      return;
    }
    var probe = document.createElement('span');
    probe.style.setProperty(property, value);
    if (!probe.style.getPropertyValue(property)) return;
    var mark = 'zota-mark-' + Date.now();
    exec('styleWithCSS', false);
    exec('fontName', mark);
    var marks = editor.querySelectorAll('font[face="' + mark + '"]');
    var first = null;
    var last = null;
    marks.forEach(function (font) {
      var styled = document.createElement('span');
      styled.style.setProperty(property, value);
      while (font.firstChild) styled.appendChild(font.firstChild);
      styled.querySelectorAll('span').forEach(function (inner) { inner.style.removeProperty(property); });
      font.parentNode.replaceChild(styled, font);
      if (!first) first = styled;
      last = styled;
    });
    if (first) {
      var covered = document.createRange();
      covered.setStartBefore(first);
      covered.setEndAfter(last);
      selectRange(covered);
    }
  }

  function removeInlineStyle(property) {
    var selection = document.getSelection();
    if (!selection.rangeCount) return;
    var range = selection.getRangeAt(0);
    editor.querySelectorAll('[style]').forEach(function (element) {
      if (range.intersectsNode(element)) element.style.removeProperty(property);
    });
    var up = anchorElement();
    for (var at = up; at && at !== editor; at = at.parentElement) if (at.style) at.style.removeProperty(property);
  }

  function selectedBlocks() {
    var selection = document.getSelection();
    if (!selection.rangeCount) return [];
    var range = selection.getRangeAt(0);
    var blocks = [];
    editor.querySelectorAll('p, div, li, h1, h2, h3, h4, h5, h6, pre, td, th').forEach(function (block) {
      if (range.intersectsNode(block) && !block.querySelector('p, div, li, h1, h2, h3, h4, h5, h6, pre, td, th')) {
        blocks.push(block);
      }
    });
    return blocks;
  }

  function setLineHeight(value) {
    var blocks = selectedBlocks();
    if (!blocks.length) {
      exec('formatBlock', 'p');
      blocks = selectedBlocks();
    }
    blocks.forEach(function (block) { block.style.lineHeight = value; });
  }

  function toggleBlockquote() {
    var quote = closest(anchorElement(), 'blockquote');
    if (!quote) {
      exec('formatBlock', 'blockquote');
      return;
    }
    while (quote.firstChild) quote.parentNode.insertBefore(quote.firstChild, quote);
    quote.parentNode.removeChild(quote);
  }

  function insertTable(value) {
    var rows = Math.min(Math.max(Math.floor(Number(value && value.rows)) || 0, 1), 20);
    var cols = Math.min(Math.max(Math.floor(Number(value && value.cols)) || 0, 1), 20);
    var html = '<table><tbody>';
    for (var r = 0; r < rows; r++) {
      html += '<tr>';
      for (var c = 0; c < cols; c++) html += '<td><br></td>';
      html += '</tr>';
    }
    html += '</tbody></table><p><br></p>';
    exec('insertHTML', html);
  }

  function tableCell() {
    return closest(anchorElement(), 'td, th');
  }

  function newCellLike(cell) {
    var made = document.createElement(cell && cell.tagName === 'TH' ? 'th' : 'td');
    made.appendChild(document.createElement('br'));
    return made;
  }

  function removeTableIfEmpty(table) {
    if (!table.querySelector('td, th')) table.parentNode.removeChild(table);
  }

  function putCaretIn(cell) {
    if (cell) caretIn(cell, false);
  }

  function columnCount(row) {
    var count = 0;
    Array.prototype.forEach.call(row.cells, function (cell) { count += cell.colSpan || 1; });
    return count;
  }

  function tableCommand(name) {
    var cell = tableCell();
    if (!cell) return;
    var row = cell.parentElement;
    var table = cell.closest('table');
    var index = cell.cellIndex;
    var rows = Array.prototype.slice.call(table.rows);
    if (name === 'addRowBefore' || name === 'addRowAfter') {
      var fresh = document.createElement('tr');
      for (var i = 0; i < columnCount(row); i++) fresh.appendChild(newCellLike(null));
      row.parentNode.insertBefore(fresh, name === 'addRowBefore' ? row : row.nextSibling);
    } else if (name === 'deleteRow') {
      var nextRow = row.nextElementSibling || row.previousElementSibling;
      row.parentNode.removeChild(row);
      removeTableIfEmpty(table);
      if (nextRow && nextRow.cells.length) putCaretIn(nextRow.cells[0]);
    } else if (name === 'addColumnBefore' || name === 'addColumnAfter') {
      rows.forEach(function (each) {
        var at = Math.min(index, each.cells.length - 1);
        var reference = each.cells[at];
        var made = newCellLike(reference);
        each.insertBefore(made, name === 'addColumnBefore' ? reference : (reference ? reference.nextSibling : null));
      });
    } else if (name === 'deleteColumn') {
      rows.forEach(function (each) {
        if (each.cells[index]) each.removeChild(each.cells[index]);
      });
      removeTableIfEmpty(table);
    } else if (name === 'mergeOrSplit') {
      mergeOrSplit(cell, row);
    } else if (name === 'toggleHeaderRow') {
      var head = rows[0];
      var toHeader = !Array.prototype.every.call(head.cells, function (each) { return each.tagName === 'TH'; });
      Array.prototype.slice.call(head.cells).forEach(function (each) {
        var swapped = document.createElement(toHeader ? 'th' : 'td');
        while (each.firstChild) swapped.appendChild(each.firstChild);
        if (each.colSpan > 1) swapped.colSpan = each.colSpan;
        if (each.rowSpan > 1) swapped.rowSpan = each.rowSpan;
        head.replaceChild(swapped, each);
      });
    } else if (name === 'deleteTable') {
      table.parentNode.removeChild(table);
    }
  }

  // Merges the selected cells of one row into the first of them; a single merged cell is split again.
  function mergeOrSplit(cell, row) {
    var selection = document.getSelection();
    var focusCell = selection.focusNode ? closest(selection.focusNode.nodeType === Node.ELEMENT_NODE
      ? selection.focusNode : selection.focusNode.parentElement, 'td, th') : null;
    if (focusCell && focusCell !== cell && focusCell.parentElement === row) {
      var from = Math.min(cell.cellIndex, focusCell.cellIndex);
      var to = Math.max(cell.cellIndex, focusCell.cellIndex);
      var target = row.cells[from];
      var span = target.colSpan || 1;
      for (var i = to; i > from; i--) {
        var merged = row.cells[i];
        span += merged.colSpan || 1;
        while (merged.firstChild) target.appendChild(merged.firstChild);
        row.removeChild(merged);
      }
      target.colSpan = span;
      putCaretIn(target);
      return;
    }
    if ((cell.colSpan || 1) > 1) {
      var extra = cell.colSpan - 1;
      cell.colSpan = 1;
      for (var j = 0; j < extra; j++) row.insertBefore(newCellLike(cell), cell.nextSibling);
    }
  }

  function setLink(value) {
    var href = typeof value === 'string' ? value : (value && typeof value.href === 'string' ? value.href : '');
    var text = value && typeof value.text === 'string' ? value.text : '';
    href = href.trim();
    // A bare address is a web address; any other scheme than the link schemes is refused.
    if (href && !/^[a-z][a-z0-9+.\-]*:/i.test(href)) href = 'https://' + href;
    if (!linkTarget.test(href)) return;
    var selection = document.getSelection();
    if (selection.rangeCount && selection.getRangeAt(0).collapsed) {
      var link = document.createElement('a');
      link.href = href;
      link.textContent = text || href;
      selection.getRangeAt(0).insertNode(link);
      var after = document.createRange();
      after.setStartAfter(link);
      after.collapse(true);
      selectRange(after);
    } else {
      exec('createLink', href);
    }
  }

  function clearFormat() {
    exec('removeFormat');
    ['font-family', 'font-size', 'color', 'background-color', 'line-height'].forEach(removeInlineStyle);
  }

  // The page takes no input before the app's body is in: typing into the empty page would be replaced.
  function setContent(html) {
    editor.innerHTML = typeof html === 'string' ? cleanHtml(html) : '';
    savedRange = null;
    editor.contentEditable = 'true';
  }

  var handlers = {
    bold: function () { exec('bold'); },
    italic: function () { exec('italic'); },
    underline: function () { exec('underline'); },
    strike: function () { exec('strikeThrough'); },
    undo: function () { exec('undo'); },
    redo: function () { exec('redo'); },
    clearFormat: clearFormat,
    clearHighlight: function () { removeInlineStyle('background-color'); },
    fontFamily: function (value) { if (typeof value === 'string') applyInlineStyle('font-family', value); },
    fontSize: function (value) {
      var size = Number(value);
      if (isFinite(size) && size > 0 && size <= 400) applyInlineStyle('font-size', size + 'px');
    },
    color: function (value) { if (typeof value === 'string') applyInlineStyle('color', value); },
    highlight: function (value) { if (typeof value === 'string') applyInlineStyle('background-color', value); },
    align: function (value) {
      var names = {left: 'justifyLeft', center: 'justifyCenter', right: 'justifyRight', justify: 'justifyFull'};
      if (names[value]) exec(names[value]);
    },
    lineHeight: function (value) { if (typeof value === 'string' && /^[0-9.]+$/.test(value)) setLineHeight(value); },
    bulletList: function () { exec('insertUnorderedList'); },
    orderedList: function () { exec('insertOrderedList'); },
    sink: function () { exec('indent'); },
    lift: function () { exec('outdent'); },
    blockquote: toggleBlockquote,
    horizontalRule: function () { exec('insertHorizontalRule'); },
    addImage: function (value) {
      if (typeof value === 'string' && imageSource.test(value)) exec('insertImage', value);
    },
    insertTable: insertTable,
    addRowBefore: function () { tableCommand('addRowBefore'); },
    addRowAfter: function () { tableCommand('addRowAfter'); },
    deleteRow: function () { tableCommand('deleteRow'); },
    addColumnBefore: function () { tableCommand('addColumnBefore'); },
    addColumnAfter: function () { tableCommand('addColumnAfter'); },
    deleteColumn: function () { tableCommand('deleteColumn'); },
    mergeOrSplit: function () { tableCommand('mergeOrSplit'); },
    toggleHeaderRow: function () { tableCommand('toggleHeaderRow'); },
    deleteTable: function () { tableCommand('deleteTable'); },
    setLink: setLink
  };

  window.zotaMailEditorCommand = function (command) {
    if (!command || typeof command.name !== 'string') return null;
    var name = command.name;
    var value = command.value;
    if (name === 'snapshot') return JSON.stringify(snapshot());
    if (name === 'setTheme') { applyTheme(value); return null; }
    if (name === 'setContent') { setContent(value); reportSelection(); return null; }
    if (name === 'focus') { editor.focus(); placeCaretAtEnd(); return null; }
    var handler = Object.prototype.hasOwnProperty.call(handlers, name) ? handlers[name] : null;
    if (!handler) return null;
    restoreSelection();
    handler(value);
    var selection = document.getSelection();
    if (selection.rangeCount) savedRange = selection.getRangeAt(0).cloneRange();
    reportChange();
    return null;
  };

  // Links in the body are text to edit, never a way out of the page.
  function stopLink(event) {
    var target = event.target && event.target.closest ? event.target.closest('a') : null;
    if (target) event.preventDefault();
  }
  document.addEventListener('click', stopLink, true);
  document.addEventListener('auxclick', stopLink, true);
  document.addEventListener('dragstart', function (event) { event.preventDefault(); }, true);
  document.addEventListener('drop', function (event) { event.preventDefault(); }, true);

  // Pasted markup goes through the same cleaning as content from the app.
  editor.addEventListener('paste', function (event) {
    var data = event.clipboardData;
    if (!data) return;
    event.preventDefault();
    var html = data.getData('text/html');
    if (html) exec('insertHTML', cleanHtml(html));
    else exec('insertText', data.getData('text/plain'));
  });

  editor.addEventListener('input', reportChange);
  document.addEventListener('selectionchange', function () {
    var selection = document.getSelection();
    if (!selection.rangeCount || !insideEditor(selection.getRangeAt(0).startContainer)) return;
    savedRange = selection.getRangeAt(0).cloneRange();
    reportSelection();
  });

  applyTheme(window.zotaMailEditorTheme);
  exec('defaultParagraphSeparator', 'p');
  post({type: 'editorReady'});
})();

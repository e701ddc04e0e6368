// The leave bridge: evaluated by the app in the workflow page's isolated script world, once per call, as
// this function applied to one request. It answers synchronously with one reply object; the page's own
// scripts never see it, its state or the nonce. Written against the workflow form's controls (data-field
// inputs, the course table and picker, the file list, the declaration and the submit button).
(function (request) {
  'use strict';
  var NONCE = /^[0-9a-f]{48}$/;
  var FINAL = {succeeded: 'submission_succeeded', failed: 'submission_failed', pending: 'submission_pending'};
  var WRITTEN = ['beginDate', 'beginTime', 'endDate', 'endTime', 'mobile', 'familyPhone', 'reason', 'details'];

  // Every reply goes back as JSON text, so its numbers and keys arrive as written.
  function answer(reply) { return JSON.stringify(reply); }
  if (!request || typeof request !== 'object') return answer({status: 'unsupported'});
  if (request.origin !== location.origin) return answer({status: 'unsupported'});
  if (typeof request.nonce !== 'string' || !NONCE.test(request.nonce)) return answer({status: 'unsupported'});
  if (typeof request.expiresAt !== 'number' || request.expiresAt <= Date.now()) return answer({status: 'expired'});

  var state = window.__zotaLeaveBridge;
  if (!state) {
    state = {nonce: request.nonce, upload: null, courseOperation: null, posted: false, observer: null};
    Object.defineProperty(window, '__zotaLeaveBridge', {value: state, writable: false, configurable: false});
  }
  // One page load belongs to one session: another nonce is another session's call.
  if (state.nonce !== request.nonce) return answer({status: 'unsupported'});

  function $(selector) { return document.querySelector(selector); }
  function all(selector) { return Array.prototype.slice.call(document.querySelectorAll(selector)); }
  function busy() { return document.body && document.body.dataset.busy === '1'; }
  function root() { return $('#wf-form'); }
  function ready() { return document.readyState !== 'loading' && !!root(); }
  function text(node) { return node ? (node.textContent || '').trim() : ''; }
  function formToken() { return root() ? root().getAttribute('data-form-token') || '' : ''; }
  function control(name) { return $('[data-field="' + name + '"]'); }

  function valueOf(node) {
    if (!node) return '';
    return node.tagName === 'SPAN' ? node.getAttribute('data-value') || '' : node.value;
  }
  function displayOf(node) {
    if (!node) return '';
    if (node.tagName === 'SPAN') return text(node);
    if (node.tagName === 'SELECT') return node.value ? text(node.options[node.selectedIndex]) : '';
    return node.value;
  }
  function setValue(node, value) {
    var prototype = node.tagName === 'SELECT' ? HTMLSelectElement.prototype
        : node.tagName === 'TEXTAREA' ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(prototype, 'value').set.call(node, value);
    node.dispatchEvent(new Event('input', {bubbles: true}));
    node.dispatchEvent(new Event('change', {bubbles: true}));
  }
  function editable(node) {
    return !!node && node.tagName !== 'SPAN' && !node.disabled && !node.readOnly;
  }

  function courseRows() {
    return all('tr.wf-course').filter(function (row) { return row.getAttribute('data-removing') !== '1'; }).map(function (row) {
      var course = {index: row.getAttribute('data-index') || '', token: row.getAttribute('data-token') || ''};
      Array.prototype.forEach.call(row.querySelectorAll('td[data-key]'), function (cell) {
        course[cell.getAttribute('data-key')] = text(cell);
      });
      return course;
    });
  }

  function form() {
    var fields = {};
    all('[data-field]').forEach(function (node) {
      var field = {value: valueOf(node), display: displayOf(node), editable: editable(node),
                   required: node.getAttribute('data-required') === '1'};
      var length = parseInt(node.getAttribute('maxlength') || '', 10);
      if (!isNaN(length)) field.maxLength = length;
      fields[node.getAttribute('data-field')] = field;
    });
    var reasonNode = control('reason');
    var reasons = [];
    if (reasonNode && reasonNode.tagName === 'SELECT') {
      Array.prototype.forEach.call(reasonNode.options, function (option) {
        if (option.value) reasons.push({value: option.value, label: text(option)});
      });
    }
    var files = all('#wf-files li.wf-file').map(function (item) {
      return {key: item.getAttribute('data-key') || '', name: text(item.querySelector('.wf-file-name'))};
    });
    var submit = $('#wf-submit');
    var upload = $('#wf-file');
    var completion = {
      token: formToken(),
      notices: all('#wf-notices li').map(text),
      declaration: text($('#wf-declaration')),
      acknowledgement: text($('#wf-ack-text')),
      canSubmit: !!submit && !submit.disabled && !!$('#wf-ack'),
      canUpload: !!upload && !upload.disabled,
      attachmentRequired: root().getAttribute('data-attachment-required') === '1',
      filesKnown: !!$('#wf-files'),
      coursesRequired: root().getAttribute('data-courses-required') === '1',
      missingCourses: root().getAttribute('data-missing-courses') === '1',
      maxBytes: parseInt(root().getAttribute('data-max-bytes') || '0', 10) || 0,
      files: files
    };
    return {status: 'ready', fields: fields, reasons: reasons, courses: courseRows(),
            attachmentSummary: files.length ? files.map(function (file) { return file.name; }).join(', ') : null,
            completion: completion};
  }

  function picker() {
    var node = $('#wf-picker');
    if (!node) return null;
    var candidates = all('#wf-picker li.wf-candidate').map(function (item) {
      var candidate = {};
      Array.prototype.forEach.call(item.attributes, function (attribute) {
        if (attribute.name.indexOf('data-c-') === 0) candidate[attribute.name.slice(7)] = attribute.value;
      });
      candidate.key = item.getAttribute('data-key') || '';
      return candidate;
    });
    return {token: node.getAttribute('data-token') || '', rowIndex: node.getAttribute('data-row-index') || '',
            page: node.getAttribute('data-page') || '', hasPrevious: node.getAttribute('data-has-previous') === '1',
            hasNext: node.getAttribute('data-has-next') === '1', candidates: candidates};
  }

  function confirmation() {
    var node = $('#wf-confirm');
    if (!node) return null;
    return {token: node.getAttribute('data-token') || '', title: text(node.querySelector('.wf-confirm-title')),
            message: text(node.querySelector('.wf-confirm-message')),
            cancel: text(node.querySelector('.wf-confirm-cancel')), confirm: text(node.querySelector('.wf-confirm-ok'))};
  }

  function result() {
    var node = $('#wf-result');
    if (!node || node.hidden) return null;
    return FINAL[node.getAttribute('data-status')] ? node : null;
  }

  // The page's result is pushed to the app once, on the isolated world's handler, with this session's nonce.
  function watchResult() {
    if (state.observer || !window.zotaLeaveSubmission) return;
    var post = function () {
      var node = result();
      if (!node || state.posted) return;
      state.posted = true;
      window.zotaLeaveSubmission.postMessage({nonce: state.nonce, status: FINAL[node.getAttribute('data-status')]});
    };
    state.observer = new MutationObserver(post);
    state.observer.observe(document.body, {subtree: true, childList: true, attributes: true,
                                           attributeFilter: ['data-status', 'hidden']});
    post();
  }

  function submissionState() {
    var node = result();
    if (node) {
      var reply = {status: FINAL[node.getAttribute('data-status')]};
      if (text(node)) reply.schoolMessage = text(node);
      return reply;
    }
    var question = confirmation();
    if (question) return {status: 'submission_confirmation', confirmation: question};
    if (busy()) return {status: 'busy'};
    return {status: 'submission_unconfirmed'};
  }

  function base64Bytes(data) {
    var binary = atob(data);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  function fileListed(name) {
    return all('#wf-files li.wf-file').some(function (item) { return text(item.querySelector('.wf-file-name')) === name; });
  }

  var operations = {
    read: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      return form();
    },
    attach: function () {
      var reply = operations.read();
      if (reply.status === 'ready') watchResult();
      return reply;
    },
    validate: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var changes = request.changes;
      if (!changes || typeof changes !== 'object') return {status: 'invalid'};
      var names = Object.keys(changes);
      for (var i = 0; i < names.length; i += 1) {
        var change = changes[names[i]];
        var node = control(names[i]);
        if (!change || typeof change.value !== 'string') return {status: 'invalid'};
        if (WRITTEN.indexOf(names[i]) < 0) continue;
        if (!editable(node)) return {status: 'not_editable'};
        if (valueOf(node) !== change.before) return {status: 'changed'};
        var length = parseInt(node.getAttribute('maxlength') || '', 10);
        if (!isNaN(length) && change.value.length > length) return {status: 'too_long'};
        if (node.tagName === 'SELECT' && change.value &&
            !Array.prototype.some.call(node.options, function (option) { return option.value === change.value; })) {
          return {status: 'invalid'};
        }
      }
      return {status: 'validated'};
    },
    write: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var names = Object.keys(request.changes || {});
      if (names.length !== 1 || WRITTEN.indexOf(names[0]) < 0) return {status: 'invalid'};
      var change = request.changes[names[0]];
      var node = control(names[0]);
      if (!editable(node)) return {status: 'not_editable'};
      if (valueOf(node) !== change.before) return {status: 'changed'};
      setValue(node, change.value);
      return {status: 'written'};
    },
    course_read: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var open = picker();
      return open ? {status: 'course_ready', picker: open} : {status: 'course_closed'};
    },
    course_settle: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var cancel = $('#wf-picker .wf-picker-cancel');
      if (cancel) { cancel.click(); state.courseOperation = 'cancelled'; }
      return {status: state.courseOperation === 'removed' ? 'removed' : 'cancelled'};
    },
    course_open: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var button;
      if (request.rowIndex === null || request.rowIndex === undefined) {
        button = $('#wf-course-add');
      } else {
        var row = $('tr.wf-course[data-index="' + String(request.rowIndex).replace(/"/g, '') + '"]');
        button = row && row.querySelector('.wf-course-edit');
      }
      if (!button) return {status: 'not_found'};
      state.courseOperation = 'open';
      button.click();
      var open = busy() ? null : picker();
      return open ? {status: 'course_ready', picker: open} : {status: 'loading'};
    },
    course_page: function () {
      if (busy()) return {status: 'loading'};
      var open = picker();
      if (!open || open.token !== request.token) return {status: 'not_found'};
      var button = $(request.direction === 'prev' ? '#wf-picker .wf-picker-prev' : '#wf-picker .wf-picker-next');
      if (!button) return {status: 'not_found'};
      button.click();
      return {status: 'loading'};
    },
    course_choose: function () {
      if (busy()) return {status: 'busy'};
      var open = picker();
      if (!open || open.token !== request.token) return {status: 'not_found'};
      var item = all('#wf-picker li.wf-candidate').filter(function (node) {
        return node.getAttribute('data-key') === request.key;
      })[0];
      if (!item) return {status: 'not_found'};
      state.courseOperation = 'chosen';
      item.querySelector('.wf-candidate-choose').click();
      return {status: 'written'};
    },
    course_remove: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var row = all('tr.wf-course').filter(function (node) { return node.getAttribute('data-token') === request.token; })[0];
      if (!row) return {status: 'not_found'};
      state.courseOperation = 'removed';
      row.querySelector('.wf-course-remove').click();
      return {status: 'loading'};
    },
    course_cancel: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var cancel = $('#wf-picker .wf-picker-cancel');
      if (cancel) cancel.click();
      state.courseOperation = 'cancelled';
      return {status: 'cancelled'};
    },
    upload_begin: function () {
      if (!ready()) return {status: 'loading'};
      var input = $('#wf-file');
      if (!input || input.disabled || request.token !== formToken()) return {status: 'not_found'};
      var limit = parseInt(root().getAttribute('data-max-bytes') || '0', 10) || 0;
      if (typeof request.size !== 'number' || request.size <= 0 || request.size > limit) return {status: 'too_large'};
      if (typeof request.name !== 'string' || !request.name) return {status: 'invalid'};
      state.upload = {name: request.name, size: request.size, received: 0, chunks: [], dispatched: false};
      return {status: 'upload_buffering'};
    },
    upload_chunk: function () {
      var upload = state.upload;
      if (!upload || upload.dispatched || request.offset !== upload.received) return {status: 'invalid'};
      var bytes;
      try { bytes = base64Bytes(request.data); } catch (e) { return {status: 'invalid'}; }
      if (bytes.length > 65536 || upload.received + bytes.length > upload.size) return {status: 'invalid'};
      upload.chunks.push(bytes);
      upload.received += bytes.length;
      return {status: 'upload_buffering'};
    },
    upload_dispatch: function () {
      var upload = state.upload;
      var input = $('#wf-file');
      if (!upload || upload.dispatched || upload.received !== upload.size || !input) return {status: 'invalid'};
      var transfer = new DataTransfer();
      transfer.items.add(new File(upload.chunks, upload.name));
      upload.chunks = [];
      upload.dispatched = true;
      input.files = transfer.files;
      input.dispatchEvent(new Event('change', {bubbles: true}));
      return {status: 'upload_unconfirmed'};
    },
    upload_status: function () {
      var upload = state.upload;
      if (!upload || !upload.dispatched) return {status: 'upload_idle'};
      if (busy()) return {status: 'busy'};
      if (fileListed(upload.name)) { state.upload = null; return {status: 'uploaded'}; }
      return {status: 'upload_unconfirmed'};
    },
    upload_abort: function () {
      state.upload = null;
      return {status: 'cancelled'};
    },
    attachment_remove: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      if (request.token !== formToken() || request.confirmed !== true) return {status: 'invalid'};
      var item = all('#wf-files li.wf-file').filter(function (node) { return node.getAttribute('data-key') === request.key; })[0];
      if (!item) return {status: 'not_found'};
      item.querySelector('.wf-file-remove').click();
      return {status: 'written'};
    },
    acknowledge: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var box = $('#wf-ack');
      if (!box || request.token !== formToken() || request.confirmed !== true) return {status: 'invalid'};
      if (!box.checked) box.click();
      return {status: box.checked ? 'acknowledged' : 'invalid'};
    },
    submit_confirmed: function () {
      if (!ready()) return {status: 'loading'};
      if (busy()) return {status: 'busy'};
      var submit = $('#wf-submit');
      if (!submit || submit.disabled || request.token !== formToken() || request.confirmed !== true ||
          !$('#wf-ack') || !$('#wf-ack').checked) {
        return {status: 'submission_unavailable'};
      }
      watchResult();
      submit.click();
      return submissionState();
    },
    submit_decision: function () {
      var question = confirmation();
      if (!question || question.token !== request.token) return {status: 'not_found'};
      var button = $(request.confirmed === true ? '#wf-confirm .wf-confirm-ok' : '#wf-confirm .wf-confirm-cancel');
      button.click();
      if (request.confirmed !== true) return {status: 'submission_cancelled'};
      return submissionState();
    },
    submit_status: function () {
      if (!ready()) return {status: 'loading'};
      return submissionState();
    }
  };

  var operation = operations.hasOwnProperty(request.operation) ? operations[request.operation] : null;
  if (!operation) return answer({status: 'unsupported'});
  return answer(operation());
})

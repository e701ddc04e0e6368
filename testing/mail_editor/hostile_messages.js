// Scripted messages for the mail editor's handler: what a broken or hostile page could post through the
// same window.zotaMailEditor. Run in the editor page by the tests; each function ends with a well-formed
// marker message so a test knows everything before it was handled.
(function () {
  var handler = window.zotaMailEditor;
  function marker(text) {
    handler.postMessage({type: 'documentChanged', html: '<p>' + text + '</p>', text: text, json: {type: 'doc'}});
  }
  window.zotaEditorFixture = {
    malformed: function () {
      var shot = {html: '<p>bad</p>', text: 'bad', json: {type: 'doc'}};
      handler.postMessage('editorReady');
      handler.postMessage(42);
      handler.postMessage(null);
      handler.postMessage();
      handler.postMessage([{type: 'documentChanged', html: '<p>bad</p>', text: 'bad', json: {type: 'doc'}}]);
      handler.postMessage({});
      handler.postMessage({type: 'documentChanged'});
      handler.postMessage({type: 'documentChanged', html: '<p>bad</p>', text: 'bad'});
      handler.postMessage({type: 'documentChanged', html: '<p>bad</p>', text: 'bad', json: '{"type":"doc"}'});
      handler.postMessage({type: 'documentChanged', html: 7, text: 'bad', json: {type: 'doc'}});
      handler.postMessage({type: 'documentChanged', html: '<p>bad</p>', text: ['bad'], json: {type: 'doc'}});
      handler.postMessage(JSON.stringify(shot));
      handler.postMessage(JSON.stringify(JSON.stringify(shot)));
      handler.postMessage(JSON.stringify(JSON.stringify(JSON.stringify(shot))));
      handler.postMessage({type: 'selectionChanged', state: {bold: 'true', italic: 1, underline: true, alignment: 3}});
      handler.postMessage({type: 'selectionChanged', state: {strike: true, fontSize: 16}});
      handler.postMessage({type: 'selectionChanged', state: 'bold'});
      handler.postMessage({type: 12, state: {blockquote: true}});
      handler.postMessage({type: 'documentChanged', html: '<p>typed</p>', text: 'typed', json: {type: 'doc'},
                           state: {table: true, color: ['red']}});
      marker('after-malformed');
    },
    burst: function (count) {
      for (var i = 0; i < count; i++) {
        handler.postMessage({type: 'selectionChanged', state: {bold: i % 2 === 0}});
      }
      marker('after-burst');
    },
    twoImageRequests: function () {
      handler.postMessage({type: 'requestImage'});
      handler.postMessage({type: 'requestImage'});
      marker('after-images');
    },
    replaceHandler: function () {
      try { window.zotaMailEditor = {postMessage: function () {}}; } catch (e) {}
      return window.zotaMailEditor === handler;
    }
  };
})();

// The portal's mobile layout: given the configuration, it puts the portal's blocks in one column with
// their labels in the interface language, or takes all of that back when "enabled" is false. It touches
// only the portal's own block markup and returns at once; pages without it stay as they are.
(function (config) {
  var doc = document;
  var styleId = 'zota-portal-layout-style';
  var root = doc.documentElement;
  if (!root || !config || config.origin !== location.origin) return false;
  var style = doc.getElementById(styleId);
  if (!config.enabled) {
    if (style) style.remove();
    root.classList.remove('zota-portal-mobile', 'zota-portal-dark');
    doc.querySelectorAll('[data-zota-label]').forEach(function (node) {
      node.textContent = node.getAttribute('data-zota-label');
      node.removeAttribute('data-zota-label');
    });
    return true;
  }
  if (!style) {
    style = doc.createElement('style');
    style.id = styleId;
    (doc.head || root).appendChild(style);
  }
  style.textContent = String(config.css || '');
  root.classList.add('zota-portal-mobile');
  root.classList.toggle('zota-portal-dark', !!config.dark);
  var labels = config.labels || {};
  doc.querySelectorAll('.portal-block-title').forEach(function (node) {
    var original = node.getAttribute('data-zota-label') || node.textContent.trim();
    if (!Object.prototype.hasOwnProperty.call(labels, original)) return;
    node.setAttribute('data-zota-label', original);
    node.textContent = labels[original];
  });
  return true;
})

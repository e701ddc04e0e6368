// The campus map page: draws the campus data file as SVG with pan and zoom, shows the pins and the
// highlighted building the app sends through window.vorlaZotaCampusMap, and reports "ready", map taps
// (in mark mode, as longitude and latitude) and pin selections as "vorlazota://campus-map/..." addresses.
(function () {
  "use strict";
  const SVG = "http://www.w3.org/2000/svg";
  const UNITS = 100000; // map units per degree of longitude
  const map = document.getElementById("map");
  const status = document.getElementById("status");
  let projection = null;
  let extent = null;    // the whole campus in map units
  let view = null;      // the shown part: {x, y, w, h}
  let features = [];
  let state = { officialQuery: "", selectedUserId: "", userPlaces: [] };
  let markMode = false;
  const layers = {};

  function report(event, query) {
    let address = "vorlazota://campus-map/" + event;
    const parts = Object.keys(query || {}).map(
      (key) => encodeURIComponent(key) + "=" + encodeURIComponent(query[key]));
    if (parts.length) address += "?" + parts.join("&");
    window.location.href = address;
  }

  function element(name, attributes, parent) {
    const node = document.createElementNS(SVG, name);
    for (const key of Object.keys(attributes || {})) node.setAttribute(key, attributes[key]);
    if (parent) parent.appendChild(node);
    return node;
  }

  function eachPoint(coordinates, visit) {
    if (typeof coordinates[0] === "number") { visit(coordinates); return; }
    for (const inner of coordinates) eachPoint(inner, visit);
  }

  function makeProjection(all) {
    let west = Infinity, east = -Infinity, south = Infinity, north = -Infinity;
    for (const feature of all) {
      eachPoint(feature.geometry.coordinates, (p) => {
        west = Math.min(west, p[0]); east = Math.max(east, p[0]);
        south = Math.min(south, p[1]); north = Math.max(north, p[1]);
      });
    }
    const factor = 1 / Math.cos(((north + south) / 2) * Math.PI / 180);
    return {
      west, east, south, north, factor,
      toMap: (lon, lat) => [(lon - west) * UNITS, (north - lat) * UNITS * factor],
      toGeo: (x, y) => [west + x / UNITS, north - y / (UNITS * factor)],
    };
  }

  function ringPoints(ring) {
    return ring.map((p) => projection.toMap(p[0], p[1]).join(",")).join(" ");
  }

  function boxOf(ring) {
    const xs = [], ys = [];
    for (const p of ring) { const m = projection.toMap(p[0], p[1]); xs.push(m[0]); ys.push(m[1]); }
    const x = Math.min(...xs), y = Math.min(...ys);
    return { x, y, w: Math.max(...xs) - x, h: Math.max(...ys) - y };
  }

  function text(parent, x, y, content, size, className, anchor) {
    const node = element("text", { x, y, "font-size": size, "text-anchor": anchor || "middle",
      "dominant-baseline": "middle", class: className || "" }, parent);
    node.textContent = content;
    return node;
  }

  function ofKind(kind) { return features.filter((f) => f.properties.kind === kind); }

  function drawBase() {
    for (const name of ["ground", "areas", "roads", "dots", "buildings", "gates", "pins"]) {
      layers[name] = element("g", { class: name }, map);
    }
    const margin = 40;
    element("rect", { x: -margin, y: -margin, width: extent.w + 2 * margin, height: extent.h + 2 * margin,
      fill: "var(--ground)" }, layers.ground);
    const fills = { campus: "var(--campus)", lawn: "var(--lawn)", water: "var(--water)", sports: "var(--sports)" };
    for (const kind of ["campus", "lawn", "water", "sports"]) {
      for (const feature of ofKind(kind)) {
        const ring = feature.geometry.coordinates[0];
        element("polygon", { points: ringPoints(ring), fill: fills[kind],
          stroke: kind === "campus" ? "var(--campus-edge)" : "none", "stroke-width": 3 }, layers.areas);
        if (kind !== "campus") {
          const box = boxOf(ring);
          text(layers.areas, box.x + box.w / 2, box.y + box.h / 2, feature.properties.name, 15, "area-name");
        }
      }
    }
    for (const feature of ofKind("road")) {
      const points = feature.geometry.coordinates.map((p) => projection.toMap(p[0], p[1]).join(",")).join(" ");
      element("polyline", { points, fill: "none", class: "road-edge", "stroke-width": 16 }, layers.roads);
      element("polyline", { points, fill: "none", class: "road", "stroke-width": 12 }, layers.roads);
      const first = projection.toMap(...feature.geometry.coordinates[0]);
      const last = projection.toMap(...feature.geometry.coordinates[feature.geometry.coordinates.length - 1]);
      const label = text(layers.roads, (first[0] + last[0]) / 2 + 60, (first[1] + last[1]) / 2, feature.properties.name,
        11, "road-name");
      if (Math.abs(last[0] - first[0]) < Math.abs(last[1] - first[1])) {
        label.setAttribute("transform", "rotate(90 " + label.getAttribute("x") + " " + label.getAttribute("y") + ")");
      }
    }
    for (const feature of ofKind("landmark")) {
      const at = projection.toMap(...feature.geometry.coordinates);
      element("circle", { cx: at[0], cy: at[1], r: 4, fill: "var(--dot)", stroke: "#fff", "stroke-width": 1 },
        layers.dots);
    }
    for (const feature of ofKind("building")) {
      const box = boxOf(feature.geometry.coordinates[0]);
      const group = element("g", { class: "building" }, layers.buildings);
      group.dataset.code = feature.properties.code || "";
      group.dataset.name = feature.properties.name || "";
      element("rect", { x: box.x, y: box.y, width: box.w, height: box.h, rx: 4 }, group);
      if (feature.properties.code) text(group, box.x + box.w / 2, box.y + box.h * 0.36, feature.properties.code, 15, "code");
      text(group, box.x + box.w / 2, box.y + box.h * (feature.properties.code ? 0.72 : 0.5), feature.properties.name,
        11, "name");
    }
    for (const feature of ofKind("gate")) {
      const at = projection.toMap(...feature.geometry.coordinates);
      const group = element("g", { class: "gate" }, layers.gates);
      group.dataset.name = feature.properties.name;
      element("circle", { cx: at[0], cy: at[1], r: 9 }, group);
      text(group, at[0], at[1] - 18, feature.properties.name, 12);
    }
  }

  // "佐塔学院 A2 · 致远楼" names a building by its code, "佐塔学院 南门" by its name.
  function highlightedGroup(query) {
    let rest = String(query || "").trim().replace(/^佐塔学院\s*/, "");
    if (!rest) return null;
    const dot = rest.indexOf(" · ");
    const code = dot >= 0 ? rest.slice(0, dot).trim() : "";
    const name = dot >= 0 ? rest.slice(dot + 3).trim() : rest;
    for (const group of layers.buildings.children) {
      if (code ? group.dataset.code === code : (!group.dataset.code && group.dataset.name === name)) return group;
    }
    for (const group of layers.gates.children) if (group.dataset.name === name) return group;
    return null;
  }

  function drawPins() {
    layers.pins.replaceChildren();
    for (const place of state.userPlaces) {
      const at = projection.toMap(place.longitude, place.latitude);
      const selected = place.id === state.selectedUserId;
      const scale = selected ? 1.35 : 1;
      const group = element("g", { class: "pin" + (selected ? " selected" : "") +
        (String(place.id).startsWith("landmark-") ? " landmark" : ""),
        transform: "translate(" + at[0] + " " + at[1] + ") scale(" + scale + ")" }, layers.pins);
      group.dataset.id = place.id;
      element("path", { d: "M0 0 C-4 -10 -11 -14 -11 -22 A11 11 0 1 1 11 -22 C11 -14 4 -10 0 0 Z" }, group);
      element("circle", { cx: 0, cy: -22, r: 4, fill: "#fff" }, group);
      if (place.name) text(group, 0, -44, place.name, 12);
    }
  }

  function applyView() {
    map.setAttribute("viewBox", [view.x, view.y, view.w, view.h].join(" "));
  }

  function fitExtent() {
    const box = map.getBoundingClientRect();
    const aspect = box.width > 0 && box.height > 0 ? box.width / box.height : extent.w / extent.h;
    let w = extent.w + 60, h = extent.h + 60;
    if (w / h < aspect) w = h * aspect; else h = w / aspect;
    return { x: extent.w / 2 - w / 2, y: extent.h / 2 - h / 2, w, h };
  }

  function focusOn(x, y, zoom) {
    const whole = fitExtent();
    const w = whole.w / zoom, h = whole.h / zoom;
    // Near the edge the view stops at the campus instead of showing the empty ground beyond it.
    const clamp = (value, size, total) => Math.min(Math.max(value, -30), Math.max(-30, total + 30 - size));
    view = { x: clamp(x - w / 2, w, extent.w), y: clamp(y - h / 2, h, extent.h), w, h };
    applyView();
  }

  function render() {
    if (!projection) return;
    for (const group of layers.buildings.querySelectorAll(".highlight")) group.classList.remove("highlight");
    for (const group of layers.gates.querySelectorAll(".highlight")) group.classList.remove("highlight");
    drawPins();
    const target = highlightedGroup(state.officialQuery);
    if (target) {
      target.classList.add("highlight");
      const box = target.getBBox();
      focusOn(box.x + box.width / 2, box.y + box.height / 2, 1.6);
      return;
    }
    const selected = state.userPlaces.find((place) => place.id === state.selectedUserId);
    if (selected) {
      const at = projection.toMap(selected.longitude, selected.latitude);
      focusOn(at[0], at[1], 1.6);
      return;
    }
    view = fitExtent();
    applyView();
  }

  function validPlaces(list) {
    if (!Array.isArray(list)) return [];
    return list.filter((p) => p && typeof p.id === "string" && Number.isFinite(p.longitude) &&
      Number.isFinite(p.latitude));
  }

  window.vorlaZotaCampusMap = {
    applyState(next) {
      next = next || {};
      state = {
        officialQuery: typeof next.officialQuery === "string" ? next.officialQuery : "",
        selectedUserId: typeof next.selectedUserId === "string" ? next.selectedUserId : "",
        userPlaces: validPlaces(next.userPlaces),
      };
      render();
      return true;
    },
    setMarkMode(on) {
      markMode = on === true;
      document.body.classList.toggle("marking", markMode);
      return markMode;
    },
  };

  // Pan with a drag, zoom with the wheel or two fingers; a short press without movement is a tap.
  const pointers = new Map();
  let press = null;
  let pinchDistance = 0;

  function toMapPoint(clientX, clientY) {
    const point = map.createSVGPoint();
    point.x = clientX; point.y = clientY;
    return point.matrixTransform(map.getScreenCTM().inverse());
  }

  function zoomAt(clientX, clientY, factor) {
    const whole = fitExtent();
    const w = Math.min(whole.w, Math.max(whole.w / 8, view.w / factor));
    const applied = view.w / w;
    const anchor = toMapPoint(clientX, clientY);
    view = { x: anchor.x - (anchor.x - view.x) / applied, y: anchor.y - (anchor.y - view.y) / applied,
      w, h: view.h / applied };
    applyView();
  }

  map.addEventListener("wheel", (event) => {
    event.preventDefault();
    if (view) zoomAt(event.clientX, event.clientY, event.deltaY < 0 ? 1.2 : 1 / 1.2);
  }, { passive: false });

  map.addEventListener("pointerdown", (event) => {
    map.setPointerCapture(event.pointerId);
    pointers.set(event.pointerId, { x: event.clientX, y: event.clientY });
    if (pointers.size === 1) {
      press = { x: event.clientX, y: event.clientY, time: Date.now(), moved: false, target: event.target };
    } else if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      pinchDistance = Math.hypot(a.x - b.x, a.y - b.y);
      if (press) press.moved = true;
    }
  });

  map.addEventListener("pointermove", (event) => {
    const last = pointers.get(event.pointerId);
    if (!last || !view) return;
    const current = { x: event.clientX, y: event.clientY };
    pointers.set(event.pointerId, current);
    if (pointers.size === 2) {
      const [a, b] = [...pointers.values()];
      const distance = Math.hypot(a.x - b.x, a.y - b.y);
      if (pinchDistance > 0) zoomAt((a.x + b.x) / 2, (a.y + b.y) / 2, distance / pinchDistance);
      pinchDistance = distance;
      return;
    }
    if (press && Math.hypot(current.x - press.x, current.y - press.y) > 6) press.moved = true;
    if (press && press.moved) {
      map.classList.add("dragging");
      const from = toMapPoint(last.x, last.y), to = toMapPoint(current.x, current.y);
      view = { ...view, x: view.x - (to.x - from.x), y: view.y - (to.y - from.y) };
      applyView();
    }
  });

  function endPointer(event) {
    pointers.delete(event.pointerId);
    map.classList.remove("dragging");
    if (pointers.size > 0 || !press) return;
    const tap = !press.moved && Date.now() - press.time < 600;
    const target = press.target;
    press = null;
    if (!tap || !projection) return;
    if (markMode) {
      const at = toMapPoint(event.clientX, event.clientY);
      const geo = projection.toGeo(at.x, at.y);
      // One tap marks one place: the app opens its editor and leaves mark mode.
      window.vorlaZotaCampusMap.setMarkMode(false);
      report("tap", { longitude: geo[0].toFixed(6), latitude: geo[1].toFixed(6) });
      return;
    }
    const pin = target && target.closest ? target.closest(".pin") : null;
    if (pin) report("select", { id: pin.dataset.id });
  }
  map.addEventListener("pointerup", endPointer);
  map.addEventListener("pointercancel", (event) => { pointers.delete(event.pointerId); press = null; });

  window.addEventListener("resize", () => { if (projection) render(); });

  fetch("/public/campus-map/campus.geojson")
    .then((response) => {
      if (!response.ok) throw new Error("HTTP " + response.status);
      return response.json();
    })
    .then((collection) => {
      features = (collection.features || []).filter((f) => f && f.geometry && f.properties);
      projection = makeProjection(features);
      const corner = projection.toMap(projection.east, projection.south);
      extent = { w: corner[0], h: corner[1] };
      drawBase();
      status.remove();
      render();
      report("ready");
    })
    .catch(() => { status.textContent = "校园地图数据加载失败"; });
})();

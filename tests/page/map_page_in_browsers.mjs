// Opens written map pages in a browser engine and checks what a reader gets: one
// line through the route in order, the view fitted to the widened rectangle, the
// map filling the window or frame without scroll bars, map tiles as the only
// network traffic, and no errors; the full-screen control under the zoom buttons
// where the browser and the frame allow full screen, and none elsewhere; a dot for a
// one-point route; the map a named region told in words, in the engine's
// accessibility tree too, with a focus ring inside it, keys on its buttons, no
// violation axe-core knows, and no tile asked for outside its first and final view. The loopback cases hand the page over as the
// program does (a stand-in xdg-open records the address) and open that address.
// The same cases run in every engine of browser_engines.mjs; where an engine's driver
// cannot see something (network, console, a script before the page's), the check
// that needs it says so in the log and the rest run as everywhere.
//
//   node map_page_in_browsers.mjs [--confined] ENGINE WRITE_ROUTE_PAGE PHOTOS_FOLDER [CASE...]
//
// runs the named cases, or all, in one launch of the engine, each in a folder of its own.
// With --confined the engine runs confined as snap and Flatpak browsers are
// (confined_browser.mjs), for the cases that hand it the page as the program does; it
// exits with status 77 where the confinement cannot be made.
//
// Set ORVELLA_PAGE_SHOTS to a folder to keep a screenshot of every page checked.
import assert from 'node:assert/strict';
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { engine_names, launch } from './browser_engines.mjs';
import { confinement, Skip } from './confined_browser.mjs';
import { read_png } from './png_pixels.mjs';

// Whatever this run puts into the temporary folder (the cases' folders, the browsers'
// profiles and lock folders) goes into one folder of its own, removed on the way out,
// also after a failure or a signal.
const run_folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orvella-page-run-'));
process.env.TMPDIR = run_folder;
process.once('exit', () => {
  try {
    fs.rmSync(run_folder, { recursive: true, force: true, maxRetries: 5 });
  } catch (error) {
    console.error(`could not remove ${run_folder}: ${error.message}`);
  }
});

const confined_run = process.argv[2] === '--confined';
const [engine_name, writer, photos_folder, ...case_names] =
  process.argv.slice(confined_run ? 3 : 2);
if (!engine_names.includes(engine_name) || !writer || !photos_folder) {
  console.error(`usage: node map_page_in_browsers.mjs [--confined] ${engine_names.join('|')} ` +
                'WRITE_ROUTE_PAGE PHOTOS_FOLDER [CASE...]');
  process.exit(2);
}
// The confined user's home, in the run's folder; what the browser writes goes into it.
let confined = null;
if (confined_run) {
  try {
    confined = confinement(run_folder, engine_name);
  } catch (error) {
    if (!(error instanceof Skip)) {
      throw error;
    }
    console.log(`skipped: ${error.message}`);
    process.exit(77);
  }
  process.env.TMPDIR = confined.temp_folder;
}

const margin = 0.05;
const tile_pattern = /^https:\/\/tile\.openstreetmap\.org\/\d+\/\d+\/\d+\.png$/;
const copyright_url = 'https://www.openstreetmap.org/copyright';

// ---------------------------------------------------------------- routes

// A photo: position and capture time as [year, month, day, hour, minute, second].
const photo = (lat, lon, time) => ({ lat, lon, time });
const at = (hour, minute = 0, second = 0) => [2024, 6, 1, hour, minute, second];
const time_key = (t) => t.map((n, i) => String(n).padStart(i === 0 ? 4 : 2, '0')).join('');

// The route worked out independently of the program: stable sort, first of equal pairs.
function expected_route(photos) {
  const sorted = photos.map((p, i) => ({ p, i, key: time_key(p.time) }))
    .sort((a, b) => (a.key < b.key ? -1 : a.key > b.key ? 1 : a.i - b.i))
    .map((e) => e.p);
  const seen = new Set();
  const coordinates = [];
  for (const { lat, lon } of sorted) {
    // Template literals write -0 as "0", which is the equality wanted here.
    const key = `${lat} ${lon}`;
    if (!seen.has(key)) {
      seen.add(key);
      coordinates.push([lat, lon]);
    }
  }
  const times = [sorted[0].time, sorted[sorted.length - 1].time];
  const lats = coordinates.map((c) => c[0]);
  const lons = coordinates.map((c) => c[1]);
  const lowest = (values) => values.reduce((a, b) => Math.min(a, b));
  const highest = (values) => values.reduce((a, b) => Math.max(a, b));
  return {
    coordinates,
    times,
    south_west: [lowest(lats) - margin, lowest(lons) - margin],
    north_east: [highest(lats) + margin, highest(lons) + margin],
  };
}

// Shortest text that reads back as the same double, keeping the sign of zero.
const number_text = (x) => (Object.is(x, -0) ? '-0' : String(x));

function write_page(folder, photos) {
  const points_file = path.join(folder, 'points.txt');
  fs.writeFileSync(points_file, photos.map((p) =>
    `${number_text(p.lat)} ${number_text(p.lon)} ${p.time.join(' ')}\n`).join(''));
  return run_writer(folder, points_file);
}

// Runs the page writer; gives the page's path and what it said about itself.
function run_writer(folder, source) {
  const run = spawnSync(writer, [folder, source], { encoding: 'utf8' });
  assert.equal(run.status, 0, `${writer} failed: ${run.stderr}`);
  const page = run.stdout.trim();
  assert.equal(page, path.join(folder, 'travel_route.html'));
  last_writer_report = run.stderr.trim();
  return page;
}
let last_writer_report = '';

// Writes the page and gives the browser the preview's address: gives the page's path,
// the address the stand-in browser was given, and a function that stops the serving.
async function serve_page(folder, photos) {
  const points_file = path.join(folder, 'points.txt');
  fs.writeFileSync(points_file, photos.map((p) =>
    `${number_text(p.lat)} ${number_text(p.lon)} ${p.time.join(' ')}\n`).join(''));
  return hand_over(folder, folder, ['--serve', folder, points_file]);
}

// Runs the page writer with `args`, with a stand-in xdg-open in `work` that records the
// address it is given, and the environment `env` on top of this one's.
async function hand_over(folder, work, args, env = {}) {
  const bin = path.join(work, 'bin');
  fs.mkdirSync(bin);
  fs.writeFileSync(path.join(bin, 'xdg-open'),
                   '#!/bin/sh\nprintf \'%s\\n\' "$@" > "$BROWSER_LOG.part" && mv "$BROWSER_LOG.part" "$BROWSER_LOG"\n',
                   { mode: 0o755 });
  const log = path.join(work, 'browser.txt');
  const server = spawn(writer, args, {
    env: { ...process.env, ...env, PATH: `${bin}:${process.env.PATH}`, BROWSER_LOG: log },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  let exited = false;
  server.on('exit', () => { exited = true; });
  const give_up = Date.now() + 120000;
  while (!fs.existsSync(log)) {
    assert.ok(!exited, 'the page writer ended before it handed the page over');
    assert.ok(Date.now() < give_up, 'no address reached the browser');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const stop = async () => {
    if (!exited) {
      server.stdin.end();
      await once(server, 'exit');
    }
  };
  return { page_file: path.join(folder, 'travel_route.html'), address: fs.readFileSync(log, 'utf8').trim(), stop };
}

// Opens the address the browser was given and checks the map, the bytes and the tiles' Referer.
// `exercise`, when given, then runs on the opened page.
async function check_loopback(folder, photos, name, exercise = null) {
  const route = expected_route(photos);
  const served = await serve_page(folder, photos);
  try {
    const match = /^http:\/\/(127\.\d+\.\d+\.\d+):(\d+)\/[0-9a-f]{32}\/travel_route\.html$/.exec(served.address);
    assert.ok(match, `the browser gets a loopback http address, not ${served.address}`);
    const origin = `http://${match[1]}:${match[2]}`;
    const opened = await open(served.address, { own_origins: [origin] });
    try {
      if (opened.response) {
        assert.equal(opened.response.status, 200);
        assert.equal(opened.response.url, served.address);
        if (opened.response.body) {
          assert.ok(opened.response.body.equals(fs.readFileSync(served.page_file)), 'the served bytes are the file on disk');
        } else {
          skipped('the served bytes (the driver does not give the response\'s body)');
        }
      } else {
        skipped('the served bytes (the driver does not give the response)');
        assert.equal(await opened.top.evaluate(() => location.href), served.address);
      }
      check_map(await map_facts(opened.frame, route), route, opened.traffic);
      check_tile_referers(opened.traffic, `${origin}/`, 'with the origin alone');
      await screenshot(opened, name);
      if (exercise) {
        await exercise(opened, name);
      }
      return opened;
    } finally {
      await opened.close();
    }
  } finally {
    await served.stop();
  }
}

function tricky_photos() {
  return [
    photo(52.52008333333333, 13.404954, at(10)),
    photo(48.137154, 11.576124, at(9)),           // earliest: the centre
    photo(0.1 + 0.2, 1e-7, at(11)),
    photo(-0, 0, at(12)),
    photo(0, -0, at(13)),                          // equals the one before
    photo(52.52008333333333, 13.404954, at(14)),   // back at the first place
    photo(50.5, 12.25, at(11)),                    // same time as 0.1 + 0.2: read order
    photo(-1e-7, -0.3, at(15)),
    photo(47.999999999999996, 11.000000000000002, at(16)),
  ];
}

// A day trip of some 30 km: the fitted view is a few zoom levels from the start
// view, so Leaflet animates the change.
function day_trip_photos() {
  return [
    photo(48.137154, 11.576124, at(8, 30)),
    photo(48.2, 11.45, at(10, 15)),
    photo(48.05, 11.7, at(9, 5)),
    photo(47.98, 11.35, at(12, 0, 30)),
    photo(48.2, 11.45, at(13)),
    photo(48.1, 11.6, at(12, 0, 30)),
  ];
}

function random_walk(count) {
  // mulberry32 with a fixed seed, so a failure can be repeated.
  let seed = 12345;
  const random = () => {
    seed = (seed + 0x6D2B79F5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const photos = [];
  let lat = 46.0;
  let lon = 7.0;
  for (let i = 0; i < count; ++i) {
    lat += (random() - 0.5) * 0.001;
    lon += (random() - 0.5) * 0.001;
    const t = i * 5 + Math.floor(random() * 6);
    photos.push(photo(lat, lon, [2024, 1 + Math.floor(t / 2419200) % 12, 1 + Math.floor(t / 86400) % 28,
                                 Math.floor(t / 3600) % 24, Math.floor(t / 60) % 60, t % 60]));
    if (i % 1000 === 999) {
      // Back at a place seen 500 photos ago: a repeat far from its first occurrence.
      const back = photos[photos.length - 500];
      photos.push(photo(back.lat, back.lon, photos[photos.length - 1].time));
    }
  }
  return photos;
}

// Positions and times of the sample photos as exiftool reads them, in file-name order.
function sample_photos(folder) {
  const names = fs.readdirSync(folder).filter((n) => n.endsWith('.jpg')).sort();
  const json = execFileSync('exiftool', ['-json', '-n', '-GPSLatitude', '-GPSLongitude',
                                         '-DateTimeOriginal', ...names.map((n) => path.join(folder, n))],
                            { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
  return JSON.parse(json)
    .filter((t) => typeof t.GPSLatitude === 'number' && typeof t.GPSLongitude === 'number' && t.DateTimeOriginal)
    .map((t) => photo(t.GPSLatitude, t.GPSLongitude,
                      t.DateTimeOriginal.split(/[: ]/).slice(0, 6).map(Number)));
}

// A blog article with the help text's iframe, its address and last attribute as given.
const article_with = (src, attributes) => `<!DOCTYPE html>
<html lang="en">
<head><meta charset="utf-8"><title>A blog article</title></head>
<body>
<p>Some text before the map.</p>
<iframe src="${src}" width="100%" height="500" frameborder="0" style="border:0"${attributes ? ` ${attributes}` : ''}></iframe>
<p>Some text after the map.</p>
</body>
</html>
`;
const iframe_wrapper = article_with('travel_route.html', 'allowfullscreen');

// Serves the named files of `folder` on `host`, with the given extra headers.
async function serve_files(folder, host, names, headers = {}) {
  const server = http.createServer((request, response) => {
    const name = names.find((n) => request.url === `/${n}`);
    if (!name) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': 'text/html', ...headers });
    response.end(fs.readFileSync(path.join(folder, name)));
  });
  await new Promise((resolve) => server.listen(0, host, resolve));
  return { origin: `http://${host}:${server.address().port}`, close: () => server.close() };
}

// ---------------------------------------------------------------- browser

const browser = await launch(engine_name, { wrap: confined?.wrap });
// Ended from outside (CTest's timeout, Ctrl-C): the engines stop on the way out.
for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
  process.once(signal, () => process.exit(1));
}

// Where this engine's driver cannot check something, the log says so, once.
const said = new Set();
function skipped(what) {
  if (!said.has(what)) {
    said.add(what);
    console.log(`not checked in ${engine_name}: ${what}`);
  }
}

// Opens `url`, aborting tile requests and recording everything that is not allowed.
// `init` runs in every frame before the page's own scripts.
async function open(url, { viewport = { width: 1280, height: 720 }, allowed = [url], own_origins = [],
                           init = null, tile_image = null, reduced_motion = false } = {}) {
  const started = Date.now();
  const tab = await browser.open(url, { viewport, init, tile_pattern, own_origins, tile_image, reduced_motion });
  const traffic = {
    tiles: tab.traffic.tiles,
    errors: tab.traffic.errors,
    // Read when checked: requests that come later count too.
    get unexpected() {
      return tab.traffic.requests.filter((address) => !allowed.includes(address) && !tile_pattern.test(address) &&
                                                      address !== 'about:blank');
    },
  };
  // The line is on screen once its SVG path has a shape, in a map that has taken the
  // size of its box (a frame may get its size after the page has started).
  await tab.frame.wait_for(() => {
    const line = document.querySelector('.leaflet-overlay-pane path');
    if (line === null || (line.getAttribute('d') || '').length <= 1) {
      return false;
    }
    const box = document.getElementById('map');
    const size = travel_map.getSize();
    return size.x > 0 && size.y > 0 && size.x === box.clientWidth && size.y === box.clientHeight;
  }, null, { polling: 'raf', timeout: 120000 });
  const drawn_ms = await tab.frame.evaluate(() => performance.now());
  if (!browser.sees_console) {
    // What the driver cannot hear, the page records from here on.
    await tab.frame.evaluate(() => {
      window.errors_after_load = [];
      addEventListener('error', (e) => window.errors_after_load.push(`page error: ${e.message}`));
      addEventListener('unhandledrejection', (e) => window.errors_after_load.push(`unhandled rejection: ${e.reason}`));
      const console_error = console.error;
      console.error = (...parts) => {
        window.errors_after_load.push(`console: ${parts.join(' ')}`);
        console_error.apply(console, parts);
      };
    });
  }
  await wait_until_still(tab.frame);
  const load_ms = Date.now() - started;
  if (!browser.sees_network) {
    // The tile layer's images are the tiles the page asked for.
    traffic.tiles.push(...await tab.frame.evaluate(() =>
      [...document.querySelectorAll('.leaflet-tile-pane img')].map((img) => ({
        url: img.src, referer: undefined, referrer_policy: img.referrerPolicy,
      }))));
  }
  return { ...tab, traffic, drawn_ms, load_ms };
}

// Each tile is asked for with `referer`; where the driver does not see the request,
// each tile image carries the policy that gives it.
function check_tile_referers(traffic, referer, how) {
  for (const tile of traffic.tiles) {
    if (tile.referer === undefined) {
      assert.equal(tile.referrer_policy, 'strict-origin-when-cross-origin', `tile ${tile.url} is asked for ${how}`);
    } else {
      assert.equal(tile.referer, referer, `tile ${tile.url} is asked for ${how}`);
    }
  }
  if (traffic.tiles.some((tile) => tile.referer === undefined)) {
    skipped('the Referer header of the tile requests (the driver does not see requests)');
  }
}

// Fitting the view may start a short zoom or pan animation one frame later:
// waits until the map has been still for three polls in a row.
async function wait_until_still(frame) {
  await frame.evaluate(() => { window.still_polls = 0; });
  await frame.wait_for(() => {
    const moving = travel_map._animatingZoom || (travel_map._panAnim && travel_map._panAnim._inProgress);
    window.still_polls = moving ? 0 : window.still_polls + 1;
    return window.still_polls >= 3;
  }, null, { polling: 100, timeout: 60000 });
}

async function map_facts(frame, route) {
  return frame.evaluate(({ south_west, north_east }) => {
    const layers = [];
    travel_map.eachLayer((layer) => layers.push(layer));
    const lines = layers.filter((l) => l instanceof L.Polyline);
    const marks = layers.filter((l) => l instanceof L.CircleMarker);
    const tiles = layers.filter((l) => l instanceof L.TileLayer);
    const renderers = layers.filter((l) => l instanceof L.Renderer);
    const wanted = L.latLngBounds([south_west, north_east]);
    const zoom = travel_map.getZoom();
    const wanted_middle = travel_map.project(wanted.getSouthWest(), zoom)
      .add(travel_map.project(wanted.getNorthEast(), zoom)).divideBy(2);
    const map_box = document.getElementById('map').getBoundingClientRect();
    const line_box = document.querySelector('.leaflet-overlay-pane path')?.getBoundingClientRect();
    const attribution = document.querySelector('.leaflet-control-attribution');
    const link = attribution?.querySelector(`a[href="${'https://www.openstreetmap.org/copyright'}"]`);
    const line = lines[0];
    const box_of = (element) => {
      const b = element.getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    };
    const corner = document.querySelector('.leaflet-top.leaflet-left');
    const zoom_bar = corner.querySelector('.leaflet-control-zoom');
    const button = document.querySelector('.full-screen-button');
    const button_bar = button?.closest('.leaflet-control');
    const map = document.getElementById('map');
    const summary = document.getElementById(map.getAttribute('aria-describedby'));
    const mark = marks[0];
    const mark_box = mark?.getElement()?.getBoundingClientRect();
    return {
      errors_after_load: window.errors_after_load ?? null,
      layers: layers.length,
      lines: lines.length,
      marks: marks.length,
      mark: mark ? {
        at: [mark.getLatLng().lat, mark.getLatLng().lng],
        line_style: mark.options.color === line.options.color && mark.options.weight === line.options.weight &&
                    mark.options.fillColor === null && mark.options.fill,
        box: { x: mark_box.x, y: mark_box.y, width: mark_box.width, height: mark_box.height },
        in_view: travel_map.getBounds().contains(mark.getLatLng()),
      } : null,
      region: { role: map.getAttribute('role'), label: map.getAttribute('aria-label'), tab_index: map.tabIndex },
      summary: summary ? { text: summary.textContent, shown: summary.checkVisibility() } : null,
      drawing_hidden: document.querySelector('.leaflet-overlay-pane').closest('[aria-hidden="true"]') !== null,
      tiles: tiles.length,
      renderers: renderers.length,
      latlngs: line ? line.getLatLngs().map((p) => [p.lat, p.lng]) : [],
      nested: line ? line.getLatLngs().some((p) => Array.isArray(p)) : false,
      default_style: line ? line.options.color === L.Path.prototype.options.color &&
                            line.options.weight === L.Path.prototype.options.weight &&
                            line.options.fill === false : false,
      tile_url: tiles[0]?._url,
      referrer_policy: tiles[0]?.options.referrerPolicy,
      contains: travel_map.getBounds().contains(wanted),
      zoom,
      fit_zoom: travel_map.getBoundsZoom(wanted),
      centre_offset_px: travel_map.project(travel_map.getCenter(), zoom).distanceTo(wanted_middle),
      map_box: { x: map_box.x, y: map_box.y, width: map_box.width, height: map_box.height },
      map_size: { x: travel_map.getSize().x, y: travel_map.getSize().y },
      window: { width: innerWidth, height: innerHeight },
      scroll: { width: document.documentElement.scrollWidth, height: document.documentElement.scrollHeight },
      body_scroll: { width: document.body.scrollWidth, height: document.body.scrollHeight },
      line_box: line_box ? { width: line_box.width, height: line_box.height } : null,
      overlay_paths: document.querySelectorAll('.leaflet-overlay-pane path').length,
      extras: document.querySelectorAll('.leaflet-marker-pane > *, .leaflet-shadow-pane > *, ' +
                                        '.leaflet-popup-pane > *, .leaflet-tooltip-pane > *').length,
      body_elements: [...document.body.children].filter((e) => e.tagName !== 'SCRIPT')
        .map((e) => `${e.tagName.toLowerCase()}#${e.id}`),
      attribution: attribution?.textContent ?? '',
      link_text: link?.textContent ?? null,
      charset: document.characterSet,
      title: document.title,
      corner_controls: corner.children.length,
      full_screen_control: button ? {
        tag: button.tagName.toLowerCase(),
        role: button.getAttribute('role'),
        tab_index: button.tabIndex,
        label: button.getAttribute('aria-label'),
        tooltip: button.title,
        icon: button.querySelector('svg path')?.getAttribute('d') ?? '',
        images: button.querySelectorAll('img').length,
        visible: button.checkVisibility({ visibilityProperty: true }),
        box: box_of(button),
        bar_box: box_of(button_bar),
        zoom_box: box_of(zoom_bar),
        under_zoom: corner.contains(button) && button_bar.previousElementSibling === zoom_bar,
      } : null,
    };
  }, route);
}

function same_number(actual, expected, tolerance) {
  return tolerance === 0 ? Object.is(actual, expected) : Math.abs(actual - expected) <= tolerance;
}

// `full_screen`: whether the page, where it is, can go full screen.
function check_map(facts, route, traffic, { tolerance = 0, full_screen = true } = {}) {
  if (browser.sees_network) {
    assert.deepEqual(traffic.unexpected, [], 'requests other than the page and its tiles');
  } else {
    skipped('requests other than the page and its tiles (the driver does not see requests)');
  }
  if (browser.sees_console) {
    assert.deepEqual(traffic.errors, [], 'console or page errors');
  } else {
    assert.deepEqual(facts.errors_after_load, [], 'console or page errors after the page loaded');
    skipped('console and page errors while the page loads (the driver does not see them)');
  }
  assert.ok(traffic.tiles.length > 0, 'the map asks for OpenStreetMap tiles');

  assert.equal(facts.lines, 1, 'exactly one polyline');
  assert.equal(facts.tiles, 1, 'exactly one tile layer');
  const one_point = route.coordinates.length === 1;
  assert.equal(facts.marks, one_point ? 1 : 0, 'a mark at the point of a one-point route, and only there');
  assert.equal(facts.layers, facts.lines + facts.marks + facts.tiles + facts.renderers, 'no other layers');
  assert.equal(facts.nested, false, 'one simple line, not several');
  assert.equal(facts.latlngs.length, route.coordinates.length, 'one line point per route point');
  for (let i = 0; i < route.coordinates.length; ++i) {
    const [lat, lon] = route.coordinates[i];
    const [line_lat, line_lon] = facts.latlngs[i];
    if (!same_number(line_lat, lat, tolerance) || !same_number(line_lon, lon, tolerance)) {
      assert.fail(`line point ${i} is [${line_lat}, ${line_lon}], route has [${lat}, ${lon}]`);
    }
  }
  assert.ok(facts.default_style, 'the line has the default style');
  assert.equal(facts.overlay_paths, 1 + facts.marks, 'one path drawn, and the mark');
  assert.equal(facts.extras, 0, 'no markers, pop-ups or labels');
  if (one_point) {
    const { mark } = facts;
    assert.deepEqual(mark.at, route.coordinates[0], 'the mark is at the point');
    assert.ok(mark.line_style, "the mark has the line's colour and width");
    assert.ok(mark.in_view, 'the mark is in the view');
    // Its stroke is as wide as the line's, around a dot of its width.
    assert.ok(mark.box.width >= 6 && mark.box.height >= 6, `the mark can be seen: ${JSON.stringify(mark.box)}`);
  } else {
    assert.ok(facts.line_box.width > 0 || facts.line_box.height > 0, 'the line has a size on screen');
  }
  // Where the route's numbers come from another reader (exiftool), a place on the edge
  // of the summary's rounding may round either way: the words then follow the line's
  // own points, which were held to the route above.
  check_words(facts, tolerance ? { ...route, coordinates: facts.latlngs } : route);

  assert.equal(facts.tile_url, 'https://tile.openstreetmap.org/{z}/{x}/{y}.png');
  assert.equal(facts.referrer_policy, 'strict-origin-when-cross-origin');
  assert.ok(facts.attribution.includes('© OpenStreetMap contributors'), facts.attribution);
  assert.equal(facts.link_text, 'OpenStreetMap');

  assert.ok(facts.contains, 'the view contains the widened rectangle');
  assert.equal(facts.zoom, facts.fit_zoom, 'the view is fitted to the rectangle');
  assert.ok(facts.centre_offset_px < 1, `the view is centred on the rectangle (${facts.centre_offset_px} px off)`);

  assert.deepEqual(facts.map_box, { x: 0, y: 0, width: facts.window.width, height: facts.window.height },
                   'the map fills the window');
  assert.deepEqual(facts.map_size, { x: facts.window.width, y: facts.window.height });
  assert.ok(facts.scroll.height <= facts.window.height && facts.scroll.width <= facts.window.width,
            `no scroll bars: ${JSON.stringify(facts.scroll)} in ${JSON.stringify(facts.window)}`);
  assert.ok(facts.body_scroll.height <= facts.window.height && facts.body_scroll.width <= facts.window.width);
  assert.deepEqual(facts.body_elements, ['div#map', 'p#route_summary'], 'nothing on the page but the map');
  assert.equal(facts.summary.shown, false, 'the summary is for assistive technology, not shown');
  assert.equal(facts.charset, 'UTF-8');
  assert.ok(facts.title.length > 0);
  check_full_screen_control(facts, full_screen);
}

const map_name = 'Map of the travel route';

// A photo's place and time as the summary gives them, worked out here from the numbers.
const place_text = ([lat, lon]) =>
  `${Math.abs(lat).toFixed(4)}° ${lat < 0 ? 'S' : 'N'}, ${Math.abs(lon).toFixed(4)}° ${lon < 0 ? 'W' : 'E'}`;
const month_names = ['January', 'February', 'March', 'April', 'May', 'June', 'July', 'August', 'September',
                     'October', 'November', 'December'];
const time_text = ([year, month, day, hour, minute]) =>
  `${day} ${month_names[month - 1]} ${year}, ${String(hour).padStart(2, '0')}:${String(minute).padStart(2, '0')}`;

function expected_summary(route) {
  const points = route.coordinates;
  const where = points.length === 1 ? `One photo location, at ${place_text(points[0])}` :
    `${points.length} photo locations, from ${place_text(points[0])} to ${place_text(points.at(-1))}`;
  const [first, last] = route.times.map(time_text);
  return `${where}, ${first === last ? `photographed on ${first}` : `photographed from ${first} to ${last}`}.`;
}

// The map is a named region, described by the route in words; the drawing is left to them.
function check_words(facts, route) {
  assert.deepEqual(facts.region, { role: 'region', label: map_name, tab_index: 0 }, 'the map is a named region');
  assert.equal(facts.summary?.text, expected_summary(route), "the map's description tells the route");
  assert.ok(facts.drawing_hidden, 'the drawing of the line is not a second, unnamed image');
}

const enter_label = 'View full screen';
const leave_label = 'Exit full screen';

function check_full_screen_control(facts, full_screen) {
  if (!full_screen) {
    assert.equal(facts.full_screen_control, null, 'no full-screen control where full screen cannot be had');
    assert.equal(facts.corner_controls, 1, 'the zoom buttons alone in the top-left corner');
    return;
  }
  const control = facts.full_screen_control;
  assert.ok(control, 'a full-screen control');
  assert.deepEqual([control.tag, control.role, control.tab_index], ['a', 'button', 0],
                   'a link that acts as a button and is in the tab order');
  assert.equal(control.label, enter_label);
  assert.equal(control.tooltip, enter_label);
  assert.ok(control.icon.length > 0 && control.images === 0, 'an icon drawn inline, not an image');
  assert.ok(control.visible, 'the control can be seen');
  assert.equal(facts.corner_controls, 2, 'zoom buttons and the full-screen control in the top-left corner');
  assert.ok(control.under_zoom, 'the control comes right after the zoom buttons');
  const { box, bar_box, zoom_box } = control;
  assert.equal(bar_box.x, zoom_box.x, 'lined up with the zoom buttons');
  assert.equal(bar_box.width, zoom_box.width, 'as wide as the zoom buttons');
  assert.ok(bar_box.y >= zoom_box.y + zoom_box.height, 'below the zoom buttons');
  assert.ok(box.width >= 26 && box.height >= 26, `a button of the zoom buttons' size: ${JSON.stringify(box)}`);
  assert.ok(box.y + box.height <= facts.window.height, 'inside the map');
}

async function screenshot(opened, name) {
  if (process.env.ORVELLA_PAGE_SHOTS) {
    await opened.screenshot(path.join(process.env.ORVELLA_PAGE_SHOTS, `${engine_name}_${name}.png`));
  }
}

// `options.exercise(opened, name)`, if given, does something to the checked page,
// which must then pass the same checks again.
async function check_page_file(page_file, route, name, options = {}) {
  const url = pathToFileURL(page_file).href;
  const opened = await open(url, options);
  try {
    const facts = await map_facts(opened.frame, route);
    check_map(facts, route, opened.traffic, options);
    await screenshot(opened, name);
    if (options.exercise) {
      await options.exercise(opened, name);
      check_map(await map_facts(opened.frame, route), route, opened.traffic, options);
    }
    return opened;
  } finally {
    await opened.close();
  }
}

// ---------------------------------------------------------------- full screen

// The parts of the Fullscreen API a browser may have, taken away before the page
// runs, to stand for browsers other than this Chromium.
const unprefixed_api = `
  delete Element.prototype.requestFullscreen;
  delete Document.prototype.exitFullscreen;
  delete Document.prototype.fullscreenElement;
  delete Document.prototype.fullscreenEnabled;
  // Such a browser announces only the prefixed event.
  window.addEventListener('fullscreenchange', (e) => e.stopImmediatePropagation(), true);
`;
const prefixed_api = `
  delete Element.prototype.webkitRequestFullscreen;
  delete Element.prototype.webkitRequestFullScreen;
  delete Document.prototype.webkitExitFullscreen;
  delete Document.prototype.webkitCancelFullScreen;
  delete Document.prototype.webkitFullscreenElement;
  delete Document.prototype.webkitFullscreenEnabled;
`;

// What a reader sees of full screen: in the page's frame and in the top window.
async function full_screen_facts(opened, before) {
  const top = await opened.top.evaluate(() => ({
    element: (document.fullscreenElement || document.webkitFullscreenElement)?.tagName.toLowerCase() ?? null,
    window: { width: innerWidth, height: innerHeight },
  }));
  const inside = await opened.frame.evaluate((centre) => {
    const box = travel_map.getContainer();
    const element = document.fullscreenElement || document.webkitFullscreenElement || null;
    const button = document.querySelector('.full-screen-button');
    const b = box.getBoundingClientRect();
    const zoom = travel_map.getZoom();
    let line = null;
    travel_map.eachLayer((layer) => { line = layer instanceof L.Polyline ? layer : line; });
    return {
      map_in_full_screen: element === box,
      other_in_full_screen: element !== null && element !== box,
      map_box: { x: b.x, y: b.y, width: b.width, height: b.height },
      map_size: { width: travel_map.getSize().x, height: travel_map.getSize().y },
      window: { width: innerWidth, height: innerHeight },
      zoom,
      centre: [travel_map.getCenter().lat, travel_map.getCenter().lng],
      centre_moved_px: centre ? travel_map.project(travel_map.getCenter(), zoom)
        .distanceTo(travel_map.project(L.latLng(centre), zoom)) : 0,
      line_in_view: travel_map.getBounds().contains(line.getBounds()),
      label: button.getAttribute('aria-label'),
      tooltip: button.title,
      icon: button.querySelector('svg path').getAttribute('d'),
      focused: document.activeElement === button,
    };
  }, before ? before.centre : null);
  return { top, ...inside };
}

// Escape as a reader presses it, with a count of the keydowns the page sees of it.
async function press_escape(opened) {
  await opened.frame.evaluate(() => {
    window.escape_keydowns = 0;
    addEventListener('keydown', (e) => { window.escape_keydowns += e.key === 'Escape'; }, true);
  });
  await opened.press('Escape');
}

const full_screen_actions = {
  click: (opened) => opened.frame.click('.full-screen-button'),
  escape: press_escape,
  enter: (opened) => opened.press('Enter'),
  space: (opened) => opened.press('Space'),
};

// Takes the map into and out of full screen by `steps` ([action, full screen after
// it]), checking after each that the map fills what it has, with the same view.
function full_screen_steps(steps) {
  return async (opened, name) => {
    const before = await full_screen_facts(opened, null);
    assert.equal(before.map_in_full_screen, false);
    // Listeners added after the page's run after them, and before the animation frame
    // in which Leaflet's own window-resize handler would fix the map's size.
    await opened.frame.evaluate(() => {
      window.sizes_when_changed = [];
      const note = () => {
        const box = travel_map.getContainer();
        window.sizes_when_changed.push(travel_map.getSize().x === box.clientWidth &&
                                       travel_map.getSize().y === box.clientHeight);
      };
      document.addEventListener('fullscreenchange', note);
      document.addEventListener('webkitfullscreenchange', note);
    });
    for (const [index, [action, full]] of steps.entries()) {
      const step = `step ${index + 1} (${action})`;
      await full_screen_actions[action](opened);
      // WebKitGTK may show the new state before it announces the change, which is what the page acts on.
      await opened.frame.wait_for((wanted) => {
        const element = document.fullscreenElement || document.webkitFullscreenElement || null;
        return (element === travel_map.getContainer()) === wanted && window.sizes_when_changed.length > 0;
      }, full, { timeout: 10000 }).catch(() => assert.fail(`${step}: full screen is not ${full ? 'on' : 'off'}, ` +
                                                           'or the change was not announced'));
      // The change may be announced before the window has its new size (WebKitGTK):
      // the top window's size is what to wait for, then the map's next resize.
      await opened.top.wait_for(({ wanted, window }) => (wanted ?
        innerWidth === screen.width && innerHeight === screen.height :
        innerWidth === window.width && innerHeight === window.height), { wanted: full, window: before.top.window },
      { polling: 20, timeout: 10000 }).catch(() => assert.fail(`${step}: the window does not reach its size`));
      // Leaflet takes that size at the window's resize event, which a busy WebKitGTK may
      // deliver well after the size itself; if it never does, the checks below say so.
      await opened.frame.wait_for(() => {
        const box = travel_map.getContainer();
        return travel_map.getSize().x === box.clientWidth && travel_map.getSize().y === box.clientHeight;
      }, null, { polling: 20, timeout: 10000 }).catch(() => {});
      // Leaflet moves nothing in an animation here, but its own resize handler waits a frame.
      await wait_until_still(opened.frame);
      const now = await full_screen_facts(opened, before);
      await screenshot(opened, `${name}_${index + 1}_${action}`);
      if (action === 'escape') {
        assert.equal(await opened.frame.evaluate(() => window.escape_keydowns), 0,
                     `${step}: the browser took Escape, the page never saw it`);
      }
      assert.equal(now.other_in_full_screen, false, step);
      if (full) {
        const top_element = opened.frame.is_top ? 'div' : 'iframe';
        assert.equal(now.top.element, top_element, `${step}: the top window shows the map's ${top_element}`);
        const viewport = now.top.window;
        assert.deepEqual(now.map_box, { x: 0, y: 0, ...viewport }, `${step}: the map fills the screen`);
        assert.deepEqual(now.window, viewport, step);
        assert.equal(now.label, leave_label, step);
        assert.equal(now.tooltip, leave_label, step);
        assert.notEqual(now.icon, before.icon, `${step}: the icon shows the way back`);
      } else {
        assert.equal(now.top.element, null, `${step}: nothing in full screen`);
        assert.deepEqual(now.window, before.window, `${step}: the frame or window has its size again`);
        assert.equal(now.label, enter_label, step);
        assert.equal(now.tooltip, enter_label, step);
        assert.equal(now.icon, before.icon, step);
      }
      assert.deepEqual(now.map_size, now.window, `${step}: Leaflet took the map's new size`);
      const sizes = await opened.frame.evaluate(() => window.sizes_when_changed.splice(0));
      assert.ok(sizes.length > 0 && sizes.every((s) => s),
                `${step}: the map had its new size as soon as the change was announced (${sizes})`);
      assert.equal(now.zoom, before.zoom, `${step}: same zoom`);
      assert.ok(now.centre_moved_px < 1, `${step}: same centre (${now.centre_moved_px} px off)`);
      assert.ok(now.line_in_view, `${step}: the whole route in sight`);
      if (action === 'enter' || action === 'space') {
        assert.ok(now.focused, `${step}: the control keeps the keyboard focus`);
      }
    }
    assert.equal((await full_screen_facts(opened, null)).map_in_full_screen, false, 'steps end out of full screen');
  };
}

// In, out by Escape, in again, out by the button.
const round_trip = full_screen_steps([['click', true], ['escape', false], ['click', true], ['click', false]]);

// ---------------------------------------------------------------- keyboard, words, tiles

// A day's drive through Tuscany, far wider than the view at zoom 12 around its start.
function tuscany_photos() {
  return [photo(43.4633, 11.8796, at(9)), photo(43.7696, 11.2558, at(12, 30)), photo(43.3188, 11.3308, at(17, 15))];
}

// A grey tile for the tile requests a case answers.
const grey_tile = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGM4ceMAAATMAmFZKEmUAAAAAElFTkSuQmCC',
                              'base64');

// Records, from before the page's own scripts, every image address the page sets:
// each tile Leaflet asks for, also in an engine whose driver sees no requests.
const image_watch = `<script>
window.images_asked = [];
(function () {
  var src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, 'src');
  Object.defineProperty(HTMLImageElement.prototype, 'src', {
    configurable: true, enumerable: src.enumerable, get: src.get,
    set: function (value) { window.images_asked.push(String(value)); src.set.call(this, value); }
  });
})();
</script>`;

// A copy of the page with `script` first in its head, beside it.
function with_script_first(page_file, script, name) {
  const html = fs.readFileSync(page_file, 'utf8');
  assert.ok(html.includes('<head>\n'));
  const copy = path.join(path.dirname(page_file), name);
  fs.writeFileSync(copy, html.replace('<head>\n', `<head>\n${script}\n`));
  return copy;
}

// Tab, up to `most` times, until the map's frame has the focus on `selector`.
async function tab_to(opened, selector, most = 4) {
  for (let i = 0; i < most; ++i) {
    await opened.press('Tab');
    if (await opened.frame.evaluate((s) => document.activeElement === document.querySelector(s), selector)) {
      return;
    }
  }
  assert.fail(`${most} presses of Tab did not reach ${selector}`);
}

// How much of each edge of `box` (in screenshot pixels) changed within `depth` pixels
// inward between two screenshots: the share of positions along it with a pixel that
// moved by more than a faint shade.
function changed_edges(before, after, box, depth = 4) {
  const changed = (x, y) => {
    const a = before.rgb(x, y);
    const b = after.rgb(x, y);
    return Math.abs(a[0] - b[0]) + Math.abs(a[1] - b[1]) + Math.abs(a[2] - b[2]) >= 48;
  };
  const left = Math.round(box.x);
  const top = Math.round(box.y);
  const right = Math.round(box.x + box.width) - 1;
  const bottom = Math.round(box.y + box.height) - 1;
  const share = (from, to, hit) => {
    let count = 0;
    for (let i = from; i <= to; ++i) {
      count += hit(i) ? 1 : 0;
    }
    return count / (to - from + 1);
  };
  const band = (test) => (i) => [...Array(depth).keys()].some((d) => test(i, d));
  // The corners, where the edges meet, are left to the edges across.
  const [x0, x1, y0, y1] = [left + depth, right - depth, top + depth, bottom - depth];
  return {
    top: share(x0, x1, band((x, d) => changed(x, top + d))),
    bottom: share(x0, x1, band((x, d) => changed(x, bottom - d))),
    left: share(y0, y1, band((y, d) => changed(left + d, y))),
    right: share(y0, y1, band((y, d) => changed(right - d, y))),
  };
}

async function shot_of(opened, folder, name) {
  const file = path.join(folder, `${name}.png`);
  await opened.screenshot(file);
  return read_png(fs.readFileSync(file));
}

// Keyboard focus on the map shows as a ring inside the map, all round it.
async function check_focus_ring(opened, folder, name) {
  const before = await shot_of(opened, folder, `${name}_before`);
  await tab_to(opened, '#map');
  const after = await shot_of(opened, folder, `${name}_focused`);
  await screenshot(opened, `${name}_focused`);
  const box = opened.frame.is_top ? { x: 0, y: 0, width: before.width, height: before.height }
    : await opened.top.evaluate(() => {
      const b = document.querySelector('iframe').getBoundingClientRect();
      return { x: b.x, y: b.y, width: b.width, height: b.height };
    });
  assert.ok(box.x + box.width <= after.width && box.y + box.height <= after.height,
            `the map (${JSON.stringify(box)}) is inside the screenshot (${after.width}x${after.height})`);
  const edges = changed_edges(before, after, box);
  for (const [edge, share] of Object.entries(edges)) {
    assert.ok(share >= 0.9, `focusing the map changes ${(share * 100).toFixed(1)} % of its ${edge} edge ` +
                            `inside it, not at least 90 % (${JSON.stringify(edges)})`);
  }
}

// The map as the engine's accessibility tree gives it to a screen reader.
async function check_accessible_map(opened, route) {
  const node = await opened.frame.accessible('#map', { role: 'region', name: map_name });
  assert.equal(node.role, 'region', 'the map is a region landmark in the accessibility tree');
  assert.equal(node.name, map_name, "the region's name says it is the route map");
  if (node.description === undefined) {
    skipped('the map\'s description in the accessibility tree (the driver does not give it)');
  } else {
    assert.equal(node.description, expected_summary(route), 'the route in words is the map\'s description');
  }
  console.log(`${engine_name}'s accessibility tree: ${JSON.stringify(node)}`);
}

// axe-core over the page as it is: no WCAG 2.0, 2.1 or 2.2 violation of level A or AA.
async function check_axe(opened) {
  const { default: axe } = await import('axe-core');
  await opened.frame.evaluate((source) => {
    (0, eval)(source);
    window.axe_result = null;
    window.axe.run(document, { runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa',
                                                                   'wcag22aa'] }, resultTypes: ['violations'] })
      .then((result) => { window.axe_result = { violations: result.violations.map((v) =>
        `${v.id} (${v.impact}): ${v.help}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`) }; },
      (error) => { window.axe_result = { error: `${error}` }; });
  }, axe.source);
  await opened.frame.wait_for(() => window.axe_result !== null, null, { polling: 100, timeout: 60000 })
    .catch(() => assert.fail('axe-core gave no result within 60 s'));
  const result = await opened.frame.evaluate(() => window.axe_result);
  assert.equal(result.error, undefined, 'axe-core ran');
  assert.deepEqual(result.violations, [], 'axe-core finds no WCAG A or AA violation');
}

// ---------------------------------------------------------------- cases

const cases = {
  async file_page(folder) {
    const photos = tricky_photos();
    const route = expected_route(photos);
    assert.deepEqual(route.coordinates[0], [48.137154, 11.576124]);
    const page = write_page(folder, photos);
    for (const viewport of [{ width: 1280, height: 720 }, { width: 360, height: 640 }, { width: 200, height: 150 }]) {
      await check_page_file(page, route, `file_page_${viewport.width}x${viewport.height}`, { viewport });
    }
  },

  async one_point(folder) {
    const photos = [photo(48.0, 11.0, at(9)), photo(48.0, 11.0, at(10)), photo(48.0, 11.0, at(11))];
    const route = expected_route(photos);
    assert.equal(route.coordinates.length, 1);
    await check_page_file(write_page(folder, photos), route, 'one_point');
  },

  async large_route(folder) {
    const photos = random_walk(100000);
    const route = expected_route(photos);
    assert.equal(route.coordinates.length, 100000);
    const page = write_page(folder, photos);
    const opened = await check_page_file(page, route, 'large_route');
    // For the log only; speed is measured in bench/.
    console.log(`${last_writer_report}; page ${(fs.statSync(page).size / 1e6).toFixed(1)} MB; ` +
                `line drawn ${opened.drawn_ms.toFixed(0)} ms after navigation start`);
  },

  async iframe_file(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const page = write_page(folder, photos);
    const wrapper = path.join(folder, 'article.html');
    fs.writeFileSync(wrapper, iframe_wrapper);
    const allowed = [pathToFileURL(wrapper).href, pathToFileURL(page).href];
    await check_frame(pathToFileURL(wrapper).href, route, { allowed }, 'iframe_file');
  },

  async iframe_server(folder) {
    // A blog that sends no Referer by default: the tile layer must still send one.
    const photos = tricky_photos();
    const route = expected_route(photos);
    write_page(folder, photos);
    fs.writeFileSync(path.join(folder, 'article.html'), iframe_wrapper);
    const server = await serve_files(folder, '127.0.0.1', ['article.html', 'travel_route.html'],
                                     { 'Referrer-Policy': 'no-referrer' });
    const origin = server.origin;
    try {
      const traffic = await check_frame(`${origin}/article.html`, route, {
        allowed: [`${origin}/article.html`, `${origin}/travel_route.html`], own_origins: [origin],
      }, 'iframe_server');
      check_tile_referers(traffic, `${origin}/`, "with the page's origin");
    } finally {
      server.close();
    }
  },

  // A frame that has no size while the map's page starts: hidden until its page has
  // loaded, as in a folded section or a tab opened later, or a frame from another
  // site whose size its own process learns late (Firefox, busy). The view is fitted
  // once the map has a size.
  async iframe_sized_after_load(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const page = write_page(folder, photos);
    const wrapper = path.join(folder, 'article.html');
    fs.writeFileSync(wrapper, article_with('travel_route.html', 'allowfullscreen hidden onload="this.hidden = false"'));
    const allowed = [pathToFileURL(wrapper).href, pathToFileURL(page).href];
    await check_frame(pathToFileURL(wrapper).href, route, { allowed }, 'iframe_sized_after_load');
  },

  async full_screen_page(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const page = write_page(folder, photos);
    // Chromium and WebKit also keep the prefixed API; Firefox has only the standard one.
    const prefixed = { chromium: 'function', firefox: 'undefined', webkit: 'function' }[engine_name];
    const rows = [
      { name: 'standard', init: null, api: ['function', prefixed], full_screen: true },
      // As Safari before 16.4.
      { name: 'prefixed_only', init: unprefixed_api, api: ['undefined', 'function'], full_screen: true,
        needs_prefixed: true },
      // As Safari on iPhone.
      { name: 'no_api', init: unprefixed_api + prefixed_api, api: ['undefined', 'undefined'], full_screen: false },
    ];
    for (const row of rows) {
      if (row.init && !browser.runs_init_scripts) {
        skipped(`the row ${row.name} (the driver cannot take the API away before the page runs)`);
        continue;
      }
      if (row.needs_prefixed && prefixed !== 'function') {
        skipped(`the row ${row.name} (the engine has no prefixed API to leave)`);
        continue;
      }
      await in_row(row.name, () => check_page_file(page, route, `full_screen_page_${row.name}`, {
        init: row.init,
        full_screen: row.full_screen,
        exercise: async (opened, name) => {
          assert.deepEqual(await opened.frame.evaluate(() => [typeof document.body.requestFullscreen,
                                                              typeof document.body.webkitRequestFullscreen]),
                           row.api, 'the browser has the API the row stands for');
          if (row.full_screen) {
            await round_trip(opened, name);
          }
        },
      }));
    }
  },

  async full_screen_frame(folder) {
    const photos = tricky_photos();
    const route = expected_route(photos);
    write_page(folder, photos);
    // The map on another site than the blog: 127.0.0.2 and 127.0.0.1 are different hosts.
    const media = await serve_files(folder, '127.0.0.2', ['travel_route.html']);
    const blog = await serve_files(folder, '127.0.0.1', ['article.html', 'travel_route.html']);
    const rows = [
      { name: 'allowfullscreen', attributes: 'allowfullscreen', full_screen: true },  // the help text's
      { name: 'allow_fullscreen', attributes: 'allow="fullscreen"', full_screen: true },
      { name: 'no_attribute', attributes: '', full_screen: false },
      // The map on the blog's own site: its default allows full screen to its own frames.
      { name: 'same_site_no_attribute', attributes: '', full_screen: true, same_site: true },
    ];
    try {
      for (const row of rows) {
        const map_address = `${row.same_site ? blog.origin : media.origin}/travel_route.html`;
        fs.writeFileSync(path.join(folder, 'article.html'), article_with(map_address, row.attributes));
        await in_row(row.name, () => check_frame(`${blog.origin}/article.html`, route, {
          allowed: [`${blog.origin}/article.html`, map_address],
          own_origins: [blog.origin, media.origin],
          full_screen: row.full_screen,
          exercise: async (opened, name) => {
            assert.equal(await opened.frame.evaluate(() => document.fullscreenEnabled), row.full_screen,
                         'the frame may go full screen exactly when its row says so');
            if (row.full_screen) {
              await round_trip(opened, name);
            }
          },
        }, `full_screen_frame_${row.name}`));
      }
    } finally {
      blog.close();
      media.close();
    }
  },

  async full_screen_keyboard(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    await check_page_file(write_page(folder, photos), route, 'full_screen_keyboard', {
      exercise: async (opened, name) => {
        const order = [];
        while (order.length < 6 && order.at(-1) !== 'a.full-screen-button') {
          await opened.press('Tab');
          order.push(await opened.frame.evaluate(() => {
            const e = document.activeElement;
            return e.id ? `${e.tagName.toLowerCase()}#${e.id}` : `${e.tagName.toLowerCase()}.${e.classList[0]}`;
          }));
        }
        assert.deepEqual(order, ['div#map', 'a.leaflet-control-zoom-in', 'a.leaflet-control-zoom-out',
                                 'a.full-screen-button'], 'Tab reaches the control right after the zoom buttons');
        await full_screen_steps([['enter', true], ['space', false], ['space', true], ['escape', false]])(opened, name);
      },
    });
  },

  async focus_ring(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const page = write_page(folder, photos);
    fs.writeFileSync(path.join(folder, 'article.html'), iframe_wrapper);
    const wrapper = pathToFileURL(path.join(folder, 'article.html')).href;
    await in_row('page', () => check_page_file(page, route, 'focus_ring_page', {
      exercise: (opened, name) => check_focus_ring(opened, folder, name),
    }));
    await in_row('frame', () => check_frame(wrapper, route, {
      allowed: [wrapper, pathToFileURL(page).href],
      exercise: (opened, name) => check_focus_ring(opened, folder, name),
    }, 'focus_ring_frame'));
  },

  async accessible_map(folder) {
    for (const [name, photos] of [['route', day_trip_photos()], ['one_point', [photo(43.3188, 11.3308, at(9))]]]) {
      const route = expected_route(photos);
      const row_folder = path.join(folder, name);
      fs.mkdirSync(row_folder);
      const page = write_page(row_folder, photos);
      fs.writeFileSync(path.join(row_folder, 'article.html'), iframe_wrapper);
      const wrapper = pathToFileURL(path.join(row_folder, 'article.html')).href;
      await in_row(`${name} page`, () => check_page_file(page, route, `accessible_map_${name}`, {
        exercise: (opened) => check_accessible_map(opened, route),
      }));
      await in_row(`${name} frame`, () => check_frame(wrapper, route, {
        allowed: [wrapper, pathToFileURL(page).href],
        exercise: (opened) => check_accessible_map(opened, route),
      }, `accessible_map_${name}_frame`));
    }
  },

  async axe_checks(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const page = write_page(folder, photos);
    // A wide window, and a phone's width, where the page reflows.
    for (const viewport of [{ width: 1280, height: 720 }, { width: 320, height: 640 }]) {
      await in_row(`${viewport.width}x${viewport.height}`, () => check_page_file(page, route, 'axe', {
        viewport, exercise: check_axe,
      }));
    }
  },

  // The map starts at the fitted view: every tile it asks for is one of the final view.
  async first_view_tiles(folder) {
    const photos = tuscany_photos();
    const route = expected_route(photos);
    const watched = with_script_first(write_page(folder, photos), image_watch, 'watched.html');
    const opened = await open(pathToFileURL(watched).href, { tile_image: grey_tile });
    try {
      check_map(await map_facts(opened.frame, route), route, opened.traffic);
      const view = await opened.frame.evaluate(() => {
        const size = 256;
        const pixels = travel_map.getPixelBounds();
        return { zoom: travel_map.getZoom(),
                 min: pixels.min.divideBy(size).floor(), max: pixels.max.divideBy(size).ceil().subtract([1, 1]),
                 asked: window.images_asked };
      });
      assert.ok(view.zoom < 12, `a route wider than zoom 12 shows (at zoom ${view.zoom})`);
      const in_view = (address) => {
        const [, z, x, y] = /\/(\d+)\/(\d+)\/(\d+)\.png$/.exec(address).map(Number);
        return z === view.zoom && x >= view.min.x && x <= view.max.x && y >= view.min.y && y <= view.max.y;
      };
      const in_page = view.asked.filter((address) => tile_pattern.test(address));
      const on_network = browser.sees_network ? opened.traffic.tiles.map((tile) => tile.url) : [];
      const asked = [...in_page, ...on_network];
      const view_tiles = (view.max.x - view.min.x + 1) * (view.max.y - view.min.y + 1);
      console.log(`first_view_tiles: ${in_page.length} tiles set in the page, ` +
                  `${browser.sees_network ? on_network.length : 'unseen'} asked on the network, ` +
                  `${view_tiles} in the final view at zoom ${view.zoom}`);
      assert.ok(asked.length > 0, 'the map asks for tiles');
      assert.deepEqual(asked.filter((address) => !in_view(address)), [], 'tiles asked outside the final view');
    } finally {
      await opened.close();
    }
  },

  // Space acts on the zoom buttons as Enter does, as on the full-screen button.
  async zoom_keys(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    await check_page_file(write_page(folder, photos), route, 'zoom_keys', {
      exercise: async (opened) => {
        const start = await opened.frame.evaluate(() => travel_map.getZoom());
        const steps = [['a.leaflet-control-zoom-in', 'Space', 1], ['a.leaflet-control-zoom-out', 'Space', 0],
                       ['a.leaflet-control-zoom-out', 'Enter', -1], ['a.leaflet-control-zoom-in', 'Space', 0]];
        for (const [selector, key, change] of steps) {
          const step = `${key} on ${selector}`;
          if (!await opened.frame.evaluate((s) => document.activeElement === document.querySelector(s), selector)) {
            await tab_to(opened, selector, 6);
          }
          await opened.press(key);
          await opened.frame.wait_for((zoom) => travel_map.getZoom() === zoom, start + change, { timeout: 10000 })
            .catch(async () => assert.fail(`${step}: the zoom is ${await opened.frame.evaluate(() =>
              travel_map.getZoom())}, not ${start + change}`));
          await wait_until_still(opened.frame);
          assert.ok(await opened.frame.evaluate((s) => document.activeElement === document.querySelector(s), selector),
                    `${step}: the button keeps the focus`);
          assert.equal(await opened.frame.evaluate(() => location.hash), '', `${step}: the link is not followed`);
        }
      },
    });
  },

  // Asked for less motion, the map zooms and shows tiles without animation; otherwise it animates.
  async reduced_motion(folder) {
    if (!browser.emulates_reduced_motion) {
      skipped('reduced motion (the driver cannot ask the page for it)');
      return;
    }
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const page = write_page(folder, photos);
    for (const reduced of [false, true]) {
      await in_row(reduced ? 'reduced' : 'no preference', () => check_page_file(page, route, 'reduced_motion', {
        reduced_motion: reduced,
        exercise: async (opened) => {
          await opened.frame.evaluate(() => {
            window.zoom_animated = false;
            const pane = travel_map.getPane('mapPane');
            new MutationObserver(() => {
              window.zoom_animated ||= pane.classList.contains('leaflet-zoom-anim');
            }).observe(pane, { attributes: true, attributeFilter: ['class'] });
          });
          await tab_to(opened, 'a.leaflet-control-zoom-in');
          for (const key of ['Enter', 'Tab', 'Enter']) {
            const zoom = await opened.frame.evaluate(() => travel_map.getZoom());
            await opened.press(key);
            if (key === 'Enter') {
              await opened.frame.wait_for((z) => travel_map.getZoom() !== z, zoom, { timeout: 10000 });
              await wait_until_still(opened.frame);
            }
          }
          const seen = await opened.frame.evaluate(() => ({
            zoom: window.zoom_animated,
            fade: travel_map.getContainer().classList.contains('leaflet-fade-anim'),
          }));
          assert.deepEqual(seen, { zoom: !reduced, fade: !reduced }, 'zoom and fade animated unless asked not to');
        },
      }));
    }
  },

  // The error checks above can fail: errors made on purpose reach them, in each engine
  // by the way its driver has.
  async errors_are_heard(folder) {
    const photos = day_trip_photos();
    const route = expected_route(photos);
    const opened = await open(pathToFileURL(write_page(folder, photos)).href);
    try {
      check_map(await map_facts(opened.frame, route), route, opened.traffic);
      // From a script of the page's own, though WebKitGTK still gives a page from a file:
      // address its uncaught errors only as "Script error.".
      await opened.frame.evaluate(() => {
        const script = document.createElement('script');
        script.textContent = "setTimeout(function () { throw new Error('thrown on purpose'); });" +
                             "console.error('logged on purpose');";
        document.body.appendChild(script);
      });
      const heard = async () => (browser.sees_console ? opened.traffic.errors :
        await opened.frame.evaluate(() => window.errors_after_load)).join('\n');
      const give_up = Date.now() + 10000;
      const thrown = engine_name === 'webkit' ? /page error: Script error\./ : /thrown on purpose/;
      while (!thrown.test(await heard()) || !/logged on purpose/.test(await heard())) {
        assert.ok(Date.now() < give_up, `the errors made on purpose were not heard: ${await heard()}`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const facts = await map_facts(opened.frame, route);
      assert.throws(() => check_map(facts, route, opened.traffic), /console or page errors/);
    } finally {
      await opened.close();
    }
  },

  async loopback_page(folder) {
    // Full screen as from a file: the address, one drawn from all of 127.0.0.0/8, is as
    // much the page's own origin and as secure a context as 127.0.0.1.
    await check_loopback(folder, tricky_photos(), 'loopback_page',
                         full_screen_steps([['click', true], ['escape', false]]));
  },

  async loopback_large_route(folder) {
    const opened = await check_loopback(folder, random_walk(100000), 'loopback_large_route');
    console.log(`line drawn ${opened.drawn_ms.toFixed(0)} ms after navigation start`);
  },

  async sample_photos(folder) {
    assert.ok(photos_folder && fs.existsSync(photos_folder), `no sample photos at ${photos_folder}`);
    for (const name of fs.readdirSync(photos_folder)) {
      fs.copyFileSync(path.join(photos_folder, name), path.join(folder, name));
    }
    const photos = sample_photos(folder);
    assert.ok(photos.length >= 2, 'the sample photos have positions');
    const route = expected_route(photos);
    const page = run_writer(folder, '--photos');
    // exiftool's own arithmetic may differ from the program's in the last bits.
    await check_page_file(page, route, 'sample_photos', { tolerance: 1e-9 });
  },
};

// The cases of a confined browser (--confined): the sample photos in a folder of the
// home, the page handed to the browser as the program hands it over, and the route
// drawn from what the browser was given.
const confined_cases = {
  async confined_hand_off(work) {
    const folder = fs.mkdtempSync(path.join(confined.home, 'Pictures', 'trip-'));
    for (const name of fs.readdirSync(photos_folder).filter((n) => n.endsWith('.jpg'))) {
      fs.copyFileSync(path.join(photos_folder, name), path.join(folder, name));
    }
    const photos = sample_photos(folder);
    assert.ok(photos.length >= 2, 'the sample photos have positions');
    const route = expected_route(photos);
    // The program's user is the confined browser's: the same home, its caches and
    // settings in the home's hidden folders.
    const home_env = { HOME: confined.home, XDG_CACHE_HOME: undefined, XDG_CONFIG_HOME: undefined,
                       XDG_DATA_HOME: undefined };
    const served = await hand_over(folder, work, ['--serve', folder, '--photos'], home_env);
    try {
      // Whatever the browser is handed is opened: a file it cannot see fails here.
      const handed = new URL(served.address);
      let opened;
      try {
        opened = await open(served.address,
                            { own_origins: handed.protocol === 'http:' ? [handed.origin] : [] });
      } catch (error) {
        throw new Error(`the confined browser did not draw the route from ${served.address}`,
                        { cause: error });
      }
      try {
        // Not the page in the photo folder: OpenStreetMap refuses tiles to a page from disk.
        assert.match(await opened.top.evaluate(() => location.href),
                     /^http:\/\/127\.\d+\.\d+\.\d+:\d+\/[0-9a-f]{32}\/travel_route\.html$/,
                     'the page comes from the preview');
        check_map(await map_facts(opened.frame, route), route, opened.traffic, { tolerance: 1e-9 });
        await screenshot(opened, 'confined_hand_off');
      } finally {
        await opened.close();
      }
    } finally {
      await served.stop();
    }
  },
};

async function check_frame(url, route, options, name) {
  const opened = await open(url, options);
  const check = async () => {
    const facts = await map_facts(opened.frame, route);
    check_map(facts, route, opened.traffic, options);
    const outer = await opened.top.evaluate(() => {
      const box = document.querySelector('iframe').getBoundingClientRect();
      return { width: box.width, height: box.height, body: document.body.clientWidth };
    });
    assert.equal(outer.height, 500);
    assert.equal(outer.width, outer.body, 'the frame is as wide as the article');
    assert.deepEqual(facts.window, { width: outer.width, height: outer.height }, 'the map fills the frame');
  };
  try {
    assert.ok(!opened.frame.is_top, 'the page is in a frame');
    await check();
    await screenshot(opened, name);
    if (options.exercise) {
      await options.exercise(opened, name);
      await check();
    }
    return opened.traffic;
  } finally {
    await opened.close();
  }
}

// Runs one row of a table of cases, naming it in a failure.
async function in_row(name, check) {
  try {
    return await check();
  } catch (error) {
    error.message = `${name}: ${error.message}`;
    error.stack = `${name}: ${error.stack}`;
    throw error;
  }
}

const run_cases = confined_run ? confined_cases : cases;
const unknown = case_names.filter((name) => !Object.hasOwn(run_cases, name));
if (unknown.length) {
  console.error(`unknown case ${unknown.join(', ')}; known: ${Object.keys(run_cases).join(', ')}`);
  process.exit(2);
}
// One failing case does not hide the others' results.
const failed = [];
try {
  for (const case_name of case_names.length ? case_names : Object.keys(run_cases)) {
    const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'orvella-page-'));
    const started = Date.now();
    try {
      await run_cases[case_name](folder);
      console.log(`${case_name}: passed in ${engine_name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (error) {
      failed.push(case_name);
      // A driver's "Waiting failed" keeps what failed in its cause.
      const cause = error.cause ? `\ncaused by: ${error.cause.stack ?? error.cause}` : '';
      console.error(`${case_name}: FAILED in ${engine_name}: ${error.stack}${cause}`);
    } finally {
      fs.rmSync(folder, { recursive: true, force: true });
    }
  }
} finally {
  await browser.close();
}
console.log(`${engine_name}: ${failed.length ? `failed: ${failed.join(', ')}` : 'all passed'} ` +
            `in ${process.uptime().toFixed(0)} s, launch included`);
process.exitCode = failed.length ? 1 : 0;

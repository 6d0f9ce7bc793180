// Another local user's attack on the preview, in Chromium: once a preview server has
// stopped, a listener of the attacker's own takes its address and port, and a reload
// of the old tab registers the attacker's service worker for that origin. The next
// start's page must come from the program, not through that worker. Chromium runs
// with a proxy that refuses everything, so the page is reached only if Chromium goes
// to the loopback address directly.
//
//   node planted_service_worker.mjs WRITE_ROUTE_PAGE
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [writer] = process.argv.slice(2);
if (!writer) {
  console.error('usage: node planted_service_worker.mjs WRITE_ROUTE_PAGE');
  process.exit(2);
}

const as_root = typeof process.getuid === 'function' && process.getuid() === 0;
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'orvella-planted-worker-'));
process.once('exit', () => fs.rmSync(work, { recursive: true, force: true }));

// Starts the page writer's server for one start of the program; gives the address the
// stand-in browser was handed and a function that ends that start.
async function start_preview(name, minute) {
  const folder = path.join(work, name);
  const bin = path.join(folder, 'bin');
  fs.mkdirSync(bin, { recursive: true });
  fs.writeFileSync(path.join(folder, 'points.txt'), `48.1 11.5 2024 6 15 10 ${minute} 0\n48.2 11.6 2024 6 15 11 0 0\n`);
  fs.writeFileSync(path.join(bin, 'xdg-open'),
                   '#!/bin/sh\nprintf \'%s\\n\' "$@" > "$BROWSER_LOG.part" && mv "$BROWSER_LOG.part" "$BROWSER_LOG"\n',
                   { mode: 0o755 });
  const log = path.join(folder, 'browser.txt');
  const server = spawn(writer, ['--serve', folder, path.join(folder, 'points.txt')], {
    env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, BROWSER_LOG: log },
    stdio: ['pipe', 'ignore', 'inherit'],
  });
  const exited = once(server, 'exit');
  const give_up = Date.now() + 120000;
  while (!fs.existsSync(log)) {
    assert.ok(server.exitCode === null, 'the page writer ended before it handed the page over');
    assert.ok(Date.now() < give_up, 'no address reached the browser');
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const address = fs.readFileSync(log, 'utf8').trim();
  const match = /^http:\/\/(127\.\d+\.\d+\.\d+):(\d+)\/[0-9a-f]{32}\/travel_route\.html$/.exec(address);
  assert.ok(match, `the browser gets a loopback http address, not ${address}`);
  return {
    address,
    host: match[1],
    port: Number(match[2]),
    page: fs.readFileSync(path.join(folder, 'travel_route.html'), 'utf8'),
    stop: async () => {
      server.stdin.end();
      await exited;
    },
  };
}

// What the attacker serves on the old origin: a page that registers a worker which
// answers every later request of that origin itself.
const attacker_page = `<!DOCTYPE html><title>old tab</title>
<script>navigator.serviceWorker.register('/worker.js', { scope: '/' });</script>`;
const worker_script = `self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', (event) => event.waitUntil(self.clients.claim()));
self.addEventListener('fetch', (event) => event.respondWith(new Response(
  '<!DOCTYPE html><title>planted</title><p>through the planted worker: ' + event.request.url,
  { headers: { 'Content-Type': 'text/html' } })));`;

async function listen_as_attacker(host, port) {
  const server = http.createServer((request, response) => {
    if (request.url === '/worker.js') {
      response.writeHead(200, { 'Content-Type': 'text/javascript' });
      response.end(worker_script);
    } else {
      response.writeHead(200, { 'Content-Type': 'text/html' });
      response.end(attacker_page);
    }
  });
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, resolve);
  });
  return () => new Promise((resolve) => { server.closeAllConnections(); server.close(resolve); });
}

// A proxy port that takes connections and closes them at once.
const refusing = net.createServer((socket) => socket.destroy());
await new Promise((resolve) => refusing.listen(0, '127.0.0.1', resolve));

const home = path.join(work, 'home');
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  env: { ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache'),
         XDG_CONFIG_HOME: path.join(home, 'config'), GSETTINGS_BACKEND: 'memory' },
  args: [...(as_root ? ['--no-sandbox'] : []), '--headless', '--disable-gpu', '--disable-quic',
         '--no-first-run', '--disable-background-networking', '--disable-component-update',
         '--disable-sync', `--proxy-server=127.0.0.1:${refusing.address().port}`],
});
try {
  // One profile for both starts, as a user's browser is.
  const context = await browser.newContext({ serviceWorkers: 'allow' });
  const tab = await context.newPage();

  const earlier = await start_preview('earlier', 0);
  const first = await tab.goto(earlier.address, { waitUntil: 'load' });
  assert.equal(first.status(), 200);
  assert.equal(await first.text(), earlier.page, 'the first start serves its page');
  await earlier.stop();

  // The reload of the old tab reaches the attacker, whose worker takes the origin.
  const stop_attacker = await listen_as_attacker(earlier.host, earlier.port);
  await tab.goto(`http://${earlier.host}:${earlier.port}/`, { waitUntil: 'load' });
  await tab.evaluate(() => navigator.serviceWorker.ready);
  await tab.reload({ waitUntil: 'load' });
  assert.ok(await tab.evaluate(() => navigator.serviceWorker.controller !== null),
            'the planted worker controls the old origin');
  await stop_attacker();
  // Still there without its server: the worker answers the old origin by itself.
  const planted = await tab.goto(`http://${earlier.host}:${earlier.port}/anything`, { waitUntil: 'load' });
  assert.match(await planted.text(), /through the planted worker/, 'the worker outlives its server');

  const later = await start_preview('later', 30);
  console.log(`earlier start ${earlier.host}:${earlier.port}, later start ${later.host}:${later.port}`);
  try {
    const response = await tab.goto(later.address, { waitUntil: 'load' });
    const body = await response.text();
    assert.ok(!response.fromServiceWorker(), `the later start's page came through the planted worker: ${body.slice(0, 200)}`);
    assert.equal(response.status(), 200);
    assert.equal(body, later.page, 'the later start serves its own page');
    assert.equal(await tab.evaluate(() => navigator.serviceWorker.controller), null,
                 'a worker controls the later start\'s page');
  } finally {
    await later.stop();
  }
  console.log('ok: the later start\'s page did not pass through the worker planted on the earlier origin');
} finally {
  await browser.close();
  refusing.close();
}

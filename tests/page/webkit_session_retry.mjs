// The WebKitGTK session's bounded wait and its one restart: a stand-in driver whose
// first session never starts (as a loaded machine once had it, the browser never
// coming up), then the real driver. The page case must pass on the second start, and
// the first driver and the browser it had started must be gone.
//
//   node webkit_session_retry.mjs WRITE_ROUTE_PAGE PHOTOS_FOLDER
//
// The stand-in is this file itself, run as `node webkit_session_retry.mjs --driver ARGS`.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

if (process.argv[2] === '--driver') {
  const state = process.env.STAND_IN_STATE;
  if (!fs.existsSync(path.join(state, 'hung'))) {
    fs.writeFileSync(path.join(state, 'hung'), '');
    // Stands for the browser the driver starts: a child in the driver's process group.
    const browser = spawn('sleep', ['600'], { stdio: 'ignore' });
    fs.writeFileSync(path.join(state, 'browser.pid'), `${browser.pid}`);
    const port = Number(process.argv.find((a) => a.startsWith('--port=')).slice('--port='.length));
    http.createServer((request, response) => {
      if (request.url === '/status') {
        response.writeHead(200, { 'Content-Type': 'application/json' });
        response.end(JSON.stringify({ value: { ready: true, message: '' } }));
      }
      // Every other request, the new session's among them, is never answered.
    }).listen(port, '127.0.0.1');
  } else {
    const real = spawn(process.env.STAND_IN_REAL_DRIVER, process.argv.slice(3), { stdio: 'inherit' });
    real.on('exit', (code, signal) => process.exit(code ?? 1));
    for (const name of ['SIGTERM', 'SIGINT']) {
      process.on(name, () => real.kill(name));
    }
  }
} else {
  const [writer, photos] = process.argv.slice(2);
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'orvella-session-retry-'));
  try {
    const bin = path.join(state, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'WebKitWebDriver'),
                     `#!/bin/sh\nexec "${process.execPath}" "${fileURLToPath(import.meta.url)}" --driver "$@"\n`,
                     { mode: 0o755 });
    const real = spawnSync('sh', ['-c', 'command -v WebKitWebDriver'], { encoding: 'utf8' }).stdout.trim();
    assert.ok(real, 'WebKitWebDriver is missing (package webkit2gtk-driver)');
    const run = spawnSync(process.execPath, [path.join(here, 'map_page_in_browsers.mjs'), 'webkit', writer, photos,
                                             'one_point'], {
      encoding: 'utf8',
      // Both waits and a page case, with room to spare; a launch that never ends fails here.
      timeout: 400000,
      env: { ...process.env, PATH: `${bin}:${process.env.PATH}`, STAND_IN_STATE: state, STAND_IN_REAL_DRIVER: real,
             ORVELLA_WEBKIT_SESSION_WAIT_MS: '5000' },
    });
    process.stdout.write(run.stdout);
    process.stderr.write(run.stderr);
    assert.ok(fs.existsSync(path.join(state, 'hung')), 'the stand-in driver was never started');
    assert.match(run.stdout, /no answer within 5 s.*; display, driver and browser started again/);
    assert.equal(run.status, 0, 'the page case passes on the second start');
    const browser = Number(fs.readFileSync(path.join(state, 'browser.pid'), 'utf8'));
    // Ended, or ended and not yet reaped.
    const stat = path.join('/proc', `${browser}`, 'stat');
    const alive = fs.existsSync(stat) && !/^\d+ \(.*\) Z/.test(fs.readFileSync(stat, 'utf8'));
    assert.equal(alive, false, 'the browser of the hung session is gone');
    console.log('the hung session was ended, and the second start passed');
  } finally {
    fs.rmSync(state, { recursive: true, force: true });
  }
}

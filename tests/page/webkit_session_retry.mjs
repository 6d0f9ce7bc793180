// The WebKitGTK launch's bounded wait for its session and its one fresh start,
// with a stand-in for WebKitWebDriver: its first session never starts (as a loaded
// machine has it now and then: the driver runs, the browser never comes), its
// second starts at once. The launch must give up on the first within its wait, end
// that driver and the browser it had started, and come up with the second; closing
// the browser ends the second driver and its browser too. No real browser takes part,
// so that the test shows the launch's own logic and nothing else.
//
//   node webkit_session_retry.mjs
//
// The stand-in is this file itself, run as `node webkit_session_retry.mjs --driver ARGS`.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

// Ended, or ended and not yet reaped.
function gone(pid) {
  const stat = path.join('/proc', `${pid}`, 'stat');
  try {
    return /^\d+ \(.*\) Z/.test(fs.readFileSync(stat, 'utf8'));
  } catch {
    return true;
  }
}

// Waits up to 10 s for `pid` to be gone; says whether it went.
async function goes(pid) {
  for (const give_up = Date.now() + 10000; Date.now() < give_up;) {
    if (gone(pid)) {
      return true;
    }
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  return gone(pid);
}

if (process.argv[2] === '--driver') {
  const state = process.env.STAND_IN_STATE;
  const first = !fs.existsSync(path.join(state, 'first.pid'));
  // Stands for the browser the driver starts: a child in the driver's process group.
  const browser = spawn('sleep', ['600'], { stdio: 'ignore' });
  fs.writeFileSync(path.join(state, first ? 'first.pid' : 'second.pid'), `${browser.pid}`);
  const port = Number(process.argv.find((a) => a.startsWith('--port=')).slice('--port='.length));
  const answer = (response, value) => {
    response.writeHead(200, { 'Content-Type': 'application/json' });
    response.end(JSON.stringify({ value }));
  };
  http.createServer((request, response) => {
    if (request.url === '/status') {
      answer(response, { ready: true, message: '' });
    } else if (!first && request.method === 'POST' && request.url === '/session') {
      answer(response, { sessionId: 'stand-in', capabilities: {} });
    } else if (!first && request.method === 'DELETE' && request.url === '/session/stand-in') {
      answer(response, null);
    }
    // The first driver's new session, and anything unknown, is never answered.
  }).listen(port, '127.0.0.1');
} else {
  const state = fs.mkdtempSync(path.join(os.tmpdir(), 'orvella-session-retry-'));
  try {
    const bin = path.join(state, 'bin');
    fs.mkdirSync(bin);
    fs.writeFileSync(path.join(bin, 'WebKitWebDriver'),
                     `#!/bin/sh\nexec "${process.execPath}" "${fileURLToPath(import.meta.url)}" --driver "$@"\n`,
                     { mode: 0o755 });
    process.env.PATH = `${bin}:${process.env.PATH}`;
    process.env.STAND_IN_STATE = state;
    process.env.ORVELLA_WEBKIT_SESSION_WAIT_MS = '3000';
    const said = [];
    const log = console.log;
    console.log = (...parts) => { said.push(parts.join(' ')); log(...parts); };
    const { launch } = await import('./browser_engines.mjs');

    const started = Date.now();
    const browser = await launch('webkit');
    const took_ms = Date.now() - started;
    assert.ok(fs.existsSync(path.join(state, 'second.pid')), 'the launch never started a second driver');
    assert.ok(said.some((line) => /no answer within 3 s .*; display, driver and browser started again/.test(line)),
              `the launch says why it started again: ${said.join('\n')}`);
    assert.ok(took_ms < 60000, `the first session's wait is bounded (${took_ms} ms)`);
    const first = Number(fs.readFileSync(path.join(state, 'first.pid'), 'utf8'));
    assert.ok(await goes(first), 'the browser of the hung session is gone');
    const second = Number(fs.readFileSync(path.join(state, 'second.pid'), 'utf8'));
    assert.ok(!gone(second), 'the second driver\'s browser runs');
    await browser.close();
    assert.ok(await goes(second), 'closing ends the second driver\'s browser');
    log(`the hung session was given up after 3 s and ended; the second started (${took_ms} ms in all)`);
  } finally {
    fs.rmSync(state, { recursive: true, force: true });
  }
}

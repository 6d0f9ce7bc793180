// One way to drive each browser engine the page tests run in: Chromium through
// playwright-core, Firefox ESR through puppeteer-core over WebDriver BiDi, WebKitGTK
// through its own W3C WebDriver server. Every engine gives the same small surface:
//
//   const browser = await launch(name, { wrap })
//   const tab = await browser.open(url, { viewport, init, tile_pattern, own_origins, tile_image })
//   tab.traffic         { tiles: [{ url, referer }], requests: [url], errors: [text] }
//                       (tile requests answered with `tile_image`, a PNG, or else refused)
//   tab.response        { status, url, body } of the navigation, or null; body null
//                       where the driver cannot give the bytes
//   tab.top, tab.frame  the top window and the frame holding the map (the same for a
//                       page alone), each with evaluate(fn, arg), wait_for(fn, arg,
//                       { polling, timeout }), click(selector) and accessible(selector, wanted):
//                       the element's role and name as the engine's accessibility tree
//                       has them, and its description where the driver gives it
//   tab.press(key)      'Tab', 'Enter', 'Space' or 'Escape', as a reader's key press
//   tab.screenshot(file), tab.close(), browser.close()
//
// `wrap`, where given, makes the command that starts the browser from the browser's
// own binary (a script that starts it in a sandbox, say); Chromium and Firefox only.
//
// `open` also takes `reduced_motion` (the page is told the reader asked for less
// motion), where the driver `emulates_reduced_motion`. Each engine says what its
// driver can see: `sees_network` (every request and its headers),
// `sees_console` (console messages and uncaught errors), `runs_init_scripts`
// (a script in every frame before the page's own).
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';

// Only root needs the browsers' own sandboxes switched off.
const as_root = typeof process.getuid === 'function' && process.getuid() === 0;

// A home of its own for each launch, removed with it: the browsers' caches, settings
// and shader caches stay out of the user's.
function private_home() {
  const home = fs.mkdtempSync(path.join(os.tmpdir(), 'orvella-browser-home-'));
  process.once('exit', () => fs.rmSync(home, { recursive: true, force: true }));
  return {
    env: { ...process.env, HOME: home, XDG_CACHE_HOME: path.join(home, 'cache'),
           XDG_CONFIG_HOME: path.join(home, 'config'), XDG_DATA_HOME: path.join(home, 'data'),
           GSETTINGS_BACKEND: 'memory' },
    remove: () => fs.rmSync(home, { recursive: true, force: true }),
  };
}

export const engine_names = ['chromium', 'firefox', 'webkit'];

export async function launch(name, { wrap = null } = {}) {
  const launchers = { chromium: launch_chromium, firefox: launch_firefox, webkit: launch_webkit };
  if (!launchers[name]) {
    throw new Error(`unknown browser engine '${name}'; known: ${engine_names.join(', ')}`);
  }
  if (wrap && name === 'webkit') {
    throw new Error('WebKitWebDriver starts MiniBrowser itself: it cannot be wrapped');
  }
  return launchers[name](wrap ?? ((binary) => binary));
}

// Waits for `condition` by asking again every `interval` ms.
async function poll(condition, { interval = 20, timeout = 60000, what = 'a condition' } = {}) {
  const give_up = Date.now() + timeout;
  for (;;) {
    const value = await condition();
    if (value) {
      return value;
    }
    if (Date.now() > give_up) {
      throw new Error(`timed out after ${timeout} ms waiting for ${what}`);
    }
    await new Promise((resolve) => setTimeout(resolve, interval));
  }
}

// ---------------------------------------------------------------- Chromium

async function launch_chromium(wrap) {
  const { chromium } = await import('playwright-core');
  const home = private_home();
  const browser = await chromium.launch({
    executablePath: wrap('/usr/bin/chromium'),
    env: home.env,
    // Playwright gives every launch a fresh profile of its own (--user-data-dir).
    args: [...(as_root ? ['--no-sandbox'] : []), '--headless', '--disable-gpu', '--disable-quic',
           '--no-first-run', '--disable-background-networking', '--disable-component-update',
           '--disable-sync'],
  });
  const frame_of = (frame, page) => ({
    is_top: frame === page.mainFrame(),
    evaluate: (fn, arg) => frame.evaluate(fn, arg),
    wait_for: (fn, arg, { polling = 'raf', timeout = 60000 } = {}) =>
      frame.waitForFunction(fn, arg, { polling, timeout }),
    click: (selector) => frame.click(selector),
    // From Chromium's own accessibility tree, the one screen readers are given.
    async accessible(selector) {
      const cdp = await page.context().newCDPSession(page);
      try {
        const marker = `orvella-${Math.random().toString(36).slice(2)}`;
        await frame.evaluate(([s, m]) => document.querySelector(s).setAttribute('data-accessible', m),
                             [selector, marker]);
        const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true });
        const find = (node) => {
          const attributes = node.attributes ?? [];
          if (attributes.some((value, i) => i % 2 === 1 && value === marker && attributes[i - 1] === 'data-accessible')) {
            return node;
          }
          for (const child of [...(node.children ?? []), ...(node.contentDocument ? [node.contentDocument] : [])]) {
            const found = find(child);
            if (found) {
              return found;
            }
          }
          return null;
        };
        const node = find(root);
        await frame.evaluate((s) => document.querySelector(s).removeAttribute('data-accessible'), selector);
        if (!node) {
          throw new Error(`no ${selector} in the DOM tree Chromium gives`);
        }
        const { nodes } = await cdp.send('Accessibility.getPartialAXTree', { backendNodeId: node.backendNodeId,
                                                                             fetchRelatives: false });
        const own = nodes.find((n) => n.backendDOMNodeId === node.backendNodeId) ?? nodes[0];
        return { role: own.role?.value, name: own.name?.value, description: own.description?.value ?? '' };
      } finally {
        await cdp.detach();
      }
    },
  });
  return {
    name: 'chromium',
    emulates_reduced_motion: true,
    sees_network: true,
    sees_console: true,
    runs_init_scripts: true,
    async open(url, { viewport, init, tile_pattern, own_origins, tile_image = null, reduced_motion = false }) {
      const context = await browser.newContext({ viewport, reducedMotion: reduced_motion ? 'reduce' : 'no-preference' });
      if (init) {
        await context.addInitScript(init);
      }
      const page = await context.newPage();
      const traffic = { tiles: [], requests: [], errors: [] };
      await context.route(/^https?:/, async (route) => {
        const request = route.request();
        if (tile_pattern.test(request.url())) {
          traffic.tiles.push({ url: request.url(), referer: await request.headerValue('referer') });
          await (tile_image ? route.fulfill({ status: 200, contentType: 'image/png', body: tile_image })
            : route.abort());
        } else if (own_origins.some((origin) => request.url().startsWith(`${origin}/`))) {
          await route.continue();
        } else {
          await route.abort();
        }
      });
      context.on('request', (request) => traffic.requests.push(request.url()));
      page.on('console', (message) => {
        const source = message.location().url;
        const tile_failure = /^Failed to load resource/.test(message.text()) && tile_pattern.test(source);
        if (message.type() === 'error' && !tile_failure) {
          traffic.errors.push(`console: ${message.text()} (${source})`);
        }
      });
      page.on('pageerror', (error) => traffic.errors.push(`page error: ${error.message}`));
      const response = await page.goto(url, { waitUntil: 'load', timeout: 120000 });
      const frames = page.frames();
      const map_frame = frames.length > 1 ? frames.find((f) => f !== page.mainFrame()) : page.mainFrame();
      return {
        traffic,
        response: { status: response.status(), url: response.url(), body: await response.body() },
        top: frame_of(page.mainFrame(), page),
        frame: frame_of(map_frame, page),
        async press(key) {
          if (key !== 'Escape') {
            await page.keyboard.press(key);
            return;
          }
          // Playwright's keyboard.press('Escape') leaves out the key's native code.
          // Chromium's own Escape handling, which takes a real key press out of full
          // screen before the page sees it, passes such a key on to the page as an
          // ordinary keydown, and the map stays in full screen (measured with Chromium
          // 156 headless). The same key sent with the native code that a key from the
          // system carries is taken by the browser as a reader's Escape.
          const cdp = await context.newCDPSession(page);
          const escape = { key: 'Escape', code: 'Escape', windowsVirtualKeyCode: 27, nativeVirtualKeyCode: 27 };
          await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...escape });
          await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...escape });
          await cdp.detach();
        },
        screenshot: (file) => page.screenshot({ path: file }),
        close: () => context.close(),
      };
    },
    async close() {
      await browser.close();
      home.remove();
    },
  };
}

// ---------------------------------------------------------------- Firefox ESR

// Debian's Firefox ESR, or the one ORVELLA_FIREFOX names (another ESR, unpacked
// somewhere of its own).
function firefox_binary() {
  const binary = process.env.ORVELLA_FIREFOX || '/usr/bin/firefox-esr';
  if (!fs.existsSync(binary)) {
    throw new Error(`Firefox not found at ${binary}: install firefox-esr, or point ORVELLA_FIREFOX at a Firefox binary`);
  }
  return binary;
}

async function launch_firefox(wrap) {
  const { default: puppeteer } = await import('puppeteer-core');
  // Nothing may leave the machine: every proxied connection goes to a loopback port
  // that refuses it (loopback itself is never proxied). Firefox's own background
  // services, which no page asks for, end there too.
  const refuse = await refusing_port();
  const home = private_home();
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: wrap(firefox_binary()),
    headless: true,
    env: home.env,
    extraPrefsFirefox: {
      'network.proxy.type': 1,
      'network.proxy.http': '127.0.0.1',
      'network.proxy.http_port': refuse.port,
      'network.proxy.ssl': '127.0.0.1',
      'network.proxy.ssl_port': refuse.port,
      'network.proxy.no_proxies_on': '127.0.0.1, 127.0.0.2',
      // The site icon is the browser's request, not the page's.
      'browser.chrome.site_icons': false,
      'full-screen-api.transition-duration.enter': '0 0',
      'full-screen-api.transition-duration.leave': '0 0',
      'full-screen-api.warning.timeout': 0,
    },
  });
  // Waiting and clicking are built on plain evaluation and the mouse: puppeteer's own
  // waitForFunction makes its function with Function(), which Firefox ESR 140 refuses
  // under the preview's Content-Security-Policy, and its click in a frame asks for
  // the frame's element by a locator that ESR 140 does not know.
  const frame_of = (frame, page) => ({
    is_top: frame === page.mainFrame(),
    evaluate: (fn, arg) => frame.evaluate(fn, arg),
    wait_for: (fn, arg, { polling = 'raf', timeout = 60000 } = {}) =>
      poll(() => frame.evaluate(fn, arg), { interval: polling === 'raf' ? 16 : polling, timeout,
                                            what: `${fn}`.slice(0, 200) }),
    async click(selector) {
      if (frame === page.mainFrame()) {
        await frame.click(selector);
        return;
      }
      const inside = await frame.evaluate((s) => {
        const box = document.querySelector(s)?.getBoundingClientRect();
        return box && { x: box.x + box.width / 2, y: box.y + box.height / 2 };
      }, selector);
      if (!inside) {
        throw new Error(`no ${selector} in the frame`);
      }
      // The pages these tests open have one frame.
      const origin = await page.mainFrame().evaluate(() => {
        const frames = document.querySelectorAll('iframe');
        if (frames.length !== 1) {
          return null;
        }
        const box = frames[0].getBoundingClientRect();
        const style = getComputedStyle(frames[0]);
        return { x: box.x + frames[0].clientLeft + parseFloat(style.paddingLeft),
                 y: box.y + frames[0].clientTop + parseFloat(style.paddingTop) };
      });
      if (!origin) {
        throw new Error('a click in a frame needs a page with exactly one frame');
      }
      await page.mouse.click(origin.x + inside.x, origin.y + inside.y);
    },
    // Firefox's accessibility tree, asked over WebDriver BiDi for the elements with a
    // role and name: it gives elements, not the names it has, so `wanted` is what it
    // is asked whether the element has; no description.
    async accessible(selector, wanted) {
      const is_it = async (query) => {
        for (const handle of await frame.$$(`::-p-aria(${query})`)) {
          if (await handle.evaluate((e, s) => e === document.querySelector(s), selector)) {
            return true;
          }
        }
        return false;
      };
      const role = await is_it(`[role="${wanted.role}"]`) ? wanted.role : `not ${wanted.role}`;
      const name = await is_it(`[name=${JSON.stringify(wanted.name)}][role="${wanted.role}"]`) ? wanted.name
        : `not ${JSON.stringify(wanted.name)}`;
      return { role, name, description: undefined };
    },
  });
  return {
    name: 'firefox',
    sees_network: true,
    sees_console: true,
    runs_init_scripts: true,
    async open(url, { viewport, init, tile_pattern, own_origins, tile_image = null }) {
      const context = await browser.createBrowserContext();
      const page = await context.newPage();
      await set_viewport(page, viewport);
      if (init) {
        await page.evaluateOnNewDocument(init);
      }
      const traffic = { tiles: [], requests: [], errors: [] };
      await page.setRequestInterception(true);
      page.on('request', (request) => {
        const address = request.url();
        // A data: address is content the page already holds (Leaflet's empty tile), not a request.
        if (!address.startsWith('data:')) {
          traffic.requests.push(address);
        }
        // A request still open when its tab closes is gone by the time it is answered.
        const gone = () => {};
        if (!/^https?:/.test(address)) {
          request.continue().catch(gone);
        } else if (tile_pattern.test(address)) {
          traffic.tiles.push({ url: address, referer: request.headers().referer ?? null });
          (tile_image ? request.respond({ status: 200, contentType: 'image/png', body: tile_image })
            : request.abort()).catch(gone);
        } else if (own_origins.some((origin) => address.startsWith(`${origin}/`))) {
          request.continue().catch(gone);
        } else {
          request.abort().catch(gone);
        }
      });
      page.on('console', (message) => {
        if (message.type() === 'error') {
          traffic.errors.push(`console: ${message.text()} (${message.location().url})`);
        }
      });
      page.on('pageerror', (error) => traffic.errors.push(`page error: ${error.message}`));
      const response = await page.goto(url, { waitUntil: 'load', timeout: 120000 });
      const frames = page.frames();
      const map_frame = frames.length > 1 ? frames.find((f) => f !== page.mainFrame()) : page.mainFrame();
      return {
        traffic,
        // A file: address has no HTTP response.
        response: response && { status: response.status(), url: response.url(), body: await response_body(response) },
        top: frame_of(page.mainFrame(), page),
        frame: frame_of(map_frame, page),
        // Over BiDi, puppeteer knows the space bar by its character.
        press: (key) => page.keyboard.press(key === 'Space' ? ' ' : key),
        screenshot: (file) => page.screenshot({ path: file }),
        close: () => context.close(),
      };
    },
    async close() {
      await browser.close();
      refuse.close();
      home.remove();
    },
  };
}

// puppeteer-core sets the viewport's size and, with it, the screen's orientation.
// Firefox ESR 140 (Debian 12's main archive) has the first command and not the
// second, which these pages never ask about: there the size alone is set, and
// the page must then have it.
async function set_viewport(page, viewport) {
  try {
    await page.setViewport(viewport);
  } catch (error) {
    if (!/unknown command.*emulation\.setScreenOrientationOverride|emulation\.setScreenOrientationOverride.*unknown command/s
      .test(`${error.message}`)) {
      throw error;
    }
    await poll(() => page.evaluate(({ width, height }) => innerWidth === width && innerHeight === height, viewport),
               { timeout: 30000, what: `the page to be ${viewport.width}x${viewport.height}` });
  }
}

// The bytes of a response. Firefox ESR 140 has no BiDi command that gives them
// (network.getData): there the body is null, and the check that needs it says so.
async function response_body(response) {
  try {
    return await response.buffer();
  } catch (error) {
    if (/unknown command.*network\.getData|network\.getData.*unknown command/s.test(`${error.message}`)) {
      return null;
    }
    throw error;
  }
}

// A loopback port that takes connections and closes them at once.
async function refusing_port() {
  const server = net.createServer((socket) => socket.destroy());
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { port: server.address().port, close: () => server.close() };
}

// ---------------------------------------------------------------- WebKitGTK

// MiniBrowser ships inside the WebKitGTK library package, in a folder named for
// the library's API version under the architecture's library folder.
function minibrowser_path() {
  const library_folders = ['/usr/lib', ...fs.readdirSync('/usr/lib').filter((n) => /-linux-gnu/.test(n))
    .map((n) => path.join('/usr/lib', n))];
  const found = library_folders
    .flatMap((folder) => ['webkit2gtk-4.1', 'webkitgtk-6.0', 'webkit2gtk-4.0'].map((n) => path.join(folder, n, 'MiniBrowser')))
    .find((file) => fs.existsSync(file));
  if (!found) {
    throw new Error('MiniBrowser not found: install webkit2gtk-driver, which brings the WebKitGTK library with it');
  }
  return found;
}

// Starts `command` and gives the number it writes on the file descriptor 3 pipe.
async function started_with_number(command, args, env) {
  const child = spawn(command, args, { env, stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (data) => { errors += data; });
  let text = '';
  const number = await new Promise((resolve, reject) => {
    child.stdio[3].on('data', (data) => {
      text += data;
      if (text.includes('\n')) {
        resolve(text.trim());
      }
    });
    child.on('exit', (code) => reject(new Error(`${command} ended (${code}) before it started: ${errors}`)));
  });
  return { child, number };
}

// Children started as the leaders of process groups of their own.
const group_leaders = new WeakSet();

// Ends `child`; one that leads a process group (the driver, with the browser it
// started) ends with everything in its group.
async function stop(child) {
  const running = child.exitCode === null && child.signalCode === null;
  const exited = running ? once(child, 'exit') : null;
  if (group_leaders.has(child)) {
    try {
      process.kill(-child.pid, 'SIGKILL');
    } catch {
      // The whole group has ended.
    }
  } else if (running) {
    child.kill();
  }
  await exited;
}

// How long the first session and the one after a restart may take to start; the
// second is given longer, on a machine that has shown itself busy.
// ORVELLA_WEBKIT_SESSION_WAIT_MS sets the first for the test of the restart.
// The commands of the processes in the process group that `leader` leads.
function group_members(leader) {
  const members = [];
  for (const name of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      // The fields after the command's name, which is in brackets: state, parent, group.
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      const group = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
      if (group === leader.pid) {
        members.push(fs.readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0')[0]);
      }
    } catch {
      // Gone since the listing.
    }
  }
  return members.join(', ') || 'nothing';
}

const session_waits_ms = [Number(process.env.ORVELLA_WEBKIT_SESSION_WAIT_MS) || 60000, 180000];

class DriverTimeout extends Error {}

// A WebDriver command; a wait that runs out is a DriverTimeout.
async function driver_command(base, method, where, body, wait_ms = 0) {
  const abort = new AbortController();
  const timer = wait_ms ? setTimeout(() => abort.abort(), wait_ms) : null;
  try {
    const response = await fetch(`${base}${where}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: abort.signal,
    });
    const { value } = await response.json();
    if (value && value.error) {
      throw new Error(`WebKitWebDriver ${method} ${where}: ${value.error}: ${value.message}`);
    }
    return value;
  } catch (error) {
    if (abort.signal.aborted) {
      throw new DriverTimeout(`WebKitWebDriver ${method} ${where}: no answer within ${wait_ms / 1000} s`);
    }
    throw error;
  } finally {
    clearTimeout(timer);
  }
}

// The driver on a loopback port, leading a process group of its own, so that the
// browser it starts ends with it. It refuses a port in use; one taken a moment ago
// is free unless another program took it since, and then the next try has another.
async function start_driver(env) {
  for (let attempt = 0; attempt < 5; ++attempt) {
    const port = await free_port();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
                        { env, stdio: ['ignore', 'ignore', 'pipe'], detached: true });
    group_leaders.add(child);
    // What the driver and the browser it starts say, for a session that never starts.
    let said = '';
    child.stderr.on('data', (data) => { said = (said + data).slice(-8000); });
    const up = await poll(async () => {
      if (child.exitCode !== null) {
        return 'ended';
      }
      return fetch(`http://127.0.0.1:${port}/status`).then((r) => r.ok && 'up', () => false);
    }, { interval: 50, timeout: 30000, what: 'WebKitWebDriver to listen' })
      .catch(async (error) => { await stop(child); throw error; });
    if (up === 'up') {
      return { child, base: `http://127.0.0.1:${port}`, said: () => said };
    }
  }
  throw new Error('WebKitWebDriver did not start');
}

async function free_port() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A session starts in about a second. Under load one sometimes never starts: the
// driver runs, MiniBrowser never comes, and a second driver on the same display
// fares no better. The session has a bounded wait; after one that runs out, all of
// the launch (display, window manager, driver and browser) is ended and made
// afresh, once. A session refused with an answer is not tried again.
async function launch_webkit() {
  try {
    return await launch_webkit_once(session_waits_ms[0]);
  } catch (error) {
    if (!(error instanceof DriverTimeout)) {
      throw error;
    }
    console.log(`webkit: ${error.message}; display, driver and browser started again`);
    return launch_webkit_once(session_waits_ms[1]);
  }
}

// WebKitGTK has no headless mode, and its full screen takes the screen only under a
// window manager: each launch has a display of its own with openbox on it, so tests
// in parallel never share one.
async function launch_webkit_once(session_wait_ms) {
  const browser_binary = minibrowser_path();
  const display = await started_with_number('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24',
                                                      '-nolisten', 'tcp'], process.env);
  const home = private_home();
  const env = { ...home.env, DISPLAY: `:${display.number}`,
                // Root runs WebKitGTK, as Chromium, without its sandbox: bubblewrap's
                // namespaces are not there to be had in every root's setting (a chroot).
                ...(as_root ? { WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS: '1' } : {}) };
  const children = [display.child];
  // The refusing proxy port, once there is one; a port left open would keep this
  // process from ending.
  let refuse = null;
  const stop_all = async () => {
    refuse?.close();
    for (const child of children.reverse()) {
      await stop(child);
    }
    home.remove();
  };
  // Also when the test ends early (a signal, a timeout): nothing of it stays behind.
  process.once('exit', () => children.forEach((child) => {
    try {
      process.kill(group_leaders.has(child) ? -child.pid : child.pid, 'SIGKILL');
    } catch {
      // Ended already.
    }
  }));
  try {
    const window_manager = spawn('openbox', ['--sm-disable'], { env, stdio: ['ignore', 'ignore', 'pipe'] });
    children.push(window_manager);
    let window_manager_said = '';
    window_manager.stderr.on('data', (data) => { window_manager_said += data; });
    // openbox has taken the display once the root window names its manager.
    await poll(async () => {
      if (window_manager.exitCode !== null || window_manager.signalCode !== null) {
        // Its last words may still be on their way through the pipe.
        if (!window_manager.stderr.readableEnded) {
          await Promise.race([once(window_manager.stderr, 'end'), new Promise((done) => setTimeout(done, 2000))]);
        }
        throw new Error(`openbox ended (${window_manager.exitCode ?? window_manager.signalCode}): ${window_manager_said}`);
      }
      const run = spawn('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env, stdio: ['ignore', 'pipe', 'ignore'] });
      let out = '';
      run.stdout.on('data', (d) => { out += d; });
      await once(run, 'exit');
      return /window id/.test(out);
    }, { interval: 50, timeout: 120000, what: 'openbox to manage the display' })
      .catch((error) => { throw new Error(`${error.message}; openbox said: ${window_manager_said}`); });

    refuse = await refusing_port();
    const capabilities = {
      alwaysMatch: {
        'webkitgtk:browserOptions': { binary: browser_binary, args: ['--automation'] },
        // Nothing may leave the machine: the proxies refuse every connection but
        // those to the tests' own loopback servers and the preview's, anywhere in
        // 127.0.0.0/8. Unlike Chromium and Firefox, WebKitGTK sends loopback
        // addresses to a manual proxy unless told not to (GNOME's own proxy
        // settings leave out 127.0.0.0/8 by default).
        proxy: { proxyType: 'manual', httpProxy: `127.0.0.1:${refuse.port}`,
                 sslProxy: `127.0.0.1:${refuse.port}`, noProxy: ['127.0.0.1', '127.0.0.2', '127.0.0.0/8'] },
      },
    };
    const driver = await start_driver(env);
    children.push(driver.child);
    const base = driver.base;
    const session = await driver_command(base, 'POST', '/session', { capabilities }, session_wait_ms)
      .catch((error) => {
        if (error instanceof DriverTimeout) {
          error.message += ` (running then: ${group_members(driver.child)}; the driver said: ` +
                           `${driver.said().slice(-2000) || 'nothing'})`;
        }
        throw error;
      });
    const command = (method, where, body) => driver_command(base, method, where, body);
    const in_session = (method, where, body) => command(method, `/session/${session.sessionId}${where}`, body);
    // Each evaluation starts from the top window and enters the frame it is for.
    const enter = async (frame_index) => {
      await in_session('POST', '/frame', { id: null });
      if (frame_index !== null) {
        await in_session('POST', '/frame', { id: frame_index });
      }
    };
    const frame_of = (frame_index) => {
      // WebDriver's JSON would make -0 into 0, and the route has a -0 to keep.
      const evaluate = async (fn, arg) => {
        await enter(frame_index);
        const text = await in_session('POST', '/execute/sync', {
          script: `const negative_zero = ${JSON.stringify(negative_zero)};
                   const value = (${fn})(JSON.parse(arguments[0], (k, v) => (v === negative_zero ? -0 : v)));
                   return JSON.stringify(value, (k, v) => (Object.is(v, -0) ? negative_zero : v));`,
          args: [JSON.stringify(arg ?? null, (k, v) => (Object.is(v, -0) ? negative_zero : v))],
        });
        return text === null ? undefined : JSON.parse(text, (k, v) => (v === negative_zero ? -0 : v));
      };
      return {
        is_top: frame_index === null,
        evaluate,
        wait_for: (fn, arg, { polling = 'raf', timeout = 60000 } = {}) =>
          poll(() => evaluate(fn, arg), { interval: polling === 'raf' ? 16 : polling, timeout,
                                          what: `${fn}`.slice(0, 200) }),
        async click(selector) {
          await enter(frame_index);
          const element = await in_session('POST', '/element', { using: 'css selector', value: selector });
          await in_session('POST', `/element/${Object.values(element)[0]}/click`, {});
        },
        // WebDriver's computed role and label, which WebKit takes from its accessibility
        // tree; no description.
        async accessible(selector) {
          await enter(frame_index);
          const element = await in_session('POST', '/element', { using: 'css selector', value: selector });
          const id = Object.values(element)[0];
          return { role: await in_session('GET', `/element/${id}/computedrole`),
                   name: await in_session('GET', `/element/${id}/computedlabel`), description: undefined };
        },
      };
    };
    const negative_zero = '-0 (negative zero)';
    const keys = { Tab: '\uE004', Enter: '\uE007', Space: '\uE00D', Escape: '\uE00C' };
    return {
      name: 'webkit',
      sees_network: false,
      sees_console: false,
      runs_init_scripts: false,
      async open(url, { viewport, init }) {
        if (init) {
          throw new Error('WebKitWebDriver cannot run a script before the page\'s own');
        }
        await enter(null);
        await in_session('POST', '/url', { url: 'about:blank' });
        // The window's size is set from outside; the page's is that less the browser's bars.
        let rect = await in_session('POST', '/window/rect', { x: 0, y: 0, ...viewport });
        const inner = await frame_of(null).evaluate(() => ({ width: innerWidth, height: innerHeight }));
        rect = await in_session('POST', '/window/rect', {
          width: viewport.width + rect.width - inner.width, height: viewport.height + rect.height - inner.height,
        });
        await in_session('POST', '/url', { url });
        const frames = await frame_of(null).evaluate(() => window.frames.length);
        return {
          traffic: { tiles: [], requests: [], errors: [] },
          response: null,
          top: frame_of(null),
          frame: frame_of(frames > 0 ? 0 : null),
          async press(key) {
            await in_session('POST', '/actions', {
              actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: keys[key] },
                                                                 { type: 'keyUp', value: keys[key] }] }],
            });
            await in_session('DELETE', '/actions');
          },
          async screenshot(file) {
            await enter(null);
            fs.writeFileSync(file, Buffer.from(await in_session('GET', '/screenshot'), 'base64'));
          },
          async close() {
            await enter(null);
            await in_session('POST', '/url', { url: 'about:blank' });
          },
        };
      },
      async close() {
        await in_session('DELETE', '').catch(() => {});
        await stop_all();
      },
    };
  } catch (error) {
    await stop_all();
    throw error;
  }
}

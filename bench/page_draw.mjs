// Time until a written map page has drawn its route line in headless Chromium:
// from navigation start to the first frame that shows the line at the fitted view.
// Given the address the program serves the same page at, runs alternate between the
// file and the address, and the ratio of the medians is printed too.
//
//   node bench/page_draw.mjs PAGE.html [RUNS] [ADDRESS]
import { chromium } from 'playwright-core';
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const page_file = process.argv[2];
const runs = Number(process.argv[3] ?? 5);
const address = process.argv[4];
if (!page_file) {
  console.error('usage: node bench/page_draw.mjs PAGE.html [RUNS]');
  process.exit(2);
}

// Playwright starts Chromium with a fresh profile of its own.
const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
async function draw_time(url) {
  const context = await browser.newContext({ viewport: { width: 1280, height: 800 } });
  try {
    const page = await context.newPage();
    // No network here: tiles are not part of what is measured.
    await page.route(/^https?:/, (route) => (url.startsWith('http:') && route.request().url() === url
                                             ? route.continue() : route.abort()));
    await page.goto(url, { waitUntil: 'commit' });
    // Drawn means: the line's path is in the document at the final, fitted view,
    // with no zoom animation still running.
    await page.waitForFunction(() => {
      const path = document.querySelector('.leaflet-overlay-pane path');
      const map = window.travel_map;
      if (path === null || (path.getAttribute('d') || '').length < 2 || map === undefined ||
          map.getContainer().classList.contains('leaflet-zoom-anim')) {
        return false;
      }
      let line = null;
      map.eachLayer((layer) => { if (layer instanceof L.Polyline) line = layer; });
      const b = line.getBounds();
      const fitted = L.latLngBounds([b.getSouth() - 0.05, b.getWest() - 0.05],
                                    [b.getNorth() + 0.05, b.getEast() + 0.05]);
      return map.getZoom() === map.getBoundsZoom(fitted);
    }, null, { polling: 'raf', timeout: 60000 });
    return await page.evaluate(() => performance.now());
  } finally {
    await context.close();
  }
}

const file_url = pathToFileURL(resolve(page_file)).href;
const file_times = [];
const served_times = [];
try {
  for (let run = 0; run < runs; ++run) {
    file_times.push(await draw_time(file_url));
    if (address) {
      served_times.push(await draw_time(address));
    }
  }
} finally {
  await browser.close();
}
const median = (times) => [...times].sort((a, b) => a - b)[Math.floor(times.length / 2)];
console.log(`page drawn from file://\t${(median(file_times) / 1000).toFixed(3)} s (median of ${runs})`);
if (address) {
  console.log(`page drawn from loopback\t${(median(served_times) / 1000).toFixed(3)} s (median of ${runs})` +
              `\t${(median(served_times) / median(file_times)).toFixed(2)}x file://`);
}

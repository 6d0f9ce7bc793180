// Time to fetch a served page whole over loopback, from the request to its last byte.
//
//   node bench/page_transfer.mjs ADDRESS BYTES [RUNS]
import http from 'node:http';

const [address, bytes_text, runs_text] = process.argv.slice(2);
if (!address || !bytes_text) {
  console.error('usage: node bench/page_transfer.mjs ADDRESS BYTES [RUNS]');
  process.exit(2);
}
const expected = Number(bytes_text);
const runs = Number(runs_text ?? 5);

function fetch_once() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    http.get(address, (response) => {
      let size = 0;
      response.on('data', (chunk) => { size += chunk.length; });
      response.on('end', () => {
        if (response.statusCode !== 200 || size !== expected) {
          reject(new Error(`status ${response.statusCode}, ${size} of ${expected} bytes`));
        } else {
          resolve(Number(process.hrtime.bigint() - started) / 1e9);
        }
      });
    }).on('error', reject);
  });
}

const times = [];
for (let run = 0; run < runs; ++run) {
  times.push(await fetch_once());
}
times.sort((a, b) => a - b);
const median = times[Math.floor(times.length / 2)];
console.log(`transfer\t${median.toFixed(3)} s\t${(expected / 1e6 / median).toFixed(0)} MB/s (median of ${runs})`);

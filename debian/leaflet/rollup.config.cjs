// Leaflet's release bundle, dist/leaflet-src.js, rolled up from leaflet/src as Leaflet's
// own release build makes it, without its git plugins (a release build names no commit).
// CommonJS, since Debian's node finds the JSON plugin through require() only. Run from
// leaflet/: rollup -c ../debian/leaflet/rollup.config.cjs
const fs = require('node:fs');
const plugin = require('@rollup/plugin-json');
const json = plugin.default || plugin;

const {version} = JSON.parse(fs.readFileSync('package.json', 'utf8'));
// The banner's year is that of the release in Leaflet's changelog, not the build
// machine's clock, so that every build writes the same bytes.
const heading = `^## ${version.replace(/\./g, '\\.')} \\(([0-9]{4})-[0-9]{2}-[0-9]{2}\\)$`;
const released = fs.readFileSync('CHANGELOG.md', 'utf8').match(new RegExp(heading, 'm'));
if (!released) {
	throw new Error(`leaflet/CHANGELOG.md has no heading "## ${version} (YYYY-MM-DD)"`);
}
const banner = `/* @preserve
 * Leaflet ${version}, a JS library for interactive maps. https://leafletjs.com
 * (c) 2010-${released[1]} Vladimir Agafonkin, (c) 2010-2011 CloudMade
 */
`;
// Leaflet sets window.L even where a module loader takes it.
const outro = `var oldL = window.L;
exports.noConflict = function() {
	window.L = oldL;
	return this;
}
// Always export us to window global (see #2364)
window.L = exports;`;

module.exports = {
	input: 'src/Leaflet.js',
	output: {
		file: 'dist/leaflet-src.js',
		format: 'umd',
		name: 'leaflet',
		banner,
		outro,
		sourcemap: true,
		freeze: false,
		esModule: false
	},
	plugins: [json()]
};
